// A program's command line, read before any window or display is needed: -h/--help, -v/--version
// and, for a program that takes one, a FILE.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace toolkit {

// The version of both programs, as the build's project gives it.
extern const char* const ProgramVersion;

// What a program's help says of it.
struct TProgramUsage {
    std::string name;        // the program's name, as its messages begin
    bool takesFile = false;  // whether one FILE may follow the options
    std::string description; // the help's lines after the usage line, each ending in a newline
};

// What the command line asks for.
struct TCommandLine {
    // Set when the program is to end at once with this exit status: 0 after the help or the
    // version was written, 2 for a command line that was refused.
    std::optional<int> exitCode;
    // The FILE given, byte for byte as it came.
    std::optional<std::string> file;
};

// Exit status of a refused command line.
constexpr int UsageError = 2;

// Reads argv[1] to argv[argc - 1] by the usual conventions: "--" ends the options, "-" alone is
// an argument, "--name" is a long option and "-hv" two short ones. --help writes the usage and
// options to out, --version writes "<name> <version>" to out. An unknown option, a value given to
// an option, or an argument more than the program takes is refused with a message on err that
// names it; a refusal wins over --help and --version.
TCommandLine ParseCommandLine(const TProgramUsage& usage, int argc, const char* const* argv,
                              std::ostream& out, std::ostream& err);

// Exit status of a program that cannot show its window.
constexpr int NoDisplay = 1;

// Whether a window can be shown at all: a desktop session (DISPLAY or WAYLAND_DISPLAY) or a
// platform chosen by QT_QPA_PLATFORM. Where there is none, says so on err, begun with the
// program's name, and gives NoDisplay; a session that is named but cannot be reached is left to
// the toolkit, which reports it and aborts.
std::optional<int> CheckDisplay(const std::string& name, std::ostream& err);

} // namespace toolkit
