// The sound object's buffer and source, and loading them from a wave file.
#include "PellmarU.h"

#include "openal/error_check.h"
#include "openal/wave_reader.h"
#include "toolkit/exception.h"
#include "toolkit/stream.h"

#include <cstdint>
#include <memory>

TPellmar::TPellmar() {
    openal::ClearError();
    openal::alGenBuffers(1, &fBuffer);
    openal::CheckError("alGenBuffers error: %s");
    openal::alGenSources(1, &fSource);
    try {
        openal::CheckError("alGenSources error: %s");
    } catch (...) {
        // The caller gets no object, so nothing else could ever delete this buffer. Whatever
        // its deletion reports, the failure to tell is the source's.
        openal::alDeleteBuffers(1, &fBuffer);
        openal::ClearError();
        throw;
    }
}

TPellmar::~TPellmar() = default;

bool TPellmar::IsPlaying() const {
    ALint state = AL_INITIAL;
    openal::ClearError();
    openal::alGetSourcei(fSource, AL_SOURCE_STATE, &state);
    openal::CheckError("AL_SOURCE_STATE error %s");
    return state == AL_PLAYING;
}

void TPellmar::Update() {
    openal::alSourcei(fSource, AL_LOOPING, fLoop);
}

void TPellmar::Play() {
    openal::alSourcePlay(fSource);
}

void TPellmar::Pause() {
    openal::alSourcePause(fSource);
}

void TPellmar::Stop() {
    openal::alSourceStop(fSource);
}

void TPellmar::Release() {
    // A name of 0 marks what an earlier call already deleted; the library never gives out 0.
    if (fSource != 0) {
        // A paused or stopped source can be deleted as it is.
        if (IsPlaying()) {
            Stop();
        }
        openal::ClearError();
        openal::alDeleteSources(1, &fSource);
        openal::CheckError("alDeleteSources error: %s");
        fSource = 0;
    } else {
        openal::ClearError();
    }
    // The source goes first: a buffer still attached to one cannot be deleted.
    if (fBuffer != 0) {
        openal::alDeleteBuffers(1, &fBuffer);
        openal::CheckError("alDeleteBuffers error: %s");
        fBuffer = 0;
    }
}

TPellmarFromFile::TPellmarFromFile(const std::string& aFilename) : fFilename(aFilename) {}

void TPellmarFromFile::Load() {
    // The reader leaves unwritten what the file lacks; these starting values are ones it never
    // writes, so the gaps show. The loop value is never written, so the sound does not loop.
    ALenum format = 0;
    ALvoid* data = nullptr;
    ALsizei size = -1;
    ALsizei frequency = 0;
    ALint loop = 0;
    openal::ReadWaveFile(fFilename, format, data, size, frequency, loop);
    // The sample block goes back however Load ends.
    const auto release = [&](ALvoid* block) {
        openal::ReleaseWaveData(format, block, size, frequency);
    };
    std::unique_ptr<ALvoid, decltype(release)> block(data, release);

    // A file the library would refuse, or take and play as silence, is named with what is wrong
    // before anything reaches the library.
    const std::string path = toolkit::ExpandFileName(fFilename);
    if (size <= 0) {
        throw toolkit::Exception::CreateFmt("The wave file %s holds no sound data", {path});
    }
    if (format == 0) {
        throw toolkit::Exception::CreateFmt(
            "The wave file %s cannot be played: only mono or stereo with 8 or 16 bits per sample "
            "can be played",
            {path});
    }
    if (frequency <= 0) {
        throw toolkit::Exception::CreateFmt(
            "The wave file %s cannot be played: its sample rate of %s Hz is not valid",
            {path, std::to_string(static_cast<std::uint32_t>(frequency))});
    }
    // The checks of construction left the error state clear, so a code read here is the
    // upload's own.
    openal::alBufferData(fBuffer, format, data, size, frequency);
    if (openal::alGetError() != AL_NO_ERROR) {
        throw toolkit::Exception("Cannot assign wave data to buffer");
    }
    // The library has its own copy of the samples now.
    block.reset();
    fLoop = loop;
    openal::alSourcei(fSource, AL_BUFFER, static_cast<ALint>(fBuffer));
}
