// Times the search of a wave file's samples for a carried stream of DTS or AC-3, after the walk of
// its chunks, against the whole open of the file and the walk alone: on a second of loud 16-bit
// stereo noise, where the search finds nothing after reading as much as it ever reads, on a second
// of a sweep, and on DTS as a DTS CD holds it, which the search finds at once.
#include "pellmar/decoders/byte_source.h"
#include "pellmar/decoders/sound_file.h"
#include "pellmar/decoders/wrapped_stream.h"
#include "support/temp_dir.h"
#include "toolkit/stream.h"

#include "openal/wave_reader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

support::TempDir* Folder = nullptr;

constexpr const char* Names[] = {"noise.wav", "sweep.wav", "dts-cd.wav"};

std::string PathOf(std::int64_t aWhich) {
    return (Folder->Path() / Names[aWhich]).string();
}

void Shell(const std::string& aCommand) {
    if (std::system(aCommand.c_str()) != 0) {
        throw std::runtime_error(aCommand + " failed (are sox, ffmpeg and python3 installed?)");
    }
}

// The DTS frames in 14-bit words, four from every 7 bytes, each word's top two bits copies of its
// 14th, laid in the samples of a 16-bit stereo wave file.
void WriteFiles() {
    const std::string sox = "sox -D -n -r 44100 -c 2 -b 16 ";
    Shell(sox + "'" + PathOf(0) + "' synth 1 whitenoise gain -n");
    Shell(sox + "'" + PathOf(1) + "' synth 1 sine 200-1600 sine 350-2800 gain -6");
    const std::string dts = (Folder->Path() / "dts.dts").string();
    const std::string words = (Folder->Path() / "words.raw").string();
    Shell("ffmpeg -v error -nostdin -y -i '" + PathOf(1) + "' -c:a dca -strict -2 -b:a 1234800 '" +
          dts + "'");
    Shell("python3 -c \"import sys\nd = open(sys.argv[1], 'rb').read()\nout = bytearray()\n"
          "for i in range(0, len(d) - 6, 7):\n    v = int.from_bytes(d[i:i + 7], 'big')\n"
          "    for s in (42, 28, 14, 0):\n        w = v >> s & 0x3FFF\n"
          "        out += (w | 0xC000 * (w >> 13)).to_bytes(2, 'little')\n"
          "open(sys.argv[2], 'wb').write(out)\" '" +
          dts + "' '" + words + "'");
    Shell("sox -D -t raw -r 44100 -e signed -b 16 -c 2 '" + words + "' '" + PathOf(2) + "'");
}

void OpenInPellmar(benchmark::State& state) {
    const std::string path = PathOf(state.range(0));
    for (auto _ : state) {
        pellmar::TSoundFile file = pellmar::TSoundFile::Open(path);
        benchmark::DoNotOptimize(file.Info().Frames);
    }
    state.SetLabel(Names[state.range(0)]);
}

// The walk of the chunks that the search follows, which every wave file's open makes.
void WalkAlone(benchmark::State& state) {
    const std::string path = PathOf(state.range(0));
    for (auto _ : state) {
        const auto source = pellmar::DescriptorSource(toolkit::OpenForReading(path));
        pellmar::TSourceStream stream(*source);
        benchmark::DoNotOptimize(openal::DescribeWaveStream(stream).DataBytes);
    }
    state.SetLabel(Names[state.range(0)]);
}

void SearchAlone(benchmark::State& state) {
    const std::string path = PathOf(state.range(0));
    for (auto _ : state) {
        const auto source = pellmar::DescriptorSource(toolkit::OpenForReading(path));
        pellmar::TSourceStream stream(*source);
        const openal::TWaveDescription wave = openal::DescribeWaveStream(stream);
        benchmark::DoNotOptimize(pellmar::CarriedStreamIn(*source, wave).Kind);
    }
    state.SetLabel(Names[state.range(0)]);
}

} // namespace

BENCHMARK(OpenInPellmar)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(WalkAlone)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SearchAlone)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    support::TempDir folder;
    Folder = &folder;
    WriteFiles();
    // FFmpeg's module is loaded once a process, before the first timing.
    pellmar::TSoundFile::Open(PathOf(2));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
