// A sound file played through a queue of buffers that its decoder refills, for files too long to
// hold in one buffer.
#pragma once

#include "buffer_format.h"
#include "decoders/sound_file.h"

#include "openal/openal.h"
#include "toolkit/timer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pellmar {

// Feeds one source from a file: the source plays the oldest queued buffer while the decoder fills
// the free ones. Create it only while a context is current; call Release before freeing it.
class TSoundStream {
public:
    static constexpr int BufferCount = 6;
    // Each buffer holds this much sound, so the queue holds 1.5 s: a stall of the window's thread
    // or a cold disk of well over a second leaves no gap.
    static constexpr int ChunkMilliseconds = 250;
    static constexpr int TickMilliseconds = 100;

    // The frames of one chunk of a file uploaded as aUpload: ChunkMilliseconds of its sound, and
    // no more bytes than a chunk may take whatever the rate.
    static std::int64_t ChunkFramesFor(const TUpload& aUpload) noexcept;

    // Generates the buffers for aSource (not owned; it outlives the stream's use of it). Raises
    // Exception when the library refuses them, leaving nothing generated.
    TSoundStream(ALuint aSource, TSoundFile aFile, const TUpload& aUpload);
    // Makes no audio call: the owner calls Release first.
    ~TSoundStream();
    TSoundStream(const TSoundStream&) = delete;
    TSoundStream& operator=(const TSoundStream&) = delete;

    // Stops the timer, takes the buffers off the source and deletes them; raises when the library
    // refuses. A second call makes no audio call.
    void Release();
    // Stops the timer and forgets the buffer names without an audio call: they went with a lost
    // device. Release then makes no audio call; the stream plays no more.
    void Detach() noexcept;
    // A check made before each step; false, or what it raises, ends the step before any audio
    // call.
    void SetStepGuard(std::function<bool()> aGuard) { fStepGuard = std::move(aGuard); }

    // Rewinds the file, takes every buffer off the source, and fills and queues them from the
    // first frame on: the source waits, stopped at its first sample, for Play.
    void Prime();
    // Plays from the first sample, or on from where a Pause or a jump left the sound; a Play while
    // it plays starts again from the first sample. A failed call, the start itself included,
    // stops the sound and raises. Damage that its refills meet and that was not told yet is raised
    // after the start: the sound plays up to it.
    void Play();
    // Holds the sound where it is, refills and all, until Play.
    void Pause();
    // Stops the source and the refills; the next Play starts from the first sample.
    void Stop();
    // Takes every buffer off the source and fills them from frame aFrame of the file on, exact to
    // the sample: a playing sound goes on from there at once; a paused one stays paused there; a
    // stopped one is held there (paused) for the next Play, but at frame 0, where it stays stopped.
    // Where the sound ends before aFrame, it ends as at its own end (stopped, ready to play from
    // the first frame), and this gives false. A failed call stops the sound and raises.
    bool JumpTo(std::int64_t aFrame);

    enum class TState { Stopped, Playing, Paused };
    // Playing from Play until the end, a Pause or a Stop (a source that ran dry for a moment
    // included); Paused after a Pause or a jump that holds the sound; else Stopped.
    TState State() const noexcept;
    // The frame of the file that the source plays now, as the library counts what it has played:
    // where the queue started, the frames of the buffers played and taken off since, and the
    // source's offset within what is queued. 0 while stopped. Raises Exception when the library
    // cannot say.
    std::int64_t Position() const;
    // The sound's length in frames: exact once its end has been met, else what the file announces
    // (0 where it announces none).
    std::int64_t Length() const noexcept;
    // One streaming step, the timer's tick handler: takes back the buffers the source has played,
    // refills and queues them, starts the source again after an underrun while buffers remain,
    // and at the end of the file stops and primes the queue for the next Play. A failed call
    // stops the sound and the refills and raises once: the next Play starts afresh. Damage in the
    // file ends the refills there, as the file's end would: what is queued plays out to its last
    // sample, and the step raises the damage's report once it has done its work.
    void Update(toolkit::TTimer* Sender);

    // The report of damage that the refills met since the stream was made and that was not
    // taken yet, taken; empty when there is none. Each report is given once: a replay that
    // meets the same damage plays up to it without a word, as the one-buffer sound does.
    std::string TakeUntoldDamage();

    // From Play until the end of the file, a Pause or a Stop, underruns included.
    bool IsStreaming() const noexcept { return fTimer.Enabled(); }
    // False while nothing is queued: after a prime that found no frame, or the last buffer played.
    bool HoldsSound() const noexcept { return !fQueuedBuffers.empty(); }

private:
    void ClearQueue();
    // Takes every buffer off the source and fills the queue from aFrame on (0: the file's first
    // frame, after a rewind); gives the frame landed on.
    std::int64_t FillFrom(std::int64_t aFrame);
    // What a tick does, without its guard: refills, starts the source again after an underrun,
    // and at the end of the file stops and primes the queue for the next Play.
    void Step();
    void ReclaimProcessedChunks();
    void FillAndQueueChunk();
    // The place in fBufferArray (and fFramesIn) of a buffer's name.
    std::size_t IndexOf(ALuint aName) const noexcept;
    // Stops the refills and the source after a fault, so that the next Play starts afresh.
    void Halt() noexcept;
    void RaiseUntoldDamage();

    ALuint fSource;
    TSoundFile fFile;
    TUpload fUpload;
    std::array<ALuint, BufferCount> fBufferArray{};
    // Buffer names: free to be filled (taken from the end), and on the source's queue, newest
    // first, as the library takes them off oldest first.
    std::vector<ALuint> fAvailableBuffers;
    std::vector<ALuint> fQueuedBuffers;
    std::vector<std::byte> fChunk; // one chunk's samples, as the buffers hold them
    std::int64_t fChunkFrames = 0;
    // The frames each buffer holds, in the order of fBufferArray.
    std::array<std::int64_t, BufferCount> fFramesIn{};
    // The frame of the file where the oldest buffer on the queue starts.
    std::int64_t fFramesBefore = 0;
    std::int64_t fEndFrame = -1; // where the sound ends, once met
    bool fAtEnd = false;         // the decoder has handed out the last frame
    // The queue holds what the next Play starts with (the file's first chunks, or those from where
    // a jump landed) and nothing of it has played.
    bool fPrimed = false;
    bool fPaused = false; // held by a Pause
    bool fHeld = false;   // held by a jump made while the sound was stopped
    bool fReleased = false;
    std::string fToldDamage;   // the damage report taken last
    std::string fUntoldDamage; // the damage report met since, when it is another one
    std::function<bool()> fStepGuard;
    toolkit::TTimer fTimer;
};

} // namespace pellmar
