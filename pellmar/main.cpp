// pellmar: a window with one button that plays a wave file.
#include "ObjectSound.h"
#include "toolkit/application.h"

int main(int argc, char** argv) {
    toolkit::TApplication Application(argc, argv);
    // Ties the window to its menu entry on desktops that match them by name.
    Application.setDesktopFileName("org.sonwickpellmar.pellmar");
    Application.CreateForm<TForm3>();
    return Application.Run();
}
