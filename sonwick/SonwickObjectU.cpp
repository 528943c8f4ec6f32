// The streaming tone player: synthesis, the buffer rotation and the audio error checks.
#include "SonwickObjectU.h"

#include "openal/error_check.h"

#include <cmath>

namespace {

// Four chunks of 2048 samples hold about 186 ms of sound; a 50 ms tick refills them long before
// the source can run dry.
constexpr int TickMilliseconds = 50;
constexpr ALsizei SampleRate = 44100;
constexpr ALsizei ChunkBytes = TSonwickObject::SamplesPerChunk * sizeof(std::int16_t);
// Twice the data's rate, so that a frequency value F sounds at F/2 Hz.
constexpr long double PhaseDivisor = 88200.0L;
// 2 pi to eight digits, not to full precision: the tone's samples are defined with this value.
constexpr long double TwoPi = 6.2831853L;
constexpr int DefaultFrequency = 440;
constexpr int DefaultVolume = 20000;

static_assert(sizeof(long double) > sizeof(double),
              "the samples are defined in extended precision");

#if defined(__x86_64__) || defined(__i386__)
// pi/2 in three parts: the first two have 32 significant bits, so their products with a multiple k
// below 2^31 are exact, and the third carries the rest to well beyond extended precision.
constexpr long double PiHalf1 = 0xc.90fdaa2p-3L;
constexpr long double PiHalf2 = 0x8.5a308d3p-37L;
constexpr long double PiHalf3 = 0x9.8cc51701b8p-72L;
constexpr long double TwoOverPi = 0.636619772367581343075535053490057448L;
// The phase up to which the reduction above is exact: 2^31 quarter turns, about 15 days of
// streaming the highest tone that the window offers; beyond it the library's routine takes over.
constexpr long double MaxReducedPhase = 2147483648.0L * 1.5707963267948966192L;

long double X87Sin(long double r) {
    long double y;
    asm("fsin" : "=t"(y) : "0"(r));
    return y;
}
long double X87Cos(long double r) {
    long double y;
    asm("fcos" : "=t"(y) : "0"(r));
    return y;
}
#endif

// sin(x) to extended precision. The library's routine reduces every argument with a slow
// multi-precision method, which costs about 280 ns a sample; the phases of a tone are reduced here
// by multiples of pi/2 with the split constant above, and the processor's own sine or cosine,
// exact enough on a quarter turn, takes the remainder: about a third of the cost, as accurate.
long double Sine(long double x) {
#if defined(__x86_64__) || defined(__i386__)
    if (std::fabs(x) < MaxReducedPhase) {
        const long long k = std::llrint(x * TwoOverPi);
        const auto kk = static_cast<long double>(k);
        const long double r = ((x - kk * PiHalf1) - kk * PiHalf2) - kk * PiHalf3;
        const long double y = (k & 1) != 0 ? X87Cos(r) : X87Sin(r);
        return (k & 2) != 0 ? -y : y;
    }
#endif
    return std::sin(x);
}

} // namespace

// Sample n of the tone: the phase and the sine in extended precision, the product stored as a
// double, rounded to nearest with ties to even, and only the low 16 bits kept, so that a volume
// above 32767 wraps rather than clips.
std::int16_t ToneSample(int frequency, int volume, std::int64_t n) {
    const long double phase = ((frequency * TwoPi) * n) / PhaseDivisor;
    const auto v = static_cast<double>(Sine(phase) * volume);
    const auto rounded = static_cast<std::int64_t>(std::nearbyint(v));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded));
}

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

TSonwickObject::~TSonwickObject() {
    if (!fReleased) {
        try {
            ReleaseAudioObjects();
        } catch (...) {
            // A destructor cannot report; Release is where a failure is seen.
        }
    }
}

void TSonwickObject::Release() {
    if (fReleased) {
        return;
    }
    fReleased = true;
    // No tick may reach the names once they are gone.
    fTimer.SetEnabled(false);
    ReleaseAudioObjects();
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
        fChunks[i] = std::make_unique<TDataContainer>();
        fChunks[i]->SetDataBuffer(fBufferArray[i]);
        fAvailableBuffers.push_back(fChunks[i].get());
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
    openal::alSourceStop(fSource);
}

void TSonwickObject::Update(toolkit::TTimer* /*Sender*/) {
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
    ALint count = 0;
    openal::ClearError();
    openal::alGetSourcei(fSource, AL_BUFFERS_PROCESSED, &count);
    openal::CheckError("AL_BUFFERS_PROCESSED error: %s");
    while (count > 0) {
        ALuint name = 0;
        openal::alSourceUnqueueBuffers(fSource, 1, &name);
        openal::CheckError("alSourceUnqueueBuffers error: %s");
        // The library gives back the oldest buffer first, and the oldest chunk stands last.
        if (!fQueuedBuffers.empty()) {
            fAvailableBuffers.push_back(fQueuedBuffers.back());
            fQueuedBuffers.pop_back();
        }
        --count;
    }
}

bool TSonwickObject::IsPlaying() {
    ALint state = 0;
    openal::ClearError();
    openal::alGetSourcei(fSource, AL_SOURCE_STATE, &state);
    openal::CheckError("AL_SOURCE_STATE error %s");
    return state == AL_PLAYING;
}
