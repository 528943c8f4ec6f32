// The test double's record and controls, reached through the library that the loader bound.
#pragma once

#include "openal/openal.h"

#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace fake {

// Paths of the double's variants, filled in by the build.
inline constexpr char FullLibrary[] = FAKE_OPENAL_PATH;
inline constexpr char NoProcLibrary[] = FAKE_OPENAL_NOPROC_PATH;
inline constexpr char NilProcLibrary[] = FAKE_OPENAL_NILPROC_PATH;
inline constexpr char PartialLibrary[] = FAKE_OPENAL_PARTIAL_PATH;
// The functions that the partial variant lacks.
inline const std::vector<std::string> PartialMissing = {"alSourcePause", "alSourceUnqueueBuffers",
                                                        "alcCaptureSamples"};

template <typename F> F Symbol(const char* name) {
    void* address = dlsym(openal::OpenALLibraryHandle, name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("the test double lacks ") + name);
    }
    return reinterpret_cast<F>(address);
}

inline std::vector<std::string> Log() {
    const auto size = Symbol<int (*)()>("fake_log_size")();
    const auto line = Symbol<const char* (*)(int)>("fake_log_line");
    std::vector<std::string> log;
    for (int i = 0; i < size; ++i) {
        log.emplace_back(line(i));
    }
    return log;
}

// The record without the error reads, for tests that look at the calls that act.
inline std::vector<std::string> Actions() {
    std::vector<std::string> actions;
    for (auto& line : Log()) {
        if (line != "alGetError()") {
            actions.push_back(line);
        }
    }
    return actions;
}

inline void ClearLog() {
    Symbol<void (*)()>("fake_clear_log")();
}
inline void Reset() {
    Symbol<void (*)()>("fake_reset")();
}
// The next `times` calls whose record starts with prefix fail with code (negative: all of them).
inline void Fail(const std::string& prefix, ALenum code, int times = 1) {
    Symbol<void (*)(const char*, int, int)>("fake_fail")(prefix.c_str(), code, times);
}
inline void SetErrorTexts(bool on) {
    Symbol<void (*)(int)>("fake_set_error_texts")(on);
}
// Offers the extensions in a space-separated list, with their formats and enum values; the
// double offers none until told.
inline void SetExtensions(const std::string& names) {
    Symbol<void (*)(const char*)>("fake_set_extensions")(names.c_str());
}
inline void SetNoDevice(bool on) {
    Symbol<void (*)(int)>("fake_set_no_device")(on);
}
inline void SetSourceState(ALuint source, ALint state) {
    Symbol<void (*)(ALuint, ALint)>("fake_set_source_state")(source, state);
}
inline void SetProcessed(ALuint source, ALint count) {
    Symbol<void (*)(ALuint, ALint)>("fake_set_processed")(source, count);
}
inline void Advance(ALuint source, ALint count) {
    Symbol<void (*)(ALuint, ALint)>("fake_advance")(source, count);
}
inline int LiveBuffers() {
    return Symbol<int (*)()>("fake_live_buffers")();
}
inline int LiveSources() {
    return Symbol<int (*)()>("fake_live_sources")();
}
inline int LiveContexts() {
    return Symbol<int (*)()>("fake_live_contexts")();
}
inline int LiveDevices() {
    return Symbol<int (*)()>("fake_live_devices")();
}

struct BufferData {
    bool exists = false;
    ALenum format = 0;
    ALsizei frequency = 0;
    std::vector<unsigned char> bytes;
};

inline BufferData Buffer(ALuint name) {
    const auto get = Symbol<int (*)(ALuint, int*, int*, void*, int)>("fake_buffer_data");
    BufferData data;
    const int size = get(name, nullptr, nullptr, nullptr, 0);
    if (size < 0) {
        return data;
    }
    data.exists = true;
    data.bytes.resize(size);
    get(name, &data.format, &data.frequency, data.bytes.data(), size);
    return data;
}

// The source's queue, oldest first.
inline std::vector<ALuint> Queue(ALuint source) {
    const auto get = Symbol<int (*)(ALuint, ALuint*, int)>("fake_source_queue");
    std::vector<ALuint> names(64);
    const int size = get(source, names.data(), static_cast<int>(names.size()));
    names.resize(size < 0 ? 0 : size);
    return names;
}

inline void* TwinOfHint() {
    return Symbol<void* (*)()>("fake_twin_of_hint")();
}

} // namespace fake
