// The test double's control API for tests: a handle that the test owns, opened by the double's
// path, through which it sets the double up and reads its record (the functions are in
// fake_control.cpp).
#pragma once

#include <AL/al.h>

#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <string_view>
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

struct BufferData {
    bool exists = false;
    ALenum format = 0;
    ALsizei frequency = 0;
    std::vector<unsigned char> bytes;
};

// One reference to the double, held from construction to destruction. The dynamic loader keeps
// one copy of a file per process, so the code under test, loading the same path through
// openal::LoadOpenALLibrary, reaches the same functions and the same state; and while the test
// holds its reference, a reload by the code under test keeps that state. Opening sets nothing:
// the state is whatever the double holds (Reset starts afresh).
class TDouble {
public:
    explicit TDouble(const char* aPath) : fHandle(dlopen(aPath, RTLD_NOW | RTLD_LOCAL)) {
        if (fHandle == nullptr) {
            const char* error = dlerror();
            throw std::runtime_error(std::string("the test double ") + aPath +
                                     " could not be opened: " + (error ? error : "?"));
        }
    }
    ~TDouble() { dlclose(fHandle); }
    TDouble(const TDouble&) = delete;
    TDouble& operator=(const TDouble&) = delete;

    // The address of an exported function or variable of the double; nil for a name it lacks.
    void* Export(std::string_view aName) const {
        return dlsym(fHandle, std::string(aName).c_str());
    }

    // Every call since the last reset or clearing, in order, as "alGenBuffers(4)".
    std::vector<std::string> Log() const {
        const auto size = Function<int (*)()>("fake_log_size")();
        const auto line = Function<const char* (*)(int)>("fake_log_line");
        std::vector<std::string> log;
        for (int i = 0; i < size; ++i) {
            log.emplace_back(line(i));
        }
        return log;
    }

    // The record without the error reads, for tests that look at the calls that act.
    std::vector<std::string> Actions() const {
        std::vector<std::string> actions;
        for (auto& line : Log()) {
            if (line != "alGetError()") {
                actions.push_back(line);
            }
        }
        return actions;
    }

    void ClearLog() const { Function<void (*)()>("fake_clear_log")(); }
    // Forgets everything: record, objects, rules and settings.
    void Reset() const { Function<void (*)()>("fake_reset")(); }
    // The next `times` calls whose record starts with prefix fail with code (negative: all).
    void Fail(const std::string& aPrefix, ALenum aCode, int aTimes = 1) const {
        Function<void (*)(const char*, int, int)>("fake_fail")(aPrefix.c_str(), aCode, aTimes);
    }
    void SetErrorTexts(bool aOn) const { Function<void (*)(int)>("fake_set_error_texts")(aOn); }
    // Offers the extensions in a space-separated list, with their formats and enum values; the
    // double offers none until told.
    void SetExtensions(const std::string& aNames) const {
        Function<void (*)(const char*)>("fake_set_extensions")(aNames.c_str());
    }
    // While on, no device opens: alcOpenDevice gives nil, as when the sound server is away.
    void SetNoDevice(bool aOn) const { Function<void (*)(int)>("fake_set_no_device")(aOn); }
    // Loses every open device as the library does when its output goes away: ALC_CONNECTED reads
    // false from then on, every source of theirs stops and alSourcePlay stops it again at once
    // (with no error), every queued buffer counts as processed; closing the device and destroying
    // its context free its buffers and sources.
    void Disconnect() const { Function<void (*)()>("fake_disconnect")(); }
    void SetSourceState(ALuint aSource, ALint aState) const {
        Function<void (*)(ALuint, ALint)>("fake_set_source_state")(aSource, aState);
    }
    void SetProcessed(ALuint aSource, ALint aCount) const {
        Function<void (*)(ALuint, ALint)>("fake_set_processed")(aSource, aCount);
    }
    // Plays aCount more of the source's queued buffers, whole; a source that has played all of
    // them stops.
    void Advance(ALuint aSource, ALint aCount) const {
        Function<void (*)(ALuint, ALint)>("fake_advance")(aSource, aCount);
    }
    // Plays aFrames more of the source's queue from where it is, as the library's mixing would in
    // that time (the double has no clock): whole buffers become processed, and AL_SAMPLE_OFFSET
    // reads the frames played; a source that reaches the end stops.
    void PlayFrames(ALuint aSource, ALint aFrames) const {
        Function<void (*)(ALuint, ALint)>("fake_play_frames")(aSource, aFrames);
    }

    int LiveBuffers() const { return Function<int (*)()>("fake_live_buffers")(); }
    int LiveSources() const { return Function<int (*)()>("fake_live_sources")(); }
    int LiveContexts() const { return Function<int (*)()>("fake_live_contexts")(); }
    int LiveDevices() const { return Function<int (*)()>("fake_live_devices")(); }
    // The open devices paused (ALC_SOFT_pause_device, which the double offers once told).
    int PausedDevices() const { return Function<int (*)()>("fake_paused_devices")(); }

    BufferData Buffer(ALuint aName) const {
        const auto get = Function<int (*)(ALuint, int*, int*, void*, int)>("fake_buffer_data");
        BufferData data;
        const int size = get(aName, nullptr, nullptr, nullptr, 0);
        if (size < 0) {
            return data;
        }
        data.exists = true;
        data.bytes.resize(size);
        get(aName, &data.format, &data.frequency, data.bytes.data(), size);
        return data;
    }

    // The source's queue, oldest first.
    std::vector<ALuint> Queue(ALuint aSource) const {
        const auto get = Function<int (*)(ALuint, ALuint*, int)>("fake_source_queue");
        std::vector<ALuint> names(64);
        const int size = get(aSource, names.data(), static_cast<int>(names.size()));
        names.resize(size < 0 ? 0 : size);
        return names;
    }

    // What the double's alGetProcAddress answers for "alHint", which is not its exported alHint.
    void* TwinOfHint() const { return Function<void* (*)()>("fake_twin_of_hint")(); }

private:
    template <typename F> F Function(const char* aName) const {
        void* address = dlsym(fHandle, aName);
        if (address == nullptr) {
            throw std::runtime_error(std::string("the test double lacks ") + aName);
        }
        return reinterpret_cast<F>(address);
    }

    void* fHandle;
};

} // namespace fake
