// The test double's environment rules: a program that loads it in place of the library is set up
// by FAKE_OPENAL_* variables read at load, and gets its report at exit.
#include "fake_state.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace fakelib;

// The control API's, shared with the variables below.
extern "C" void fake_set_extensions(const char* names);

// A program run with the double in place of the library is set up by environment variables, read
// once when the double loads:
//   FAKE_OPENAL_FAIL     failure rules separated by ';', each PREFIX=CODE[|times=N][|skip=K]
//                        [|after=PREFIX2]...: the calls whose record starts with PREFIX fail with
//                        CODE (decimal or 0x hex), N times (default 1; "all" or negative: every
//                        time), after K matching calls have passed, counting only the calls after
//                        the first one whose record starts with PREFIX2; several after= settings
//                        wait for their calls in turn (after=A|after=B: the first B after an A);
//   FAKE_OPENAL_DISCONNECT  rules separated by ';', each PREFIX[|after=PREFIX2]...: the devices
//                        are lost (see fake_disconnect) when the first call whose record starts
//                        with PREFIX is made, counting as above;
//   FAKE_OPENAL_ADVANCE  each AL_BUFFERS_PROCESSED query on a playing source first plays this many
//                        more of its queued buffers, and the source stops once it has played all;
//   FAKE_OPENAL_EXTENSIONS  the extensions offered, separated by spaces (see fake_set_extensions);
//   FAKE_OPENAL_TRACE    a file that gets each call's record as the call is made, one a line, so
//                        that a test can wait on a call while the program runs;
//   FAKE_OPENAL_REPORT   a file that gets, when the process exits, the live buffers, sources,
//                        contexts and devices, the positions of the failed calls and the call log.

namespace {

[[noreturn]] void BadSetting(const std::string& what) {
    std::fprintf(stderr, "fake openal: %s\n", what.c_str());
    std::abort();
}

int Number(const std::string& text, const std::string& rule) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0') {
        BadSetting("not a number: '" + text + "' in rule '" + rule + "'");
    }
    return static_cast<int>(value);
}

Failure ParseRule(const std::string& rule) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = rule.find('|', start)) != std::string::npos; start = bar + 1) {
        fields.push_back(rule.substr(start, bar - start));
    }
    fields.push_back(rule.substr(start));
    const std::size_t equals = fields[0].rfind('=');
    if (equals == std::string::npos || equals == 0) {
        BadSetting("a rule needs PREFIX=CODE: '" + rule + "'");
    }
    Failure failure{fields[0].substr(0, equals), Number(fields[0].substr(equals + 1), rule), 1};
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::size_t eq = fields[i].find('=');
        const std::string key = fields[i].substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : fields[i].substr(eq + 1);
        if (key == "times") {
            failure.times = value == "all" ? -1 : Number(value, rule);
        } else if (key == "skip") {
            failure.skip = Number(value, rule);
        } else if (key == "after") {
            failure.after.push_back(value);
        } else {
            BadSetting("unknown setting '" + fields[i] + "' in rule '" + rule + "'");
        }
    }
    return failure;
}

// Hands each non-empty rule of the variable's ';'-separated list to take.
template <typename Take> void ForEachRule(const char* variable, Take take) {
    const char* rules = std::getenv(variable);
    if (rules == nullptr) {
        return;
    }
    const std::string text = rules;
    std::size_t start = 0;
    for (std::size_t semi = 0; semi != std::string::npos; start = semi + 1) {
        semi = text.find(';', start);
        const std::string rule = text.substr(start, semi - start);
        if (!rule.empty()) {
            take(rule);
        }
    }
}

// Held in a function so that it exists before the load-time reading below runs.
std::string& ReportPath() {
    static std::string path;
    return path;
}

void WriteReport() {
    FILE* file = std::fopen(ReportPath().c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "fake openal: cannot write %s\n", ReportPath().c_str());
        return;
    }
    std::fprintf(file, "buffers %zu\nsources %zu\ncontexts %zu\ndevices %zu\n", S().buffers.size(),
                 S().sources.size(), S().contexts.size(), S().devices.size());
    for (int index : S().failed) {
        std::fprintf(file, "failed %d\n", index);
    }
    std::fprintf(file, "calls %zu\n", S().log.size());
    for (const std::string& line : S().log) {
        std::fprintf(file, "%s\n", line.c_str());
    }
    std::fclose(file);
}

__attribute__((constructor)) void ReadEnvironment() {
    ForEachRule("FAKE_OPENAL_FAIL",
                [](const std::string& rule) { S().failures.push_back(ParseRule(rule)); });
    ForEachRule("FAKE_OPENAL_DISCONNECT", [](const std::string& rule) {
        // The failure rules' form with a code that nothing reads.
        const std::size_t bar = rule.find('|');
        S().disconnects.push_back(ParseRule(rule.substr(0, bar) + "=0" +
                                            (bar == std::string::npos ? "" : rule.substr(bar))));
    });
    if (const char* advance = std::getenv("FAKE_OPENAL_ADVANCE")) {
        S().advance = Number(advance, advance);
    }
    if (const char* names = std::getenv("FAKE_OPENAL_EXTENSIONS")) {
        fake_set_extensions(names);
    }
    if (const char* path = std::getenv("FAKE_OPENAL_TRACE")) {
        S().trace = std::fopen(path, "w");
        if (S().trace == nullptr) {
            BadSetting(std::string("cannot write the trace ") + path);
        }
    }
    if (const char* path = std::getenv("FAKE_OPENAL_REPORT")) {
        ReportPath() = path;
        // Registered after the state was made, so it runs before the state is torn down.
        S();
        std::atexit(WriteReport);
    }
}

} // namespace
