// pellmar: a window with one button that plays a wave file.
#include "ObjectSound.h"
#include "toolkit/application.h"

int main(int argc, char** argv) {
    toolkit::TApplication Application(argc, argv);
    Application.CreateForm<TForm3>();
    return Application.Run();
}
