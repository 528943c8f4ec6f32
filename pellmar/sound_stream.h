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
    // Plays from the first sample, or on from where a Pause left the source; a Play while it plays
    // starts again from the first sample. A failed call, the start itself included, stops the
    // sound and raises. Damage that its refills meet and that was not told yet is raised after the
    // start: the sound plays up to it.
    void Play();
    void Pause();
    // Stops the source and the refills; the next Play starts from the first sample.
    void Stop();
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
    void ReclaimProcessedChunks();
    void FillAndQueueChunk();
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
    bool fAtEnd = false;  // the decoder has handed out the last frame
    bool fPrimed = false; // the queue holds the file's first chunks and nothing has played
    bool fReleased = false;
    std::string fToldDamage;   // the damage report taken last
    std::string fUntoldDamage; // the damage report met since, when it is another one
    std::function<bool()> fStepGuard;
    toolkit::TTimer fTimer;
};

} // namespace pellmar
