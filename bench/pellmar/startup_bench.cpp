// Times pellmar's window from construction to shown with its wave file loaded, for a 1 s and a
// 60 s stereo 16-bit file: the difference is the load's share of start-up. Run with the library's
// null output and the offscreen platform (see the README).
#include "pellmar/ObjectSound.h"
#include "support/wave_builder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int FileSeconds[] = {1, 60};

std::filesystem::path FolderFor(int seconds) {
    return std::filesystem::temp_directory_path() /
           ("pellmar-bench-" + std::to_string(seconds) + "s");
}

// A stereo 16-bit file at 44100 Hz of the given length, under the name the window opens.
void WriteFolder(int seconds) {
    const std::filesystem::path folder = FolderFor(seconds);
    std::filesystem::create_directories(folder);
    wave::Bytes samples(static_cast<std::size_t>(seconds) * 44100 * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint8_t>(i * 7);
    }
    wave::WriteFile((folder / TForm3::WaveFileName).string(),
                    wave::Builder(2, 16, 44100).Data(samples).Build());
}

void StartUpToLoadedWindow(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(FolderFor(seconds));
    std::string report;
    toolkit::SetReportSink(
        [&](const std::string&, const std::string& message) { report = message; });

    for (auto _ : state) {
        auto form = toolkit::NewForm<TForm3>();
        form->show();
        QCoreApplication::processEvents();

        state.PauseTiming();
        if (!report.empty() || form->Sound() == nullptr) {
            state.SkipWithError(report.empty() ? "no sound object" : report.c_str());
        }
        form.reset();
        state.ResumeTiming();
    }
    state.counters["file_MiB"] = seconds * 44100.0 * 4 / (1024 * 1024);
    toolkit::SetReportSink({});
    std::filesystem::current_path(previous);
}

BENCHMARK(StartUpToLoadedWindow)
    ->ArgName("seconds")
    ->Arg(FileSeconds[0])
    ->Arg(FileSeconds[1])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (int seconds : FileSeconds) {
        WriteFolder(seconds);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int seconds : FileSeconds) {
        std::filesystem::remove_all(FolderFor(seconds));
    }
    return 0;
}
