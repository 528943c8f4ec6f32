// Times the open of an MP4 file whose header is crowded with empty boxes (1,024 edit boxes of 4,096
// each, 33 MB, before the sound track's media box) against ffprobe's reading of the same file,
// and of the plain file it was made from: pellmar's open (the box walk, FFmpeg's reading of the
// header and the first chunk decoded, as a start does) and the box walk alone, in this process;
// ffprobe as a whole process, whose start the plain file's row shows.
#include "pellmar/decoders/mp4_edits.h"
#include "pellmar/decoders/sound_file.h"
#include "pellmar/mp4_boxes.h"
#include "support/temp_dir.h"
#include "toolkit/stream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

support::TempDir* Folder = nullptr;

constexpr const char* Names[] = {"plain", "crowded"};

std::string PathOf(int aWhich) {
    return (Folder->Path() / (std::string(Names[aWhich]) + ".m4a")).string();
}

// A second of a tone as AAC in M4A, as ffmpeg writes it, and the same crowded.
void WriteFiles() {
    const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i sine=f=1000:d=1 -ac 2 "
                                "-c:a aac '" +
                                PathOf(0) + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg could not write " + PathOf(0) + " (is it installed?)");
    }
    std::filesystem::copy_file(PathOf(0), PathOf(1));
    pellmar_test::CrowdFirstTrack(PathOf(1), 1024, 4096);
}

void OpenInPellmar(benchmark::State& state) {
    const std::string path = PathOf(static_cast<int>(state.range(0)));
    std::vector<float> chunk(4096 * 2);
    for (auto _ : state) {
        pellmar::TSoundFile file = pellmar::TSoundFile::Open(path);
        if (file.Read(chunk.data(), 4096) != 4096) {
            state.SkipWithError("the file did not play");
            break;
        }
    }
    state.SetLabel(Names[state.range(0)]);
}

void BoxWalkAlone(benchmark::State& state) {
    const std::string path = PathOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto source = pellmar::DescriptorSource(toolkit::OpenForReading(path));
        benchmark::DoNotOptimize(pellmar::detail::Mp4Edits(*source));
    }
    state.SetLabel(Names[state.range(0)]);
}

void Ffprobe(benchmark::State& state) {
    const std::string command =
        "ffprobe -v error '" + PathOf(static_cast<int>(state.range(0))) + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffprobe failed");
            break;
        }
    }
    state.SetLabel(Names[state.range(0)]);
}

BENCHMARK(OpenInPellmar)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BoxWalkAlone)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Ffprobe)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    support::TempDir folder;
    Folder = &folder;
    WriteFiles();
    // FFmpeg's module is loaded once a process, before the first timing.
    pellmar::TSoundFile::Open(PathOf(0));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
