// Opening and closing a window's audio, with reports for a missing library or device.
#include "session.h"

#include "openal.h"
#include "toolkit/exception.h"

#include <algorithm>
#include <vector>

namespace openal {
namespace {

// What OpenDefaultContext and CloseCurrentContext call, and the check of the current context.
constexpr std::string_view ContextRoutines[] = {
    "alcOpenDevice",        "alcCreateContext",  "alcMakeContextCurrent", "alcGetCurrentContext",
    "alcGetContextsDevice", "alcDestroyContext", "alcCloseDevice"};

// Whether the last OpenAudio made a context current, which CloseAudio then closes.
bool Opened = false;

} // namespace

void OpenAudio(const std::string& libraryName, std::span<const std::string_view> needed) {
    Opened = false;
    if (!LoadOpenALLibrary(libraryName)) {
        throw toolkit::Exception::CreateFmt("The audio library %s could not be loaded",
                                            {libraryName});
    }
    std::vector<std::string_view> missing;
    const auto check = [&missing](std::string_view name) {
        if (EntryPointAddress(name) == nullptr &&
            std::find(missing.begin(), missing.end(), name) == missing.end()) {
            missing.push_back(name);
        }
    };
    std::for_each(std::begin(ContextRoutines), std::end(ContextRoutines), check);
    std::for_each(needed.begin(), needed.end(), check);
    if (!missing.empty()) {
        std::string names;
        for (std::string_view name : missing) {
            names += (names.empty() ? "" : ", ") + std::string(name);
        }
        throw toolkit::Exception::CreateFmt("The audio library %s lacks the functions: %s",
                                            {libraryName, names});
    }
    OpenDefaultContext(0, {});
    if (alcGetCurrentContext() == nullptr) {
        throw toolkit::Exception("No audio output device could be opened");
    }
    Opened = true;
}

void CloseAudio() {
    if (Opened) {
        Opened = false;
        CloseCurrentContext();
    }
}

} // namespace openal
