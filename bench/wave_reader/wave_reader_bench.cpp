// Times ReadWaveFile on large wave files side by side with a plain read of the same file into
// memory, and reports the ratio of the two.
#include "openal/wave_reader.h"
#include "support/temp_dir.h"
#include "support/wave_builder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t MiB = 1024 * 1024;
// Sample data of each file; the files lie in a temporary folder for the run only.
constexpr std::int64_t FileSizesMiB[] = {64, 512};
// The ratio that the reader is to stay within.
constexpr double TargetRatio = 1.3;
// The machine's noise is large next to the difference; the median of several runs shows it less.
constexpr int Repetitions = 5;

using Clock = std::chrono::steady_clock;

// A canonical 16-bit stereo file with dataBytes of samples, written in pieces of 1 MiB after the
// header, which declares them all.
void WriteWaveFile(const std::string& path, std::int64_t dataBytes) {
    const wave::Bytes header = wave::Builder(2, 16, 44100)
                                   .Chunk("data", {}, static_cast<std::uint32_t>(dataBytes))
                                   .Build();

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    std::vector<std::uint8_t> piece(MiB);
    for (std::size_t i = 0; i < piece.size(); ++i) {
        piece[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    for (std::int64_t left = dataBytes; ok && left > 0; left -= MiB) {
        const auto size = static_cast<std::size_t>(std::min(left, MiB));
        ok = std::fwrite(piece.data(), 1, size, file) == size;
    }
    ok = std::fflush(file) == 0 && ok;
    // On disk, so that the cold runs can drop the file's pages from the cache.
    ok = ::fdatasync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        throw std::runtime_error("cannot write " + path);
    }
}

// The baseline: open, allocate the file's size, read it all, close.
std::int64_t PlainRead(const std::string& path) {
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    struct stat status {};
    ::fstat(handle, &status);
    auto* block = static_cast<char*>(std::malloc(static_cast<std::size_t>(status.st_size)));
    std::int64_t done = 0;
    while (block != nullptr && done < status.st_size) {
        const ssize_t got =
            ::read(handle, block + done, static_cast<std::size_t>(status.st_size - done));
        if (got <= 0) {
            break;
        }
        done += got;
    }
    benchmark::DoNotOptimize(block);
    std::free(block);
    ::close(handle);
    return done;
}

std::int64_t ReaderRead(const std::string& path) {
    ALenum format = 0;
    ALvoid* data = nullptr;
    ALsizei size = 0;
    ALsizei frequency = 0;
    ALint loop = 0;
    openal::ReadWaveFile(path, format, data, size, frequency, loop);
    benchmark::DoNotOptimize(data);
    openal::ReleaseWaveData(format, data, size, frequency);
    return size;
}

void DropFromCache(const std::string& path) {
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle >= 0) {
        ::posix_fadvise(handle, 0, 0, POSIX_FADV_DONTNEED);
        ::close(handle);
    }
}

template <typename Read> double Seconds(Read read, const std::string& path, bool cold) {
    if (cold) {
        DropFromCache(path);
    }
    const auto start = Clock::now();
    read(path);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration times both reads of the file, the reader first, then the plain read, so that
// both see the same state of the machine; the iteration's time is the sum.
void WaveFileVsPlainRead(benchmark::State& state, const std::string& path, bool cold) {
    double reader = 0;
    double plain = 0;
    for (auto _ : state) {
        reader += Seconds(ReaderRead, path, cold);
        plain += Seconds(PlainRead, path, cold);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["reader_ms"] = reader / iterations * 1e3;
    state.counters["plain_ms"] = plain / iterations * 1e3;
    state.counters["ratio"] = reader / plain;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    try {
        const support::TempDir folder;
        std::int64_t needed = 0;
        for (std::int64_t size : FileSizesMiB) {
            needed += size * MiB;
        }
        const auto space = std::filesystem::space(folder.Path());
        if (static_cast<std::int64_t>(space.available) < needed + 256 * MiB) {
            std::fprintf(stderr, "not enough room in %s: %lld MiB needed\n", folder.Path().c_str(),
                         static_cast<long long>(needed / MiB + 256));
            return 1;
        }
        std::fprintf(stderr,
                     "files in %s\n"
                     "warm: the file's pages are in the cache; cold: they are dropped before every "
                     "timed read\n"
                     "target: ratio (reader / plain read) at most %.1f\n",
                     folder.Path().c_str(), TargetRatio);

        for (std::int64_t size : FileSizesMiB) {
            const std::string path =
                (folder.Path() / ("tone" + std::to_string(size) + "MiB.wav")).string();
            WriteWaveFile(path, size * MiB);
            const std::string name = "WaveFileVsPlainRead/" + std::to_string(size) + "MiB";
            // Warm: the file's pages stay in the cache from the untimed read before each run.
            benchmark::RegisterBenchmark((name + "/warm").c_str(),
                                         [path](benchmark::State& state) {
                                             PlainRead(path);
                                             WaveFileVsPlainRead(state, path, false);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0)
                ->Repetitions(Repetitions)
                ->DisplayAggregatesOnly(true);
            // Cold: the file's pages are dropped from the cache before every timed read.
            benchmark::RegisterBenchmark(
                (name + "/cold").c_str(),
                [path](benchmark::State& state) { WaveFileVsPlainRead(state, path, true); })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0)
                ->Repetitions(Repetitions)
                ->DisplayAggregatesOnly(true);
        }
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wave_reader_bench: %s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
