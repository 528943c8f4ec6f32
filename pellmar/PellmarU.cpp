// The sound object's buffer and source, and loading them from a sound file.
#include "PellmarU.h"

#include "buffer_format.h"
#include "sound_stream.h"

#include "openal/error_check.h"
#include "toolkit/exception.h"
#include "toolkit/report.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

TPellmar::TPellmar() {
    TPellmar::Attach();
}

TPellmar::~TPellmar() = default;

void TPellmar::Detach() noexcept {
    fBuffer = 0;
    fSource = 0;
}

void TPellmar::Attach() {
    // Still holding the names that an attach whose load failed made: they are used again.
    if (fSource != 0) {
        return;
    }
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
    // A source made again plays as loud as the one before it.
    if (fGain != 1.0f) {
        SetGain(fGain);
    }
}

bool TPellmar::IsPlaying() const {
    // The source's own state, whatever a subclass adds to it.
    return TPellmar::State() == TState::Playing;
}

void TPellmar::Update() {
    openal::alSourcei(fSource, AL_LOOPING, fLoop);
}

void TPellmar::Play() {
    if (fHeldAt) {
        // A stopped source takes an offset at its next start.
        openal::alSourcei(fSource, AL_SAMPLE_OFFSET, static_cast<ALint>(*fHeldAt));
        fHeldAt.reset();
    }
    openal::alSourcePlay(fSource);
}

void TPellmar::Pause() {
    // Held by a jump, the sound is paused already.
    if (!fHeldAt) {
        openal::alSourcePause(fSource);
    }
}

void TPellmar::Stop() {
    fHeldAt.reset();
    openal::alSourceStop(fSource);
}

TPellmar::TState TPellmar::State() const {
    if (fHeldAt) {
        return TState::Paused;
    }
    ALint state = AL_INITIAL;
    openal::ClearError();
    openal::alGetSourcei(fSource, AL_SOURCE_STATE, &state);
    openal::CheckError("AL_SOURCE_STATE error %s");
    return state == AL_PLAYING  ? TState::Playing
           : state == AL_PAUSED ? TState::Paused
                                : TState::Stopped;
}

std::int64_t TPellmar::Position() const {
    if (fHeldAt) {
        return *fHeldAt;
    }
    if (State() == TState::Stopped) {
        return 0;
    }
    ALint offset = 0;
    openal::alGetSourcei(fSource, AL_SAMPLE_OFFSET, &offset);
    openal::CheckError("AL_SAMPLE_OFFSET error: %s");
    return std::max<ALint>(offset, 0);
}

bool TPellmar::JumpTo(std::int64_t aFrame) {
    aFrame = std::max<std::int64_t>(aFrame, 0);
    const bool held = fHeldAt.has_value();
    fHeldAt.reset();
    if (!held && State() != TState::Stopped) {
        // A playing or paused source moves at once, to the sample.
        openal::ClearError();
        openal::alSourcei(fSource, AL_SAMPLE_OFFSET, static_cast<ALint>(aFrame));
        openal::CheckError("AL_SAMPLE_OFFSET error: %s");
    } else if (held || aFrame > 0) {
        fHeldAt = aFrame;
    }
    return true;
}

void TPellmar::SetGain(float aGain) {
    openal::ClearError();
    openal::alSourcef(fSource, AL_GAIN, aGain);
    openal::CheckError("AL_GAIN error: %s");
    fGain = aGain;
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

TPellmarFromFile::~TPellmarFromFile() = default;

void TPellmarFromFile::Detach() noexcept {
    // The queue's buffers went with the device too. The queue itself stays until the file is
    // loaded again: its step may be what found the device lost.
    if (fStream) {
        fStream->Detach();
    }
    TPellmar::Detach();
}

void TPellmarFromFile::Attach() {
    const std::optional<std::int64_t> pausedAt = fPausedAt;
    TPellmar::Attach();
    Load();
    // A sound that a pause held when the device went comes back paused where it was.
    if (pausedAt) {
        JumpTo(*pausedAt);
    }
}

void TPellmarFromFile::Load() {
    // A queue from an earlier load went with its buffers when the device was lost; one whose
    // load failed since (a retry after the device came back) still holds them.
    if (fStream) {
        fStream->Release();
    }
    fStream.reset();
    fHeldAt.reset();
    fPausedAt.reset();
    fFrames = 0;
    fSampleRate = 0;
    pellmar::TSoundFile file = pellmar::TSoundFile::Open(fFilename);
    // A file the library would refuse, take and play as silence, or play as something it is not,
    // is named with what is wrong before anything reaches the library.
    const pellmar::TSoundInfo& info = file.Info();
    const pellmar::TUploadChoice choice = pellmar::ChooseUpload(info, pellmar::TLibraryOffer());
    if (!choice.Upload) {
        throw toolkit::Exception::CreateFmt("The sound file %s cannot be played: %s",
                                            {file.FileName(), choice.Refusal});
    }
    const pellmar::TUpload& upload = *choice.Upload;
    fTags = info.Tags;
    const std::uint64_t oneBufferFrames = OneBufferLimit / upload.FrameBytes();

    // The announced length only tells which way is likely: what decides is what the decoder hands
    // out, which may be more (an estimate from a stream without an index) or less.
    std::vector<std::byte> samples;
    std::int64_t frames = 0;
    bool streamed =
        static_cast<std::uint64_t>(std::max<std::int64_t>(info.Frames, 0)) > oneBufferFrames;
    if (!streamed) {
        // One frame past the limit tells a sound that needs the queue after all.
        const auto room = static_cast<std::int64_t>(oneBufferFrames) + 1;
        std::vector<std::byte> chunk;
        while (frames < room) {
            const std::int64_t read = pellmar::DecodeFrames(
                file, upload, std::min<std::int64_t>(room - frames, 1 << 16), chunk);
            if (read == 0) {
                break;
            }
            const std::size_t bytes = static_cast<std::size_t>(read) * upload.FrameBytes();
            samples.insert(samples.end(), chunk.begin(),
                           chunk.begin() + static_cast<std::ptrdiff_t>(bytes));
            frames += read;
        }
        streamed = frames >= room;
    }
    if (streamed) {
        fStream = std::make_unique<pellmar::TSoundStream>(fSource, std::move(file), upload);
        fStream->SetStepGuard(fStepGuard);
        // The first chunks are decoded now, so that a press sounds at once.
        fStream->Prime();
        fLoop = 0;
        fSampleRate = upload.SampleRate;
        if (const std::string damage = fStream->TakeUntoldDamage(); !damage.empty()) {
            // Not one frame before the damage: nothing to play, as in one buffer. The queue is
            // released by the next load or the release.
            if (!fStream->HoldsSound()) {
                throw toolkit::Exception(damage);
            }
            toolkit::Report(damage);
        }
        return;
    }
    if (frames == 0) {
        // Nothing to play: the damage that stopped the first read is why.
        if (!file.Damage().empty()) {
            throw toolkit::Exception(file.Damage());
        }
        throw toolkit::Exception::CreateFmt("The sound file %s holds no sound data",
                                            {file.FileName()});
    }
    // The checks of construction and the offer's questions left the error state clear, so a
    // code read here is the upload's own.
    openal::alBufferData(
        fBuffer, upload.Format, samples.data(),
        static_cast<ALsizei>(frames * static_cast<std::int64_t>(upload.FrameBytes())),
        upload.SampleRate);
    if (openal::alGetError() != AL_NO_ERROR) {
        throw toolkit::Exception("Cannot assign wave data to buffer");
    }
    // The sound does not loop.
    fLoop = 0;
    openal::alSourcei(fSource, AL_BUFFER, static_cast<ALint>(fBuffer));
    fFrames = frames;
    fSampleRate = upload.SampleRate;
    // What decoded before damage in the file plays on every press; the damage is told once, now
    // that it is known, since each press plays the same frames and would only repeat it.
    if (!file.Damage().empty()) {
        toolkit::Report(file.Damage());
    }
}

bool TPellmarFromFile::IsPlaying() const {
    // A stream that ran dry for a moment still plays.
    return (fStream && fStream->IsStreaming()) || TPellmar::IsPlaying();
}

void TPellmarFromFile::Play() {
    fPausedAt.reset();
    if (fStream) {
        fStream->Play();
    } else {
        TPellmar::Play();
    }
}

void TPellmarFromFile::Pause() {
    if (fStream) {
        fStream->Pause();
    } else {
        TPellmar::Pause();
    }
}

void TPellmarFromFile::NotePausedPlace() noexcept {
    // What cannot be read only means the sound comes back stopped.
    try {
        fPausedAt.reset();
        if (State() == TState::Paused) {
            fPausedAt = Position();
        }
    } catch (...) {
        fPausedAt.reset();
    }
}

void TPellmarFromFile::Stop() {
    fPausedAt.reset();
    if (fStream) {
        fStream->Stop();
    } else {
        TPellmar::Stop();
    }
}

TPellmar::TState TPellmarFromFile::State() const {
    if (fStream) {
        switch (fStream->State()) {
        case pellmar::TSoundStream::TState::Playing:
            return TState::Playing;
        case pellmar::TSoundStream::TState::Paused:
            return TState::Paused;
        case pellmar::TSoundStream::TState::Stopped:
            return TState::Stopped;
        }
    }
    return TPellmar::State();
}

std::int64_t TPellmarFromFile::Position() const {
    return fStream ? fStream->Position() : TPellmar::Position();
}

std::int64_t TPellmarFromFile::Length() const noexcept {
    return fStream ? fStream->Length() : fFrames;
}

bool TPellmarFromFile::JumpTo(std::int64_t aFrame) {
    fPausedAt.reset();
    bool within = false;
    if (fStream) {
        within = fStream->JumpTo(aFrame);
    } else if (aFrame >= fFrames) {
        // Past the last frame: the sound ends, as at its own end.
        TPellmar::Stop();
    } else {
        within = TPellmar::JumpTo(aFrame);
    }
    if (within) {
        NotePausedPlace();
    }
    return within;
}

void TPellmarFromFile::Release() {
    // The queue's buffers come off the source before anything is deleted.
    if (fStream) {
        fStream->Release();
    }
    TPellmar::Release();
}
