// Reading a program's command line over argv's bytes, with no application object.
#include "command_line.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace toolkit {

// Given by the build, from its project's version.
const char* const ProgramVersion = PROGRAM_VERSION;

namespace {

// Writes the refusal and the hint to err; gives the exit status.
int Refuse(const TProgramUsage& usage, std::ostream& err, const std::string& what) {
    // The same two lines end every refusal, and the status handed back goes straight into the
    // caller's exitCode.
    err << usage.name << ": " << what << "\nTry '" << usage.name
        << " --help' for more information.\n";
    return UsageError;
}

void WriteHelp(const TProgramUsage& usage, std::ostream& out) {
    // The description already ends its last line, so the extra newline after it leaves a blank
    // line before "Options:".
    out << "Usage: " << usage.name << " [OPTION]..." << (usage.takesFile ? " [FILE]" : "") << "\n"
        << usage.description
        << "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "  -v, --version  show the version and exit\n";
}

} // namespace

// Options only set flags while the loop runs, and nothing is written to out until the whole line
// has been accepted. That is what lets a bad argument after --help still be refused.
TCommandLine ParseCommandLine(const TProgramUsage& usage, int argc, const char* const* argv,
                              std::ostream& out, std::ostream& err) {
    TCommandLine result;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    std::vector<std::string> arguments;
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view token = argv[i];
        // The ended flag is tested first, so after "--" even "-h" or a second "--" is an argument.
        // The size test lets the empty string and a lone "-" through as arguments and keeps
        // token[0] within bounds.
        if (optionsEnded || token.size() < 2 || token[0] != '-') {
            arguments.emplace_back(token);
        } else if (token == "--") {
            optionsEnded = true;
        } else if (token.starts_with("--")) {
            // Cuts the name before any "=": for "--help=x" find gives 6, so 4 characters are
            // taken, "help". With no "=", npos minus 2 is still huge and substr stops at the
            // token's end.
            const std::string_view name = token.substr(2, token.find('=') - 2);
            bool* flag = name == "help" ? &help : name == "version" ? &version : nullptr;
            if (flag == nullptr) {
                result.exitCode =
                    Refuse(usage, err, "unknown option '--" + std::string(name) + "'");
                return result;
            }
            // A name shorter than the rest of the token means that an "=" followed it, so
            // "--help=" is refused too, although its value is empty.
            if (name.size() + 2 != token.size()) {
                result.exitCode =
                    Refuse(usage, err, "option '--" + std::string(name) + "' takes no value");
                return result;
            }
            *flag = true;
        } else {
            // One or more short options run together, as "-hv".
            for (const char letter : token.substr(1)) {
                bool* flag = letter == 'h' ? &help : letter == 'v' ? &version : nullptr;
                if (flag == nullptr) {
                    result.exitCode =
                        Refuse(usage, err, std::string("unknown option '-") + letter + "'");
                    return result;
                }
                *flag = true;
            }
        }
    }
    const std::size_t taken = usage.takesFile ? 1 : 0;
    // The index of the first surplus argument equals the number allowed: given "a b" where one
    // FILE is taken, arguments[1], "b", is named.
    if (arguments.size() > taken) {
        result.exitCode =
            Refuse(usage, err,
                   "unexpected argument '" + arguments[taken] + "'" +
                       (usage.takesFile ? " (one FILE at most)" : " (it takes none)"));
        return result;
    }
    // Help wins when both flags are set, and a FILE given beside either option is not passed on.
    if (help) {
        WriteHelp(usage, out);
        result.exitCode = 0;
    } else if (version) {
        out << usage.name << ' ' << ProgramVersion << '\n';
        result.exitCode = 0;
    } else if (!arguments.empty()) {
        result.file = arguments.front();
    }
    // An empty exitCode does not equal 0, so an ordinary run skips this. The flush comes before
    // the test because buffered text may fail only when it is really written.
    if (result.exitCode == 0) {
        out.flush();
        if (!out) {
            // A help or version that could not be written (a closed or full output) is no
            // success.
            err << usage.name << ": cannot write to standard output\n";
            result.exitCode = 1;
        }
    }
    return result;
}

std::optional<int> CheckDisplay(const std::string& name, std::ostream& err) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        // A variable set to an empty string counts as unset; one non-empty variable is enough.
        if (value != nullptr && *value != '\0') {
            return std::nullopt;
        }
    }
    err << name
        << ": no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";
    return NoDisplay;
}

} // namespace toolkit
