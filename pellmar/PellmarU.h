// The sound object: one buffer and one source of the audio library, and its wave-file kind.
#pragma once

#include "openal/openal.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pellmar {
class TSoundStream;
}

// The entry points that the sound object calls; its owner checks them before it makes one.
inline constexpr std::string_view PellmarEntryPoints[] = {
    "alGetError",     "alGetString",          "alGenBuffers",           "alDeleteBuffers",
    "alBufferData",   "alGenSources",         "alDeleteSources",        "alSourcei",
    "alGetSourcei",   "alSourcePlay",         "alSourcePause",          "alSourceStop",
    "alSourceRewind", "alSourceQueueBuffers", "alSourceUnqueueBuffers", "alIsExtensionPresent",
    "alGetEnumValue"};

// One sound: owns a buffer and a source from construction until Release. How the buffer gets its
// samples is the subclass's business (Load). Needs a current context.
class TPellmar {
public:
    // Generates the buffer and the source; raises Exception when either cannot be made, and then
    // leaves nothing generated behind.
    TPellmar();
    // Makes no audio call: the owner calls Release first, since deleting can fail and a
    // destructor must not throw.
    virtual ~TPellmar();
    TPellmar(const TPellmar&) = delete;
    TPellmar& operator=(const TPellmar&) = delete;

    // Fills the buffer and attaches it to the source. Called once, after construction.
    virtual void Load() = 0;

    // Forgets the buffer and source names without an audio call: they went with a lost device.
    // Release then has nothing to delete.
    virtual void Detach() noexcept;
    // A check made before each step that the sound takes on its own, without a press (the
    // refills of a streamed file): false, or what it raises, ends the step before any audio call.
    // The window checks its device here.
    void SetStepGuard(std::function<bool()> aGuard) { fStepGuard = std::move(aGuard); }
    // Generates the buffer and the source again in the current context, after Detach; raises as
    // construction does, and then leaves nothing generated behind. Names that are still held (an
    // earlier Attach made them, and the load after it failed) are kept, not made twice.
    virtual void Attach();

    // Asks the library each time; raises Exception when the source's state cannot be read.
    virtual bool IsPlaying() const;

    // These only send the request: an error they cause stays pending in the library.
    void Update();
    virtual void Play();
    virtual void Pause();
    virtual void Stop();

    // Stops a playing source, deletes the source, then the buffer. A failed step raises and
    // skips the later ones; what was deleted stays deleted and is not deleted again, so another
    // call picks up where the failed one stopped. Call before freeing the object.
    virtual void Release();

protected:
    std::function<bool()> fStepGuard;
    ALuint fBuffer = 0;
    ALint fLoop = 0; // the source's looping flag, applied by Update
    ALuint fSource = 0;
};

// A sound read from a file: a wave file, or any other that the decoder reads.
class TPellmarFromFile : public TPellmar {
public:
    // Decoded samples up to this size go into the one buffer whole; a longer sound streams
    // through a queue of buffers that the decoder refills while it plays. At this size one buffer
    // still opens the window within 1.2 times the tune's start-up (the start-up benchmark's
    // StartUpByDecodedSize); past it the queue opens sooner. Tests lower it to stream short
    // files; the program never changes it.
    static inline std::size_t OneBufferLimit = 1 << 20;

    explicit TPellmarFromFile(const std::string& aFilename);
    ~TPellmarFromFile() override;

    // Opens the file and chooses the buffer format for its speakers and samples. A short sound is
    // decoded whole into the buffer, which is attached to the source; a long one gets its queue,
    // filled from the first frame on. Raises EFOpenError when the file cannot be opened,
    // Exception naming the file and the reason when it holds no sound that can be played (not a
    // sound file, no samples, an encoding or layout that cannot be played, no valid sample rate),
    // and "Cannot assign wave data to buffer" when the library refuses the upload; the buffer is
    // then left unattached. Damage in the file (a read error, data that does not decode) ends
    // the sound where it is met: what decoded before it plays, and damage met while loading is
    // reported once, here, through the report. A file where not one frame decodes is refused
    // with the damage's report.
    void Load() override;
    // Generates the buffer and the source again and loads the file into them again, as Load does.
    void Attach() override;
    void Detach() noexcept override;

    bool IsPlaying() const override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void Release() override;

    // The queue of a streamed sound; nil for a sound in one buffer, or before Load.
    const pellmar::TSoundStream* Stream() const noexcept { return fStream.get(); }

protected:
    std::string fFilename;
    std::unique_ptr<pellmar::TSoundStream> fStream;
};
