// The program sonwick: one streaming window over the application's event loop.
#include "SoundStreaming.h"
#include "toolkit/application.h"

int main(int argc, char** argv) {
    toolkit::TApplication Application(argc, argv);
    // Ties the window to its menu entry on desktops that match them by name.
    Application.setDesktopFileName("org.sonwickpellmar.sonwick");
    Application.CreateForm<TForm4>();
    return Application.Run();
}
