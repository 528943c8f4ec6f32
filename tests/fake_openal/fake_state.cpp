// The test double's state and its call record: every call is logged, and the failure rules decide
// whether it fails.
#include "fake_state.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace fakelib {

// Built on the first call, so an export reached during static initialisation still finds a
// constructed state.
State& S() {
    static State state;
    return state;
}

// Keeps the earliest error: while one is held, later codes are dropped.
void SetError(ALenum code) {
    if (S().error == AL_NO_ERROR) {
        S().error = code;
    }
}

namespace {

// Whether line starts with prefix.
bool Starts(const char* line, const std::string& prefix) {
    // The line holds formatted arguments, so "alSourcePlay(1" also matches source 12, while
    // "alSourcePlay(1)" matches source 1 alone.
    return std::strncmp(line, prefix.c_str(), prefix.size()) == 0;
}

// A rule waiting for this call counts only the calls after it, or waits for its next one.
void PassWaits(std::vector<Failure>& rules, const char* line) {
    for (Failure& rule : rules) {
        if (!rule.after.empty() && Starts(line, rule.after.front())) {
            // One call clears at most one wait per rule, so two equal entries need two calls.
            rule.after.erase(rule.after.begin());
        }
    }
}

bool Record(bool setsError, const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    S().log.emplace_back(line);
    if (S().trace != nullptr) {
        std::fprintf(S().trace, "%s\n", line);
        // Flushed per call, so the trace still ends with the last call if the process dies.
        std::fflush(S().trace);
    }
    const auto starts = [&line](const std::string& prefix) { return Starts(line, prefix); };
    bool fails = false;
    // The first rule to fire ends the search, leaving the counts of later rules untouched. With
    // skip 2 and times 1, the third matching call fails and the rule is then spent; a negative
    // times never runs out.
    for (Failure& failure : S().failures) {
        if (failure.times != 0 && failure.after.empty() && starts(failure.prefix)) {
            if (failure.skip > 0) {
                --failure.skip;
                continue;
            }
            if (failure.times > 0) {
                --failure.times;
            }
            if (setsError) {
                SetError(failure.code);
            }
            S().failed.push_back(static_cast<int>(S().log.size()) - 1);
            fails = true;
            break;
        }
    }
    // Must follow the matching above, or the call that ends a wait would count against its own
    // rule.
    PassWaits(S().failures, line);
    // A disconnect rule loses the devices once its call has been made.
    for (Failure& rule : S().disconnects) {
        if (rule.times != 0 && rule.after.empty() && starts(rule.prefix)) {
            // Fires once, whatever the count. The devices are lost before Call returns, so the
            // body of the triggering export already sees them gone.
            rule.times = 0;
            Disconnect();
        }
    }
    PassWaits(S().disconnects, line);
    return fails;
}

} // namespace

bool Call(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool fails = Record(true, format, args);
    va_end(args);
    return fails;
}

// Leaves the AL error alone when a rule fires; the caller learns of the failure from the result
// only.
bool CallAlc(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool fails = Record(false, format, args);
    va_end(args);
    return fails;
}

void Disconnect() {
    // Devices are marked first, because OnLostDevice reads this flag in the loop below.
    for (auto& device : S().devices) {
        device->connected = false;
    }
    for (auto& [name, source] : S().sources) {
        if (OnLostDevice(source) && source.state != AL_INITIAL) {
            source.state = AL_STOPPED;
        }
    }
}

namespace {

const Device* DeviceOf(const Source& source) {
    for (const auto& context : S().contexts) {
        if (context->id == source.context) {
            return context->device;
        }
    }
    // With no matching context, a source counts as neither lost nor paused.
    return nullptr;
}

} // namespace

bool OnLostDevice(const Source& source) {
    const Device* device = DeviceOf(source);
    return device != nullptr && !device->connected;
}

bool OnPausedDevice(const Source& source) {
    const Device* device = DeviceOf(source);
    return device != nullptr && device->paused;
}

void* OwnExport(const char* name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnExport), &info) == 0) {
        return nullptr;
    }
    // RTLD_NOLOAD yields a handle only to a library already loaded; the dlclose below gives back
    // just that reference.
    void* self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    void* address = self ? dlsym(self, name) : nullptr;
    if (self) {
        dlclose(self);
    }
    return address;
}

void PlayQueued(Source& source, ALint count) {
    const auto queued = static_cast<ALint>(source.queue.size());
    source.processed = std::min<ALint>(source.processed + count, queued);
    // Whole buffers are played, so progress within the current one is dropped.
    source.position = 0;
    if (source.state == AL_PLAYING && source.processed == queued) {
        source.state = AL_STOPPED;
    }
}

// With buffers of 100 and 50 frames, 120 from the start gives processed 1 and position 20; exactly
// 100 gives processed 1 and position 0.
void PlayFrames(Source& source, ALint frames) {
    const auto queued = static_cast<ALint>(source.queue.size());
    ALint left = frames;
    while (source.processed < queued) {
        const ALint room = BufferFrames(source.queue[source.processed]) - source.position;
        if (left < room) {
            source.position += left;
            return;
        }
        left -= room;
        ++source.processed;
        source.position = 0;
    }
    // Reached only when the queue runs out; a paused source stays paused.
    if (source.state == AL_PLAYING) {
        source.state = AL_STOPPED;
    }
}

bool BufferInUse(ALuint name) {
    for (const auto& [id, source] : S().sources) {
        if (source.buffer == name ||
            std::find(source.queue.begin(), source.queue.end(), name) != source.queue.end()) {
            return true;
        }
    }
    return false;
}

ALint BufferFrames(ALuint name) {
    const auto it = S().buffers.find(name);
    // An empty queue entry adds no frames.
    return it != S().buffers.end() ? it->second.frames : 0;
}

std::string NameList(ALsizei n, const ALuint* names) {
    std::string out = "[";
    // Runs before the exports check their arguments, so a null array or negative n gives "[]".
    for (ALsizei i = 0; i < n && names != nullptr; ++i) {
        out += (i ? ", " : "") + std::to_string(names[i]);
    }
    return out + "]";
}

} // namespace fakelib
