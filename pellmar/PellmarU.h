// The sound object: one buffer and one source of the audio library, and its wave-file kind.
#pragma once

#include "openal/openal.h"

#include <string>
#include <string_view>

// The entry points that the sound object calls; its owner checks them before it makes one.
inline constexpr std::string_view PellmarEntryPoints[] = {
    "alGetError",      "alGetString",          "alGenBuffers",
    "alDeleteBuffers", "alBufferData",         "alBufferi",
    "alGenSources",    "alDeleteSources",      "alSourcei",
    "alGetSourcei",    "alSourcePlay",         "alSourcePause",
    "alSourceStop",    "alIsExtensionPresent", "alGetEnumValue"};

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
    void Detach() noexcept;
    // Generates the buffer and the source again in the current context, after Detach; raises as
    // construction does, and then leaves nothing generated behind.
    virtual void Attach();

    // Asks the library each time; raises Exception when the source's state cannot be read.
    bool IsPlaying() const;

    // These only send the request: an error they cause stays pending in the library.
    void Update();
    void Play();
    void Pause();
    void Stop();

    // Stops a playing source, deletes the source, then the buffer. A failed step raises and
    // skips the later ones; what was deleted stays deleted and is not deleted again, so another
    // call picks up where the failed one stopped. Call before freeing the object.
    void Release();

protected:
    ALuint fBuffer = 0;
    ALint fLoop = 0; // the source's looping flag, applied by Update
    ALuint fSource = 0;
};

// A sound read from a wave file.
class TPellmarFromFile : public TPellmar {
public:
    explicit TPellmarFromFile(const std::string& aFilename);

    // Reads the file, uploads its samples into the buffer in the format that holds them as they
    // are (converted where the library has none), and attaches the buffer to the source. Raises
    // EFOpenError when the file cannot be opened, Exception when it is no wave file, holds no
    // samples, is encoded or laid out in a way the library cannot play, has no valid sample rate,
    // or the library refuses the upload; the buffer is then left unattached.
    void Load() override;
    // Generates the buffer and the source again and loads the file into them again, as Load does.
    void Attach() override;

protected:
    std::string fFilename;
};
