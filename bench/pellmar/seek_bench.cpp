// What a jump costs in an hour-long file of each kind that pellmar reads a different way: the time
// from the jump to the first quarter second after it decoded, over jumps to random places, and the
// first jump alone, which for a stream without an index makes the index of its packets. The
// files are a steady tone, written once into a temporary folder by sox, flac and ffmpeg.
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
    // The commands that write it, in turn; "@" stands for the folder, "@tone RATE" for ffmpeg's
    // input of the tone for an hour at that rate, "@piece RATE" for a minute of it.
    std::vector<std::string> make;
    bool readToTheFrame = false;
};

// A minute encoded and its packets repeated, in the piece's own container, for the kinds that are
// jumped in by an index of their packets or read to the frame. The kinds jumped in by their
// timestamps are encoded whole: the timestamps of repeated pieces no longer count the frames
// decoded (an MP4 file's sample durations where the pieces join, an Ogg piece's last page, which
// trims frames that the pages after it then hold), and such a file is read to the frame.
std::vector<std::string> Looped(const std::string& aCodec, const std::string& aRate,
                                const std::string& aFile, const std::string& aOptions = "") {
    const std::string extension = aFile.substr(aFile.rfind('.'));
    return {"ffmpeg @piece " + aRate + " " + aCodec + " @/piece" + extension,
            "ffmpeg -stream_loop 59 -i @/piece" + extension + " -c copy " + aOptions + " @/" +
                aFile};
}

const std::vector<TKind>& Kinds() {
    static const std::vector<TKind> kinds = {
        {"WAV, 16-bit stereo",
         "hour.wav",
         {"sox -n -r 44100 -c 2 -b 16 @/hour.wav synth 3600 sine 441 gain -6"}},
        {"FLAC (libsndfile)", "hour.flac", {"flac -s -f -0 -o @/hour.flac @/hour.wav"}},
        {"Ogg Vorbis (libsndfile, the file layer's seek)",
         "hour.ogg",
         {"ffmpeg @tone 44100 -c:a libvorbis @/hour.ogg"}},
        {"MP3 CBR 192k with a table of contents", "cbr.mp3",
         Looped("-c:a libmp3lame -b:a 192k", "44100", "cbr.mp3")},
        {"MP3 VBR without a table of contents", "vbr.mp3",
         Looped("-c:a libmp3lame -q:a 2", "44100", "vbr.mp3", "-write_xing 0")},
        {"AAC in ADTS, 160k", "hour.aac", Looped("-c:a aac -b:a 160k", "44100", "hour.aac")},
        {"AAC in M4A, 160k", "hour.m4a", {"ffmpeg @tone 44100 -c:a aac -b:a 160k @/hour.m4a"}},
        {"Opus in Ogg, 128k",
         "hour.opus",
         {"ffmpeg @tone 48000 -c:a libopus -b:a 128k @/hour.opus"}},
        {"Opus in WebM (Matroska), 128k", "hour.webm",
         Looped("-c:a libopus -b:a 128k", "48000", "hour.webm")},
        {"WMA 2 in ASF, 128k (read to the frame)", "hour.wma",
         Looped("-c:a wmav2 -b:a 128k", "44100", "hour.wma"), true},
        {"GSM 6.10 in WAV, 8 kHz (read to the frame)",
         "gsm.wav",
         {"sox -n -r 8000 -c 1 -e gsm-full-rate @/gsm.wav synth 3600 sine 441 gain -6"},
         true},
        {"MP2 in an MPEG transport stream, 256k", "hour.ts",
         Looped("-c:a mp2 -b:a 256k", "48000", "hour.ts")},
        {"AAC in FLV, 160k", "hour.flv", Looped("-c:a aac -b:a 160k", "44100", "hour.flv")},
        {"Speex in FLV, 16 kHz",
         "speex.flv",
         {"ffmpeg @tone 44100 -c:a libspeex -ar 16000 -ac 1 @/speex.flv"}},
        {"SWF ADPCM in FLV, 22 kHz (read to the frame)",
         "swf.flv",
         {"ffmpeg @tone 44100 -c:a adpcm_swf -ar 22050 @/swf.flv"},
         true},
    };
    return kinds;
}

std::string Replace(std::string aText, const std::string& aWord, const std::string& aBy) {
    for (std::size_t at = 0; (at = aText.find(aWord, at)) != std::string::npos; at += aBy.size()) {
        aText.replace(at, aWord.size(), aBy);
    }
    return aText;
}

void WriteFiles() {
    const std::string folder = Folder->Path().string();
    const std::string tone = "-f lavfi -i sine=frequency=441:duration=";
    for (const TKind& kind : Kinds()) {
        for (std::string command : kind.make) {
            for (const char* rate : {"44100", "48000"}) {
                const std::string sine = tone + "%:sample_rate=" + rate + " -ac 2 -af volume=0.25";
                command = Replace(command, std::string("@tone ") + rate,
                                  Replace(sine, "%", std::to_string(Seconds)));
                command = Replace(command, std::string("@piece ") + rate,
                                  Replace(sine, "%", std::to_string(PieceSeconds)));
            }
            command = Replace(command, "@", folder);
            if (command.rfind("ffmpeg ", 0) == 0) {
                command.insert(6, " -v error -nostdin -y");
            }
            if (std::system(command.c_str()) != 0) {
                throw std::runtime_error("could not write a file: " + command);
            }
        }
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
    ->DenseRange(0, static_cast<int>(Kinds().size()) - 1)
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
