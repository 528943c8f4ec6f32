// The program sonwick: its command line, then one streaming window over the application's event
// loop.
#include "SoundStreaming.h"
#include "toolkit/application.h"
#include "toolkit/command_line.h"

#include <iostream>

int main(int argc, char** argv) {
    const toolkit::TCommandLine commandLine = toolkit::ParseCommandLine(
        {"sonwick", false, "Play a steady sine tone; two sliders set its volume and pitch.\n"},
        argc, argv, std::cout, std::cerr);
    if (commandLine.exitCode) {
        return *commandLine.exitCode;
    }
    if (const auto status = toolkit::CheckDisplay("sonwick", std::cerr)) {
        return *status;
    }
    // The command line is read: Qt is given the program's name alone, so that it takes no FILE
    // for one of its own options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    toolkit::TApplication Application(qtArgc, qtArgv);
    // The reports' title and the name on standard error, whatever the file is called.
    Application.setApplicationName("sonwick");
    Application.setApplicationVersion(toolkit::ProgramVersion);
    // Ties the window to its menu entry on desktops that match them by name.
    Application.setDesktopFileName("org.sonwickpellmar.sonwick");
    Application.CreateForm<TForm4>();
    return Application.Run();
}
