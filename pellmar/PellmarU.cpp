// The sound object's buffer and source, and loading them from a wave file.
#include "PellmarU.h"

#include "buffer_format.h"

#include "openal/error_check.h"
#include "openal/wave_reader.h"
#include "toolkit/exception.h"
#include "toolkit/stream.h"

#include <cstdint>
#include <memory>

TPellmar::TPellmar() {
    TPellmar::Attach();
}

TPellmar::~TPellmar() = default;

void TPellmar::Detach() noexcept {
    fBuffer = 0;
    fSource = 0;
}

void TPellmar::Attach() {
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
        fBuffer = 0;
        throw;
    }
}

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

void TPellmarFromFile::Attach() {
    TPellmar::Attach();
    Load();
}

void TPellmarFromFile::Load() {
    openal::TWaveDescription wave = openal::DescribeWaveFile(fFilename);
    // A file the library would refuse, take and play as silence, or play as something it is not,
    // is named with what is wrong before anything reaches the library.
    const std::string path = toolkit::ExpandFileName(fFilename);
    const auto refuse = [&path](const std::string& reason) {
        return toolkit::Exception::CreateFmt("The wave file %s cannot be played: %s",
                                             {path, reason});
    };
    if (wave.Container == openal::TWaveContainer::Other) {
        throw refuse("it does not begin with a RIFF/WAVE header");
    }
    if (wave.Container == openal::TWaveContainer::Rifx) {
        throw refuse("it is a big-endian (RIFX) wave file");
    }
    if (wave.Size <= 0) {
        throw toolkit::Exception::CreateFmt("The wave file %s holds no sound data", {path});
    }
    if (!wave.HasFormat) {
        throw refuse("it has no complete format chunk");
    }
    const pellmar::TUploadChoice choice =
        pellmar::ChooseUpload(wave.Format, pellmar::TLibraryOffer());
    if (!choice.Upload) {
        throw refuse(choice.Refusal);
    }
    const pellmar::TUpload& upload = *choice.Upload;
    const auto frequency = static_cast<ALsizei>(wave.Format.SampleRate);
    if (frequency <= 0) {
        throw refuse("its sample rate of " + std::to_string(wave.Format.SampleRate) +
                     " Hz is not valid");
    }

    openal::TWaveBlock samples = std::move(wave.Data);
    ALsizei size = wave.Size;
    if (upload.Conversion != pellmar::TConversion::None) {
        samples =
            pellmar::ConvertSamples(upload.Conversion, wave.Format, std::move(samples), size, size);
    }
    // The checks of construction and the offer's questions left the error state clear, so a
    // code read here is the upload's own.
    if (upload.SamplesPerBlock != 0) {
        openal::alBufferi(fBuffer, upload.BlockParameter, upload.SamplesPerBlock);
    }
    openal::alBufferData(fBuffer, upload.Format, samples.get(), size, frequency);
    if (openal::alGetError() != AL_NO_ERROR) {
        throw toolkit::Exception("Cannot assign wave data to buffer");
    }
    // The library has its own copy of the samples now.
    samples.reset();
    // The sound does not loop.
    fLoop = 0;
    openal::alSourcei(fSource, AL_BUFFER, static_cast<ALint>(fBuffer));
}
