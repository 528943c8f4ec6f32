// Times the open of files whose tags are large against the same sound without tags: an MP3 with
// an ID3v2.4 front cover of 5.2 MB, an MP3 whose ID3v2.4 title frame is 100 MB, a wave file whose
// INFO title is 100 MB (both written sparse, as no tool writes them), and our readers of the
// tags alone on each.
#include "pellmar/decoders/byte_source.h"
#include "pellmar/decoders/sound_file.h"
#include "pellmar/decoders/tags_file.h"
#include "support/temp_dir.h"
#include "toolkit/stream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

support::TempDir* Folder = nullptr;

constexpr const char* Names[] = {"plain.mp3", "cover-5mb.mp3", "title-100mb.mp3",
                                 "title-100mb.wav"};
constexpr std::uint32_t Huge = 100 << 20;

std::string PathOf(std::int64_t aWhich) {
    return (Folder->Path() / Names[aWhich]).string();
}

void Shell(const std::string& aCommand) {
    if (std::system(aCommand.c_str()) != 0) {
        throw std::runtime_error(aCommand + " failed (is ffmpeg installed?)");
    }
}

std::string SizeBytes(std::uint32_t aValue, bool aSyncsafe) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes += static_cast<char>(aSyncsafe ? aValue >> (shift / 8 * 7) & 0x7F : aValue >> shift);
    }
    return bytes;
}

std::string LittleEndian(std::uint32_t aValue) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>(aValue >> shift);
    }
    return bytes;
}

// aHead, a hole of aHole bytes that the file system need not store, then aTail.
void WriteWithHole(const std::string& aPath, const std::string& aHead, std::int64_t aHole,
                   const std::string& aTail) {
    std::ofstream out(aPath, std::ios::binary);
    out << aHead;
    out.seekp(aHole, std::ios::cur);
    out << aTail;
}

void WriteFiles() {
    const std::string ffmpeg = "ffmpeg -v error -nostdin -y ";
    const std::string picture = (Folder->Path() / "cover.png").string();
    Shell(ffmpeg + "-f lavfi -i sine=f=1000:d=1 -ac 2 -id3v2_version 0 '" + PathOf(0) + "'");
    // Random bytes, which PNG cannot compress: 5.2 MB.
    Shell(ffmpeg + "-f rawvideo -pix_fmt rgb24 -s 1320x1320 -i /dev/urandom -frames:v 1 '" +
          picture + "'");
    Shell(ffmpeg + "-i '" + PathOf(0) + "' -i '" + picture +
          "' -map 0 -map 1 -c copy -id3v2_version 4 -metadata:s:v 'comment=Cover (front)' '" +
          PathOf(1) + "'");
    std::ifstream in(PathOf(0), std::ios::binary);
    const std::string sound((std::istreambuf_iterator<char>(in)), {});
    const std::string frame = std::string("TIT2") + SizeBytes(Huge, true) + '\0' + '\0' + '\3';
    WriteWithHole(PathOf(2), std::string("ID3\4\0\0", 6) + SizeBytes(Huge + 10, true) + frame,
                  Huge - 1, sound);
    const std::string format = std::string("fmt ") + LittleEndian(16) +
                               std::string("\1\0\2\0\x44\xAC\0\0\x10\xB1\2\0\4\0\x10\0", 16);
    WriteWithHole(PathOf(3),
                  "RIFF" + LittleEndian(Huge + 4096) + "WAVE" + format + "LIST" +
                      LittleEndian(Huge + 12) + "INFOINAM" + LittleEndian(Huge),
                  Huge, "data" + LittleEndian(4096) + std::string(4096, '\0'));
}

void OpenInPellmar(benchmark::State& state) {
    const std::string path = PathOf(state.range(0));
    for (auto _ : state) {
        pellmar::TSoundFile file = pellmar::TSoundFile::Open(path);
        benchmark::DoNotOptimize(file.Info().Tags.Title);
    }
    state.SetLabel(Names[state.range(0)]);
}

void OurReadersAlone(benchmark::State& state) {
    const std::string path = PathOf(state.range(0));
    for (auto _ : state) {
        const auto source = pellmar::DescriptorSource(toolkit::OpenForReading(path));
        benchmark::DoNotOptimize(pellmar::ReadFileTags(*source));
    }
    state.SetLabel(Names[state.range(0)]);
}

BENCHMARK(OpenInPellmar)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OurReadersAlone)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
