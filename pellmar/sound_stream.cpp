// The queue of a streamed sound file: the same steps as the tone's stream, fed by the decoder.
#include "sound_stream.h"

#include "openal/buffer_queue.h"
#include "openal/error_check.h"
#include "toolkit/exception.h"

#include <algorithm>
#include <utility>

namespace pellmar {
namespace {

// A chunk of a file at a rate that no speaker plays still costs no more than this.
constexpr std::size_t MaxChunkBytes = 1 << 20;

} // namespace

std::int64_t TSoundStream::ChunkFramesFor(const TUpload& aUpload) noexcept {
    return std::clamp<std::int64_t>(
        std::int64_t{aUpload.SampleRate} * ChunkMilliseconds / 1000, 1,
        static_cast<std::int64_t>(MaxChunkBytes / std::max<std::size_t>(aUpload.FrameBytes(), 1)));
}

TSoundStream::TSoundStream(ALuint aSource, TSoundFile aFile, const TUpload& aUpload)
    : fSource(aSource), fFile(std::move(aFile)), fUpload(aUpload),
      fChunkFrames(ChunkFramesFor(aUpload)) {
    // A tick allocates nothing: room for every buffer name and for one chunk from the start.
    fAvailableBuffers.reserve(BufferCount);
    fQueuedBuffers.reserve(BufferCount);
    openal::ClearError();
    openal::alGenBuffers(BufferCount, fBufferArray.data());
    openal::CheckError("alGenBuffers error: %s");
    fAvailableBuffers.assign(fBufferArray.begin(), fBufferArray.end());
    fTimer.SetName("StreamingTimer");
    fTimer.SetEnabled(false);
    fTimer.SetOnTimer([this](toolkit::TTimer* Sender) { Update(Sender); });
    fTimer.SetInterval(TickMilliseconds);
}

TSoundStream::~TSoundStream() = default;

void TSoundStream::Release() {
    if (fReleased) {
        return;
    }
    fTimer.SetEnabled(false);
    // A buffer on a source's queue cannot be deleted.
    ClearQueue();
    openal::alDeleteBuffers(BufferCount, fBufferArray.data());
    openal::CheckError("alDeleteBuffers error: %s");
    fReleased = true;
}

void TSoundStream::Detach() noexcept {
    fTimer.SetEnabled(false);
    fReleased = true;
    fPrimed = false;
    fPaused = false;
    fHeld = false;
    fBufferArray.fill(0);
    fAvailableBuffers.clear();
    fQueuedBuffers.clear();
}

void TSoundStream::ClearQueue() {
    // Rewound, the source holds its queue unplayed and lets it go; a stopped one would count
    // buffers queued on it later as played.
    openal::ClearError();
    openal::alSourceRewind(fSource);
    openal::CheckError("alSourceRewind error: %s");
    openal::alSourcei(fSource, AL_BUFFER, 0);
    openal::CheckError("AL_BUFFER error: %s");
    fAvailableBuffers.insert(fAvailableBuffers.end(), fQueuedBuffers.rbegin(),
                             fQueuedBuffers.rend());
    fQueuedBuffers.clear();
}

std::size_t TSoundStream::IndexOf(ALuint aName) const noexcept {
    const auto at = std::find(fBufferArray.begin(), fBufferArray.end(), aName);
    return static_cast<std::size_t>(
        std::min<std::ptrdiff_t>(at - fBufferArray.begin(), BufferCount - 1));
}

std::int64_t TSoundStream::FillFrom(std::int64_t aFrame) {
    fPrimed = false;
    fPaused = false;
    fHeld = false;
    fAtEnd = false;
    ClearQueue();
    try {
        if (aFrame == 0) {
            fFile.Rewind();
            fFramesBefore = 0;
        } else {
            fFramesBefore = fFile.Seek(aFrame);
        }
        while (!fAvailableBuffers.empty() && !fAtEnd) {
            FillAndQueueChunk();
        }
    } catch (...) {
        Halt();
        throw;
    }
    fPrimed = true;
    return fFramesBefore;
}

void TSoundStream::Prime() {
    FillFrom(0);
}

bool TSoundStream::JumpTo(std::int64_t aFrame) {
    const bool playing = IsStreaming();
    const bool paused = fPaused || fHeld;
    fTimer.SetEnabled(false);
    const std::int64_t landed = FillFrom(std::max<std::int64_t>(aFrame, 0));
    if (fQueuedBuffers.empty()) {
        // Nothing from there on: the sound ends, as at its own end.
        Prime();
        return false;
    }
    if (playing) {
        fPrimed = false;
        fTimer.SetEnabled(true);
        try {
            openal::alSourcePlay(fSource);
            openal::CheckError("alSourcePlay error: %s");
        } catch (...) {
            Halt();
            throw;
        }
    } else if (paused) {
        fPaused = true;
    } else {
        fHeld = landed > 0;
    }
    return true;
}

void TSoundStream::Play() {
    try {
        if (fPaused || fHeld) {
            // On from where the pause or the jump holds the sound: a source that a pause found
            // run dry starts again from what is queued, and one that a jump left unplayed starts
            // at the jump's frame.
            fPaused = fHeld = false;
            fPrimed = false;
            fTimer.SetEnabled(true);
            Step();
        } else {
            ALint state = AL_INITIAL;
            openal::ClearError();
            openal::alGetSourcei(fSource, AL_SOURCE_STATE, &state);
            openal::CheckError("AL_SOURCE_STATE error: %s");
            if (state != AL_PAUSED && !fPrimed) {
                Prime();
            }
            fPrimed = false;
            fTimer.SetEnabled(true);
            openal::alSourcePlay(fSource);
            openal::CheckError("alSourcePlay error: %s");
        }
    } catch (...) {
        // A start that the library refused is no start: no refills for a source that is not
        // playing, and the next Play starts afresh.
        Halt();
        throw;
    }
    RaiseUntoldDamage();
}

TSoundStream::TState TSoundStream::State() const noexcept {
    if (IsStreaming()) {
        return TState::Playing;
    }
    return fPaused || fHeld ? TState::Paused : TState::Stopped;
}

std::int64_t TSoundStream::Position() const {
    const TState state = State();
    if (state == TState::Stopped) {
        return 0;
    }
    ALint source = AL_INITIAL;
    openal::ClearError();
    openal::alGetSourcei(fSource, AL_SOURCE_STATE, &source);
    openal::CheckError("AL_SOURCE_STATE error: %s");
    if (source == AL_PLAYING || source == AL_PAUSED) {
        ALint offset = 0;
        openal::alGetSourcei(fSource, AL_SAMPLE_OFFSET, &offset);
        openal::CheckError("AL_SAMPLE_OFFSET error: %s");
        return fFramesBefore + std::max<ALint>(offset, 0);
    }
    if (state == TState::Playing) {
        // Ran dry before a refill came: everything queued has played.
        std::int64_t queued = 0;
        for (const ALuint name : fQueuedBuffers) {
            queued += fFramesIn[IndexOf(name)];
        }
        return fFramesBefore + queued;
    }
    // Held by a jump, or paused with the source stopped: where the queue starts.
    return fFramesBefore;
}

std::int64_t TSoundStream::Length() const noexcept {
    return fEndFrame >= 0 ? fEndFrame : std::max<std::int64_t>(fFile.Info().Frames, 0);
}

std::string TSoundStream::TakeUntoldDamage() {
    std::string damage = std::exchange(fUntoldDamage, {});
    if (!damage.empty()) {
        fToldDamage = damage;
    }
    return damage;
}

void TSoundStream::RaiseUntoldDamage() {
    if (std::string damage = TakeUntoldDamage(); !damage.empty()) {
        throw toolkit::Exception(std::move(damage));
    }
}

void TSoundStream::Pause() {
    if (IsStreaming()) {
        fPaused = true;
    }
    fTimer.SetEnabled(false);
    openal::alSourcePause(fSource);
}

void TSoundStream::Stop() {
    fTimer.SetEnabled(false);
    fPaused = fHeld = false;
    fPrimed = false;
    openal::alSourceStop(fSource);
}

void TSoundStream::Halt() noexcept {
    fTimer.SetEnabled(false);
    fPrimed = false;
    fPaused = fHeld = false;
    openal::alSourceStop(fSource);
}

void TSoundStream::Update(toolkit::TTimer* /*Sender*/) {
    if (fStepGuard && !fStepGuard()) {
        return;
    }
    // Any call that fails ends the sound, with one report: a step that raised would raise again
    // at every tick, and a stream with a queue it cannot account for cannot go on.
    try {
        Step();
    } catch (...) {
        Halt();
        throw;
    }
    // Told only now, with the step done: the queue plays on, and the next tick goes on from it.
    RaiseUntoldDamage();
}

void TSoundStream::Step() {
    ReclaimProcessedChunks();
    while (!fAvailableBuffers.empty() && !fAtEnd) {
        FillAndQueueChunk();
    }
    if (fQueuedBuffers.empty()) {
        // Played to its last frame: ready for the next Play, from the first.
        fTimer.SetEnabled(false);
        Prime();
        return;
    }
    ALint state = 0;
    openal::alGetSourcei(fSource, AL_SOURCE_STATE, &state);
    openal::CheckError("AL_SOURCE_STATE error: %s");
    if (state != AL_PLAYING) {
        // Ran dry before a refill came: on from the next buffer.
        openal::alSourcePlay(fSource);
        openal::CheckError("alSourcePlay error: %s");
    }
}

void TSoundStream::FillAndQueueChunk() {
    ALuint name = fAvailableBuffers.back();
    const std::int64_t frames = DecodeFrames(fFile, fUpload, fChunkFrames, fChunk);
    if (frames < fChunkFrames) {
        fAtEnd = true;
        fEndFrame = fFile.Position();
        // Kept at once: the rewind that follows the last buffer's end forgets the file's damage.
        if (const std::string& damage = fFile.Damage(); !damage.empty() && damage != fToldDamage) {
            fUntoldDamage = damage;
        }
    }
    if (frames == 0) {
        return;
    }
    openal::alBufferData(
        name, fUpload.Format, fChunk.data(),
        static_cast<ALsizei>(frames * static_cast<std::int64_t>(fUpload.FrameBytes())),
        fUpload.SampleRate);
    openal::CheckError("alBufferData error: %s");
    openal::alSourceQueueBuffers(fSource, 1, &name);
    openal::CheckError("alSourceQueueBuffers error: %s");
    fFramesIn[IndexOf(name)] = frames;
    fQueuedBuffers.insert(fQueuedBuffers.begin(), name);
    fAvailableBuffers.pop_back();
}

void TSoundStream::ReclaimProcessedChunks() {
    const std::size_t queued = fQueuedBuffers.size();
    openal::ReclaimProcessedBuffers(fSource, fQueuedBuffers, fAvailableBuffers);
    // The buffers taken off, oldest first, now stand at the end of the free ones: what they held
    // has played, and the queue starts after it.
    const std::size_t moved = queued - fQueuedBuffers.size();
    for (std::size_t i = fAvailableBuffers.size() - moved; i < fAvailableBuffers.size(); ++i) {
        fFramesBefore += fFramesIn[IndexOf(fAvailableBuffers[i])];
    }
}

} // namespace pellmar
