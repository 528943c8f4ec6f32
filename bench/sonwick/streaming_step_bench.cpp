// CPU cost of the player's streaming step over the real library's null output, per chunk of
// 2048 samples (46.4 ms of sound). Run with ALSOFT_DRIVERS=null.
#include "openal/session.h"
#include "sonwick/SonwickObjectU.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <string>

namespace {

// The sound that one chunk makes: 2048 samples at 44100 Hz.
constexpr double ChunkSeconds = TSonwickObject::SamplesPerChunk / 44100.0;

void StreamingStep(benchmark::State& state) {
    openal::TDeviceSession session;
    try {
        session.Open(openal::LibraryFileName, {});
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    {
        TSonwickObject player;
        player.Update(nullptr);
        for (auto _ : state) {
            // A stopped source has played its whole queue, so each step reclaims, refills and
            // queues all four chunks and starts the source again.
            player.Stop();
            player.Update(nullptr);
        }
        const double chunks = TSonwickObject::BufferCount;
        state.SetItemsProcessed(state.iterations() * TSonwickObject::BufferCount);
        // CPU time per chunk, to set against the 46.4 ms of sound that a chunk holds.
        state.counters["cpu_per_chunk"] = benchmark::Counter(
            chunks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        state.SetLabel("chunk = " + std::to_string(ChunkSeconds * 1000).substr(0, 4) +
                       " ms of sound");
        player.Release();
    }
    session.Close();
}
BENCHMARK(StreamingStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
