// The streaming tone player: a sine tone synthesised chunk by chunk into four rotating buffers.
#pragma once

#include "openal/openal.h"
#include "toolkit/timer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// The entry points that the player calls; its owner checks them before it makes one.
inline constexpr std::string_view SonwickEntryPoints[] = {
    "alGetError",   "alGetString",  "alGenBuffers",         "alDeleteBuffers",
    "alBufferData", "alGenSources", "alDeleteSources",      "alGetSourcei",
    "alSourcePlay", "alSourceStop", "alSourceQueueBuffers", "alSourceUnqueueBuffers"};

// One streaming chunk: the sample area that is filled and uploaded into the chunk's buffer.
class TDataContainer {
public:
    // Room for twice what a chunk uses; only the first SamplesPerChunk samples are ever written.
    static constexpr int Capacity = 4096;

    TDataContainer() = default;
    TDataContainer(const TDataContainer&) = delete;
    TDataContainer& operator=(const TDataContainer&) = delete;

    ALuint DataBuffer() const noexcept { return fDataBuffer; }
    void SetDataBuffer(ALuint value) noexcept { fDataBuffer = value; }
    const void* PcmBufferPtr() const noexcept { return fPcmBuffer.data(); }
    // Index must lie in 0 to Capacity - 1; the player passes only the part it uses.
    void SetSample(int Index, std::int16_t Value) noexcept { fPcmBuffer[Index] = Value; }

private:
    ALuint fDataBuffer = 0; // the buffer's name; the player, not the chunk, deletes it
    std::array<std::int16_t, Capacity> fPcmBuffer{};
};

// Owns one source, four buffers, their four chunks and the streaming timer. Create it only while
// the library is bound and a context is current; call Release, then free it, before the context
// is closed.
class TSonwickObject {
public:
    static constexpr int BufferCount = 4;
    static constexpr int SamplesPerChunk = 2048;
    // What a new player plays: the window's sliders start here too.
    static constexpr int DefaultVolume = 20000;
    static constexpr int DefaultFrequency = 440;

    // Generates the buffers and the source; raises when the library refuses either.
    TSonwickObject();
    // Frees the chunks, lists and timer, and makes no audio call: the owner calls Release first,
    // since deleting can fail and a destructor must not throw.
    virtual ~TSonwickObject();
    TSonwickObject(const TSonwickObject&) = delete;
    TSonwickObject& operator=(const TSonwickObject&) = delete;

    // Stops the timer, then deletes the source and the buffers; raises when the library refuses.
    // Done once: a second call makes no audio call. Call before freeing the player.
    void Release();

    // Starts streaming: enables the timer and makes one streaming step at once. When that step
    // raises, the timer is disabled again before the exception goes on.
    virtual void Play();
    // Disables the timer and stops the source; what is queued stays queued.
    void Stop();
    // One streaming step, the timer's tick handler: takes back the chunks the source has played,
    // fills and queues every free chunk, and starts the source when it is not playing but has
    // buffers queued. Sender is not used.
    void Update(toolkit::TTimer* Sender);

    // Forgets the source and buffer names without an audio call (they went with a lost device),
    // disables the timer and puts every chunk back on the available list; the sample index goes
    // on. Remembers whether it was streaming. Release then makes no audio call until Attach.
    void Detach() noexcept;
    // Generates the buffers and the source again in the current context, after Detach; a player
    // that was streaming then starts again. Raises as construction and Play do; after a failure
    // the player stays detached.
    void Attach();
    // Asked before each streaming step (every tick, and Play's): a false answer skips the step,
    // and what the guard raises ends it before any audio call. The window checks its device here.
    void SetStepGuard(std::function<bool()> aGuard) { fStepGuard = std::move(aGuard); }
    bool Detached() const noexcept { return fDetached; }

    // Asks the library at every call; true only while the source is AL_PLAYING.
    bool IsPlaying();

    int Frequency() const noexcept { return fFrequency; }
    void SetFrequency(int value) noexcept { fFrequency = value; }
    int Volume() const noexcept { return fVolume; }
    void SetVolume(int value) noexcept { fVolume = value; }

    // Read-only views of the state, for tests and diagnostics.
    std::int64_t CurrentSampleIndex() const noexcept { return fCurrentSampleIndex; }
    ALuint Source() const noexcept { return fSource; }
    const std::array<ALuint, BufferCount>& BufferArray() const noexcept { return fBufferArray; }
    // The chunks free to be filled; taken from and returned to the end.
    const std::vector<TDataContainer*>& AvailableBuffers() const noexcept {
        return fAvailableBuffers;
    }
    // The chunks whose buffers are on the source's queue, newest first.
    const std::vector<TDataContainer*>& QueuedBuffers() const noexcept { return fQueuedBuffers; }
    // The chunk created i-th, which holds fBufferArray[i].
    const TDataContainer& Chunk(int i) const { return *fChunks.at(i); }
    const toolkit::TTimer& Timer() const noexcept { return fTimer; }

private:
    void AllocateAudioObjects();
    void ReleaseAudioObjects();
    void FillAndQueueChunk();
    void ReclaimProcessedChunks();

    // Both lists hold non-owning references into fChunks.
    std::vector<TDataContainer*> fAvailableBuffers;
    std::int64_t fCurrentSampleIndex = 0;
    std::vector<TDataContainer*> fQueuedBuffers;
    ALuint fSource = 0;
    toolkit::TTimer fTimer;
    std::array<ALuint, BufferCount> fBufferArray{};
    int fFrequency = 0;
    int fVolume = 0;
    std::array<std::unique_ptr<TDataContainer>, BufferCount> fChunks;
    bool fReleased = false;
    bool fDetached = false; // the names went with a lost device
    bool fResume = false;   // was streaming when detached
    std::function<bool()> fStepGuard;
};
