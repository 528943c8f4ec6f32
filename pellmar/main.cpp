// pellmar: its command line, then a window with one button that plays a wave file.
#include "ObjectSound.h"
#include "toolkit/application.h"
#include "toolkit/command_line.h"

#include <iostream>

int main(int argc, char** argv) {
    const toolkit::TCommandLine commandLine = toolkit::ParseCommandLine(
        {"pellmar", true,
         "Play a wave file at each press of the Play button.\n"
         "\n"
         "FILE is opened relative to the working directory, or as the absolute path it is;\n"
         "without FILE, pellmar plays LanternHarbourTune.wav from the working directory.\n"},
        argc, argv, std::cout, std::cerr);
    if (commandLine.exitCode) {
        return *commandLine.exitCode;
    }
    if (const auto status = toolkit::CheckDisplay("pellmar", std::cerr)) {
        return *status;
    }
    // The command line is read: Qt is given the program's name alone, so that it takes no FILE
    // for one of its own options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    toolkit::TApplication Application(qtArgc, qtArgv);
    // The reports' title and the name on standard error, whatever the file is called.
    Application.setApplicationName("pellmar");
    Application.setApplicationVersion(toolkit::ProgramVersion);
    // Ties the window to its menu entry on desktops that match them by name.
    Application.setDesktopFileName("org.sonwickpellmar.pellmar");
    Application.CreateForm<TForm3>(commandLine.file.value_or(TForm3::WaveFileName));
    return Application.Run();
}
