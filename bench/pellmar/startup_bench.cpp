// Times pellmar's window from construction to shown with its wave file loaded, for a 1 s and a
// 60 s stereo 16-bit file (the difference is the load's share of start-up), and for 60 s stereo
// files of 24-bit samples (converted to floating point on the way) and of 32-bit floating-point
// samples. Run with the library's null output and the offscreen platform (see the README).
#include "pellmar/ObjectSound.h"
#include "support/temp_dir.h"
#include "support/wave_builder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <malloc.h>
#include <string>

namespace {

// How the samples are stored in the file.
enum Kind { Int16, Int24, Float32 };
constexpr int BytesPerSample[] = {2, 3, 4};
constexpr const char* KindNames[] = {"16-bit", "24-bit", "float"};

struct File {
    int seconds;
    Kind kind;
};
constexpr File Files[] = {{1, Int16}, {60, Int16}, {60, Int24}, {60, Float32}};

// The run's files, removed again when it ends.
const support::TempDir* Folder = nullptr;

std::string PathOf(const File& file) {
    return (Folder->Path() / (std::to_string(file.seconds) + "s-" + KindNames[file.kind] + ".wav"))
        .string();
}

// A stereo file at 44100 Hz of the given length and samples: a tone, so that every sample is a
// real one of its kind.
void WriteFile(const File& file) {
    const std::size_t frames = static_cast<std::size_t>(file.seconds) * 44100;
    wave::Bytes samples;
    samples.reserve(frames * 2 * BytesPerSample[file.kind]);
    for (std::size_t i = 0; i < frames * 2; ++i) {
        const double value = 0.5 * std::sin(static_cast<double>(i / 2) * 0.0627);
        const auto integer = static_cast<std::int32_t>(value * 8388607);
        switch (file.kind) {
        case Int16:
            wave::PutLE16(samples, static_cast<std::uint16_t>(integer >> 8));
            break;
        case Int24:
            for (int shift = 0; shift < 24; shift += 8) {
                samples.push_back(static_cast<std::uint8_t>(integer >> shift));
            }
            break;
        case Float32: {
            const float f = static_cast<float>(value);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            wave::PutLE32(samples, bits);
            break;
        }
        }
    }
    const auto bits = static_cast<std::uint16_t>(8 * BytesPerSample[file.kind]);
    wave::WriteFile(
        PathOf(file),
        wave::Builder(2, bits, 44100, file.kind == Float32 ? 3 : 1).Data(samples).Build());
}

void StartUpToLoadedWindow(benchmark::State& state) {
    const File& file = Files[state.range(0)];
    std::string report;
    toolkit::SetReportSink(
        [&](const std::string&, const std::string& message) { report = message; });

    for (auto _ : state) {
        auto form = toolkit::NewForm<TForm3>(PathOf(file));
        form->show();
        QCoreApplication::processEvents();

        state.PauseTiming();
        if (!report.empty() || form->Sound() == nullptr) {
            state.SkipWithError(report.empty() ? "no sound object" : report.c_str());
        }
        form.reset();
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(file.seconds) + " s stereo " + KindNames[file.kind]);
    state.counters["file_MiB"] =
        file.seconds * 44100.0 * 2 * BytesPerSample[file.kind] / (1024 * 1024);
    toolkit::SetReportSink({});
}

BENCHMARK(StartUpToLoadedWindow)
    ->ArgName("file")
    ->DenseRange(0, std::size(Files) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // A program loads its file once, into memory fresh from the system. The allocator would
    // otherwise keep the blocks of one round for the next and spare it the page faults that a
    // real start pays; a fixed threshold keeps every large block a fresh mapping.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const support::TempDir folder;
    Folder = &folder;
    for (const File& file : Files) {
        WriteFile(file);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
