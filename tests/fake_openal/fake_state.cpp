// The test double's state and its call record: every call is logged, and the failure rules decide
// whether it fails.
#include "fake_state.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace fakelib {

State& S() {
    static State state;
    return state;
}

void SetError(ALenum code) {
    if (S().error == AL_NO_ERROR) {
        S().error = code;
    }
}

bool Call(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    S().log.emplace_back(line);
    const auto starts = [&line](const std::string& prefix) {
        return std::strncmp(line, prefix.c_str(), prefix.size()) == 0;
    };
    bool fails = false;
    for (Failure& failure : S().failures) {
        if (failure.times != 0 && failure.after.empty() && starts(failure.prefix)) {
            if (failure.skip > 0) {
                --failure.skip;
                continue;
            }
            if (failure.times > 0) {
                --failure.times;
            }
            SetError(failure.code);
            S().failed.push_back(static_cast<int>(S().log.size()) - 1);
            fails = true;
            break;
        }
    }
    // A rule waiting for this call counts only the calls after it, or waits for its next one.
    for (Failure& failure : S().failures) {
        if (!failure.after.empty() && starts(failure.after.front())) {
            failure.after.erase(failure.after.begin());
        }
    }
    return fails;
}

void PlayQueued(Source& source, ALint count) {
    const auto queued = static_cast<ALint>(source.queue.size());
    source.processed = std::min<ALint>(source.processed + count, queued);
    if (source.state == AL_PLAYING && source.processed == queued) {
        source.state = AL_STOPPED;
    }
}

} // namespace fakelib
