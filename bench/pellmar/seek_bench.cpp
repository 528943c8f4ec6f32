// What a jump costs in an hour-long file of each kind that pellmar reads a different way: the time
// from the jump to the first quarter second after it decoded, over jumps to random places, and the
// first jump alone, which for a stream without an index makes the index of its packets. The
// files are a steady tone, written once into a temporary folder by sox, flac and ffmpeg (the
// encoded ones a minute encoded and its packets repeated, but FLAC, whose frames carry their own
// numbers).
#include "pellmar/decoders/sound_file.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int Seconds = 3600;
constexpr int PieceSeconds = 60;
// Jumps timed after the first, to random places in the first 98% of the sound; a file read to the
// frame from its start is given fewer, each of them seconds long.
constexpr int Jumps = 40;
constexpr int ReadToTheFrameJumps = 5;
constexpr std::int64_t ChunkFrames = 11025; // a quarter of a second at 44.1 kHz

support::TempDir* Folder = nullptr;

struct TKind {
    const char* name;
    const char* file;
    // Writes the file from "@piece" (a minute of the tone in the kind's codec, written first by
    // the piece command where there is one) or from nothing; "@" stands for the folder.
    const char* piece;
    const char* make;
    bool readToTheFrame = false;
};

const std::string Tone = "-f lavfi -i sine=frequency=441:sample_rate=";
const std::string Quiet = "ffmpeg -v error -nostdin -y ";

const std::vector<TKind>& Kinds() {
    static const std::vector<TKind> kinds = {
        {"WAV, 16-bit stereo", "hour.wav", nullptr,
         "sox -n -r 44100 -c 2 -b 16 @/hour.wav synth 3600 sine 441 gain -6"},
        {"FLAC (libsndfile)", "hour.flac", nullptr, "flac -s -f -0 -o @/hour.flac @/hour.wav"},
        {"Ogg Vorbis (libsndfile, the file layer's seek)", "hour.ogg", "-c:a libvorbis",
         "-stream_loop 59 -i @piece -c copy @/hour.ogg"},
        {"MP3 CBR 192k with a table of contents", "cbr.mp3", "-c:a libmp3lame -b:a 192k",
         "-stream_loop 59 -i @piece -c copy @/cbr.mp3"},
        {"MP3 VBR without a table of contents", "vbr.mp3", "-c:a libmp3lame -q:a 2",
         "-stream_loop 59 -i @piece -c copy -write_xing 0 @/vbr.mp3"},
        {"AAC in ADTS, 160k", "hour.aac", "-c:a aac -b:a 160k",
         "-stream_loop 59 -i @piece -c copy @/hour.aac"},
        {"AAC in M4A, 160k", "hour.m4a", "-c:a aac -b:a 160k",
         "-stream_loop 59 -i @piece -c copy @/hour.m4a"},
        {"Opus in Ogg, 128k", "hour.opus", "-c:a libopus -b:a 128k",
         "-stream_loop 59 -i @piece -c copy @/hour.opus"},
        {"Opus in WebM (Matroska), 128k", "hour.webm", "-c:a libopus -b:a 128k",
         "-stream_loop 59 -i @piece -c copy @/hour.webm"},
        {"WMA 2 in ASF, 128k (read to the frame)", "hour.wma", "-c:a wmav2 -b:a 128k",
         "-stream_loop 59 -i @piece -c copy @/hour.wma", true},
        {"GSM 6.10 in WAV, 8 kHz (read to the frame)", "gsm.wav", nullptr,
         "sox -n -r 8000 -c 1 -e gsm-full-rate @/gsm.wav synth 3600 sine 441 gain -6", true},
    };
    return kinds;
}

std::string Replace(std::string aText, const std::string& aWord, const std::string& aBy) {
    for (std::size_t at; (at = aText.find(aWord)) != std::string::npos;) {
        aText.replace(at, aWord.size(), aBy);
    }
    return aText;
}

void Run(const std::string& aCommand) {
    if (std::system(aCommand.c_str()) != 0) {
        throw std::runtime_error("could not write a file: " + aCommand);
    }
}

void WriteFiles() {
    const std::string folder = Folder->Path().string();
    for (const TKind& kind : Kinds()) {
        std::string make = Replace(kind.make, "@piece", folder + "/piece.mka");
        make = Replace(make, "@", folder);
        if (kind.piece == nullptr) {
            Run(make);
            continue;
        }
        const std::string rate = std::string(kind.piece).find("opus") != std::string::npos
                                     ? "48000"
                                     : "44100";
        Run(Quiet + Tone + rate + ":duration=" + std::to_string(PieceSeconds) +
            " -ac 2 -af volume=0.25 " + kind.piece + " " + folder + "/piece.mka");
        Run(Quiet + make);
    }
}

double Milliseconds(std::chrono::steady_clock::duration aTime) {
    return std::chrono::duration<double, std::milli>(aTime).count();
}

// The jump to aFrame and the read of the quarter second after it, in milliseconds.
double Jump(pellmar::TSoundFile& aFile, std::int64_t aFrame, std::vector<float>& aChunk) {
    const auto start = std::chrono::steady_clock::now();
    aFile.Seek(aFrame);
    aFile.Read(aChunk.data(), ChunkFrames);
    return Milliseconds(std::chrono::steady_clock::now() - start);
}

void JumpInAnHour(benchmark::State& state) {
    const TKind& kind = Kinds()[static_cast<std::size_t>(state.range(0))];
    const std::string path = (Folder->Path() / kind.file).string();
    std::mt19937_64 random(1);
    std::vector<double> times;
    double first = 0;
    for (auto _ : state) {
        pellmar::TSoundFile file = pellmar::TSoundFile::Open(path);
        const std::int64_t frames = file.Info().Frames;
        std::uniform_int_distribution<std::int64_t> place(1, frames * 98 / 100);
        std::vector<float> chunk(static_cast<std::size_t>(ChunkFrames * file.Info().Channels));
        first = Jump(file, place(random), chunk);
        for (int i = 0; i < (kind.readToTheFrame ? ReadToTheFrameJumps : Jumps); ++i) {
            times.push_back(Jump(file, place(random), chunk));
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["first_ms"] = first;
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    state.counters["jumps"] = static_cast<double>(times.size());
    state.SetLabel(kind.name);
}

BENCHMARK(JumpInAnHour)
    ->DenseRange(0, 10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    support::TempDir folder;
    Folder = &folder;
    WriteFiles();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
