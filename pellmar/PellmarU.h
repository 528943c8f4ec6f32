// The sound object: one buffer and one source of the audio library, and its wave-file kind.
#pragma once

#include "openal/openal.h"

#include "decoders/sound_info.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {
class TSoundStream;
}

// The entry points that the sound object calls; its owner checks them before it makes one.
inline constexpr std::string_view PellmarEntryPoints[] = {"alGetError",
                                                          "alGetString",
                                                          "alGenBuffers",
                                                          "alDeleteBuffers",
                                                          "alBufferData",
                                                          "alGenSources",
                                                          "alDeleteSources",
                                                          "alSourcei",
                                                          "alGetSourcei",
                                                          "alSourcePlay",
                                                          "alSourcePause",
                                                          "alSourceStop",
                                                          "alSourceRewind",
                                                          "alSourceQueueBuffers",
                                                          "alSourceUnqueueBuffers",
                                                          "alIsExtensionPresent",
                                                          "alGetEnumValue",
                                                          "alSourcef"};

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

    // These only send the request: an error they cause stays pending in the library. Play on a
    // playing sound starts it again from its first frame, and on a paused one goes on where it
    // was; Pause holds the sound where it is; Stop silences it, back to the start.
    void Update();
    virtual void Play();
    virtual void Pause();
    virtual void Stop();

    enum class TState { Stopped, Playing, Paused };
    // Playing, paused (by Pause, or held at a frame by a jump made while it was stopped) or
    // stopped (never played, played to its end, or stopped); raises Exception when the source's
    // state cannot be read.
    virtual TState State() const;
    // The frame the source plays at, as the library has played it; 0 while stopped. Raises
    // Exception when the library cannot say.
    virtual std::int64_t Position() const;
    // Moves the sound to aFrame, which lies within it: a playing or paused sound goes on from
    // there or stays paused there; a stopped one is held there, paused, for the next Play (at
    // frame 0 it stays stopped). Gives false where the sound ends before aFrame: it then stops, as
    // at its own end. Raises Exception when the library refuses.
    virtual bool JumpTo(std::int64_t aFrame);

    // The source's gain, 0 (silent) to 1 (full); kept for a source made again. Raises Exception
    // when the library refuses.
    void SetGain(float aGain);
    float Gain() const noexcept { return fGain; }

    // Stops a playing source, deletes the source, then the buffer. A failed step raises and
    // skips the later ones; what was deleted stays deleted and is not deleted again, so another
    // call picks up where the failed one stopped. Call before freeing the object.
    virtual void Release();

protected:
    std::function<bool()> fStepGuard;
    ALuint fBuffer = 0;
    ALint fLoop = 0; // the source's looping flag, applied by Update
    ALuint fSource = 0;
    float fGain = 1.0f;
    // Where a jump made while the source was stopped holds the sound, for the next Play.
    std::optional<std::int64_t> fHeldAt;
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
    TState State() const override;
    std::int64_t Position() const override;
    bool JumpTo(std::int64_t aFrame) override;
    // Reads where a Pause holds the sound, so that a device lost meanwhile brings it back paused
    // there (a jump notes its own place). Pause itself makes its one call only.
    void NotePausedPlace() noexcept;

    // The sound's length in frames: the buffer's, or for a streamed sound what the file announces
    // until its end has been met; 0 before a Load.
    std::int64_t Length() const noexcept;
    // The rate its frames play at; 0 before a Load.
    int SampleRate() const noexcept { return fSampleRate; }
    // What the file's tags tell of it, as the decoder read them.
    const pellmar::TSoundTags& Tags() const noexcept { return fTags; }
    // The file, as its path was given.
    const std::string& FileName() const noexcept { return fFilename; }

    // The queue of a streamed sound; nil for a sound in one buffer, or before Load.
    const pellmar::TSoundStream* Stream() const noexcept { return fStream.get(); }

protected:
    std::string fFilename;
    std::unique_ptr<pellmar::TSoundStream> fStream;
    std::int64_t fFrames = 0; // in the one buffer
    int fSampleRate = 0;
    pellmar::TSoundTags fTags;
    // Where a Pause or a jump holds the sound, kept across a lost device: the sound comes back
    // paused there.
    std::optional<std::int64_t> fPausedAt;
};
