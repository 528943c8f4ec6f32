// The streaming tone player: the buffer rotation and its audio error checks.
#include "SonwickObjectU.h"

#include "tone.h"

#include "openal/buffer_queue.h"
#include "openal/error_check.h"

namespace {

// Four chunks of 2048 samples hold about 186 ms of sound; a 50 ms tick refills them long before
// the source can run dry.
constexpr int TickMilliseconds = 50;
constexpr ALsizei SampleRate = 44100;
constexpr ALsizei ChunkBytes = TSonwickObject::SamplesPerChunk * sizeof(std::int16_t);

} // namespace

TSonwickObject::TSonwickObject() {
    fCurrentSampleIndex = 1;
    fFrequency = DefaultFrequency;
    fVolume = DefaultVolume;
    // A tick allocates nothing: both lists have room for every chunk from the start.
    fAvailableBuffers.reserve(BufferCount);
    fQueuedBuffers.reserve(BufferCount);
    AllocateAudioObjects();
    fTimer.SetName("StreamingTimer");
    // The timer starts out enabled; disabled before it gets a handler, it never ticks before Play.
    fTimer.SetEnabled(false);
    fTimer.SetOnTimer([this](toolkit::TTimer* Sender) { Update(Sender); });
    fTimer.SetInterval(TickMilliseconds);
}

TSonwickObject::~TSonwickObject() = default;

void TSonwickObject::Release() {
    if (fReleased) {
        return;
    }
    fReleased = true;
    // No tick may reach the names once they are gone.
    fTimer.SetEnabled(false);
    if (!fDetached) {
        ReleaseAudioObjects();
    }
}

void TSonwickObject::Detach() noexcept {
    if (fDetached) {
        return;
    }
    fDetached = true;
    fResume = fTimer.Enabled();
    fTimer.SetEnabled(false);
    fSource = 0;
    fBufferArray.fill(0);
    // Nothing is queued on a source that no longer exists: every chunk is free to be filled.
    fQueuedBuffers.clear();
    fAvailableBuffers.clear();
    for (auto& chunk : fChunks) {
        chunk->SetDataBuffer(0);
        fAvailableBuffers.push_back(chunk.get());
    }
}

void TSonwickObject::Attach() {
    if (!fDetached) {
        return;
    }
    AllocateAudioObjects();
    fDetached = false;
    if (fResume) {
        fResume = false;
        Play();
    }
}

void TSonwickObject::AllocateAudioObjects() {
    openal::ClearError();
    openal::alGenBuffers(BufferCount, fBufferArray.data());
    openal::CheckError("alGenBuffers error: %s");
    openal::alGenSources(1, &fSource);
    try {
        openal::CheckError("alGenSources error: %s");
    } catch (...) {
        // The constructor fails and no destructor will run: the buffers go back now, and the
        // error of giving them back, if any, is not the one to report.
        openal::alDeleteBuffers(BufferCount, fBufferArray.data());
        openal::ClearError();
        throw;
    }
    for (int i = 0; i < BufferCount; ++i) {
        // A player attached again keeps its chunks, each on the available list since Detach.
        if (!fChunks[i]) {
            fChunks[i] = std::make_unique<TDataContainer>();
            fAvailableBuffers.push_back(fChunks[i].get());
        }
        fChunks[i]->SetDataBuffer(fBufferArray[i]);
    }
}

void TSonwickObject::ReleaseAudioObjects() {
    // The source goes first, playing or not: a buffer that a source holds cannot be deleted.
    openal::ClearError();
    openal::alDeleteSources(1, &fSource);
    openal::CheckError("alDeleteSources error: %s");
    openal::alDeleteBuffers(BufferCount, fBufferArray.data());
    openal::CheckError("alDeleteBuffers error: %s");
}

void TSonwickObject::Play() {
    if (fDetached) {
        // Nothing to play on until Attach, which then starts.
        fResume = true;
        return;
    }
    fTimer.SetEnabled(true);
    // The step a tick would make, now: the tone starts without waiting for the first tick, and
    // what a Stop left queued is taken back and refilled before the source starts.
    try {
        Update(nullptr);
    } catch (...) {
        // A Play that raises leaves the player stopped, as the window's "Play" caption then says;
        // pressing it again tries afresh.
        fTimer.SetEnabled(false);
        throw;
    }
}

void TSonwickObject::Stop() {
    fTimer.SetEnabled(false);
    fResume = false;
    if (!fDetached) {
        openal::alSourceStop(fSource);
    }
}

void TSonwickObject::Update(toolkit::TTimer* /*Sender*/) {
    if (fDetached || (fStepGuard && !fStepGuard())) {
        return;
    }
    ReclaimProcessedChunks();
    while (!fAvailableBuffers.empty()) {
        FillAndQueueChunk();
    }
    // No clearing call: the last check above left the error state clear.
    ALint state = 0;
    openal::alGetSourcei(fSource, AL_SOURCE_STATE, &state);
    openal::CheckError("AL_SOURCE_STATE error: %s");
    if (state == AL_PLAYING) {
        return;
    }
    ALint count = 0;
    openal::alGetSourcei(fSource, AL_BUFFERS_QUEUED, &count);
    openal::CheckError("AL_BUFFERS_QUEUED error: %s");
    if (count <= 0) {
        return;
    }
    openal::alSourcePlay(fSource);
    openal::CheckError("alSourcePlay error: %s");
}

void TSonwickObject::FillAndQueueChunk() {
    ALint count = 0;
    openal::ClearError();
    openal::alGetSourcei(fSource, AL_BUFFERS_QUEUED, &count);
    openal::CheckError("AL_BUFFERS_QUEUED error: %s");

    TDataContainer* chunk = fAvailableBuffers.back();
    ALuint name = chunk->DataBuffer();
    for (int i = 0; i < SamplesPerChunk; ++i) {
        // Frequency and volume are read afresh for every sample.
        const std::int64_t n = fCurrentSampleIndex;
        fCurrentSampleIndex = n + 1;
        chunk->SetSample(i, ToneSample(fFrequency, fVolume, n));
    }
    // The library copies the samples, so the chunk may be refilled as soon as this returns.
    openal::alBufferData(name, AL_FORMAT_MONO16, chunk->PcmBufferPtr(), ChunkBytes, SampleRate);
    openal::CheckError("alBufferData error: %s");
    openal::alSourceQueueBuffers(fSource, 1, &name);
    openal::CheckError("alSourceQueueBuffers error: %s");
    fQueuedBuffers.insert(fQueuedBuffers.begin(), chunk);
    fAvailableBuffers.pop_back();
}

void TSonwickObject::ReclaimProcessedChunks() {
    openal::ReclaimProcessedBuffers(fSource, fQueuedBuffers, fAvailableBuffers);
}

bool TSonwickObject::IsPlaying() {
    if (fDetached) {
        return false;
    }
    ALint state = 0;
    openal::ClearError();
    openal::alGetSourcei(fSource, AL_SOURCE_STATE, &state);
    openal::CheckError("AL_SOURCE_STATE error %s");
    return state == AL_PLAYING;
}
