// The test double's control API: the exported fake_* functions through which a test sets the
// double up and reads its record (tests reach them with fake::TDouble, in fake_control.h).
#include "fake_state.h"

#include <algorithm>
#include <cstring>

using namespace fakelib;

FAKE_EXPORT void fake_reset(void) {
    S() = State{};
}

FAKE_EXPORT int fake_log_size(void) {
    return static_cast<int>(S().log.size());
}

FAKE_EXPORT const char* fake_log_line(int index) {
    return index >= 0 && index < fake_log_size() ? S().log[index].c_str() : nullptr;
}

FAKE_EXPORT void fake_clear_log(void) {
    S().log.clear();
}

// The next `times` calls whose record starts with prefix fail with code (negative: every one).
FAKE_EXPORT void fake_fail(const char* prefix, int code, int times) {
    S().failures.push_back(Failure{prefix, code, times});
}

FAKE_EXPORT void fake_set_error_texts(int on) {
    S().errorTexts = on != 0;
}

// Offers the extensions named in a space-separated list (and no others); nil or "" offers none.
FAKE_EXPORT void fake_set_extensions(const char* names) {
    S().extensions.clear();
    for (const char* at = names; at != nullptr && *at != '\0';) {
        const char* end = std::strchr(at, ' ');
        const std::size_t length = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (length > 0) {
            S().extensions.emplace_back(at, length);
        }
        at = end ? end + 1 : nullptr;
    }
}

FAKE_EXPORT void fake_set_no_device(int on) {
    S().noDevice = on != 0;
}

// Loses every open device, as the library does when its output goes away (see Disconnect).
FAKE_EXPORT void fake_disconnect(void) {
    Disconnect();
}

FAKE_EXPORT void fake_set_source_state(ALuint source, ALint state) {
    if (auto it = S().sources.find(source); it != S().sources.end()) {
        it->second.state = state;
    }
}

// What AL_BUFFERS_PROCESSED reports for the source from now on, each unqueue taking one off;
// negative: the source's own count again.
FAKE_EXPORT void fake_set_processed(ALuint source, ALint count) {
    if (auto it = S().sources.find(source); it != S().sources.end()) {
        it->second.processedOverride = count;
    }
}

// Plays count more of the source's queued buffers; a source that has played all of them stops.
FAKE_EXPORT void fake_advance(ALuint source, ALint count) {
    if (auto it = S().sources.find(source); it != S().sources.end()) {
        PlayQueued(it->second, count);
    }
}

// Plays frames more of the source's queue from where it is: its processed buffers and its place
// in the current one, which AL_SAMPLE_OFFSET reads; a source that reaches the end stops.
FAKE_EXPORT void fake_play_frames(ALuint source, ALint frames) {
    if (auto it = S().sources.find(source); it != S().sources.end()) {
        PlayFrames(it->second, frames);
    }
}

FAKE_EXPORT int fake_live_buffers(void) {
    return static_cast<int>(S().buffers.size());
}

FAKE_EXPORT int fake_live_sources(void) {
    return static_cast<int>(S().sources.size());
}

FAKE_EXPORT int fake_live_contexts(void) {
    return static_cast<int>(S().contexts.size());
}

FAKE_EXPORT int fake_live_devices(void) {
    return static_cast<int>(S().devices.size());
}

FAKE_EXPORT int fake_paused_devices(void) {
    return static_cast<int>(std::count_if(S().devices.begin(), S().devices.end(),
                                          [](const auto& device) { return device->paused; }));
}

// Copies up to capacity bytes of the buffer's data; gives its size, or -1 for an unknown name.
FAKE_EXPORT int fake_buffer_data(ALuint buffer, int* format, int* frequency, void* bytes,
                                 int capacity) {
    auto it = S().buffers.find(buffer);
    if (it == S().buffers.end()) {
        return -1;
    }
    const Buffer& b = it->second;
    if (format) {
        *format = b.format;
    }
    if (frequency) {
        *frequency = b.frequency;
    }
    if (bytes) {
        std::memcpy(bytes, b.bytes.data(), std::min<std::size_t>(b.bytes.size(), capacity));
    }
    return static_cast<int>(b.bytes.size());
}

// Copies up to capacity names of the source's queue, oldest first; gives the queue's length.
FAKE_EXPORT int fake_source_queue(ALuint source, ALuint* names, int capacity) {
    auto it = S().sources.find(source);
    if (it == S().sources.end()) {
        return -1;
    }
    const auto& queue = it->second.queue;
    for (int i = 0; i < capacity && i < static_cast<int>(queue.size()); ++i) {
        names[i] = queue[i];
    }
    return static_cast<int>(queue.size());
}

FAKE_EXPORT void* fake_twin_of_hint(void) {
    return reinterpret_cast<void*>(&TwinOfHint);
}
