// Times pellmar's window from construction to shown with its sound file loaded, against the file's
// length: a 1 s file like the tune, 60 s stereo files of 16-bit, 24-bit and floating-point
// samples, stereo 24-bit 96 kHz files from 10 s to an hour, a 5 GB 64-bit wave file, and an hour
// of AAC in M4A, of MP3 and of Opus, written by ffmpeg; and, for
// the size below which a file goes into one buffer, the same start-up with one buffer and with the
// queue over a range of decoded sizes. Run with the library's null output and the offscreen
// platform (see docs/benchmarks.md).
#include "pellmar/ObjectSound.h"
#include "support/temp_dir.h"
#include "support/wave_builder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <malloc.h>
#include <numbers>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// How the samples are stored in the file.
enum Kind { Int16, Int24, Float32 };
constexpr int BytesPerSample[] = {2, 3, 4};
constexpr const char* KindNames[] = {"16-bit", "24-bit", "float"};

constexpr int Channels = 2;
// A whole number of cycles in every second at every rate, so that one second repeats seamlessly.
constexpr double ToneHertz = 441;
// The 64-bit file holds sound only in its first and last seconds; between them, a hole that
// takes no disk and reads as silence.
constexpr std::int64_t SoundedSeconds = 10;

struct File {
    const char* name;
    std::int64_t frames;
    int rate;
    Kind kind;
    bool rf64 = false;
    // Encoded by ffmpeg, as this extension says, in place of a wave file.
    const char* extension = nullptr;
};
constexpr std::int64_t Hour = 3600;
constexpr File Files[] = {
    {"1 s stereo 16-bit 44.1 kHz, like the tune", 44100, 44100, Int16},
    {"60 s stereo 16-bit 44.1 kHz", 60 * 44100, 44100, Int16},
    {"60 s stereo 24-bit 44.1 kHz", 60 * 44100, 44100, Int24},
    {"60 s stereo float 44.1 kHz", 60 * 44100, 44100, Float32},
    {"10 s stereo 24-bit 96 kHz", 10 * 96000, 96000, Int24},
    {"1 min stereo 24-bit 96 kHz", 60 * 96000, 96000, Int24},
    {"10 min stereo 24-bit 96 kHz", 600 * 96000, 96000, Int24},
    {"1 h stereo 24-bit 96 kHz (2.07 GB)", Hour * 96000, 96000, Int24},
    // 5 GB of samples, 7.2 h.
    {"RF64 7.2 h stereo 16-bit 48 kHz (5 GB, sparse)", 1'250'000'000, 48000, Int16, true},
    {"1 h AAC in M4A, stereo 44.1 kHz 160 kbit/s", Hour * 44100, 44100, Int16, false, "m4a"},
    {"1 h MP3, stereo 44.1 kHz 192 kbit/s", Hour * 44100, 44100, Int16, false, "mp3"},
    {"1 h Opus, stereo 48 kHz 128 kbit/s", Hour * 48000, 48000, Int16, false, "opus"},
};

// ffmpeg's options for each encoded file's codec.
std::string EncoderOptions(const std::string& extension) {
    if (extension == "m4a") {
        return "-c:a aac -b:a 160k";
    }
    if (extension == "mp3") {
        return "-c:a libmp3lame -b:a 192k";
    }
    return "-c:a libopus -b:a 128k";
}

// For the one-buffer limit: stereo 24-bit 96 kHz files whose samples decode (to floating point)
// to this many KiB.
constexpr int DecodedKiB[] = {512, 1024, 2048, 3072, 4096, 6144, 8192, 16384};
constexpr int DecodedFrameBytes = Channels * 4;

// The run's files, removed again when it ends.
const support::TempDir* Folder = nullptr;

std::string PathOf(const std::string& name, const char* extension = nullptr) {
    std::string file;
    for (const char c : name) {
        file += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    }
    return (Folder->Path() / (file + "." + (extension != nullptr ? extension : "wav"))).string();
}

std::uint64_t DataBytes(const File& file) {
    return static_cast<std::uint64_t>(file.frames) * Channels * BytesPerSample[file.kind];
}

// One second of the tone in the file's samples.
wave::Bytes OneSecond(const File& file) {
    wave::Bytes samples;
    for (int i = 0; i < file.rate * Channels; ++i) {
        const double value =
            0.5 * std::sin(2 * std::numbers::pi * ToneHertz * (i / Channels) / file.rate);
        const auto integer = static_cast<std::int32_t>(std::lround(value * 8388607));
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
    return samples;
}

// The header up to the data chunk's size. A 64-bit file gives its sizes in a "ds64" chunk, and
// says 0xFFFFFFFF where the plain header has them.
wave::Bytes Header(const File& file) {
    const auto bits = static_cast<std::uint16_t>(8 * BytesPerSample[file.kind]);
    const wave::Bytes plain = wave::Builder(Channels, bits, static_cast<std::uint32_t>(file.rate),
                                            file.kind == Float32 ? 3 : 1)
                                  .Build();
    const wave::Bytes format(plain.begin() + 12, plain.end()); // the "fmt " chunk
    wave::Bytes head;
    if (!file.rf64) {
        wave::PutId(head, "RIFF");
        wave::PutLE32(head, static_cast<std::uint32_t>(4 + format.size() + 8 + DataBytes(file)));
        wave::PutId(head, "WAVE");
        head.insert(head.end(), format.begin(), format.end());
        wave::PutId(head, "data");
        wave::PutLE32(head, static_cast<std::uint32_t>(DataBytes(file)));
        return head;
    }
    const auto put64 = [&head](std::uint64_t value) {
        wave::PutLE32(head, static_cast<std::uint32_t>(value));
        wave::PutLE32(head, static_cast<std::uint32_t>(value >> 32));
    };
    wave::PutId(head, "RF64");
    wave::PutLE32(head, 0xFFFFFFFF);
    wave::PutId(head, "WAVE");
    wave::PutId(head, "ds64");
    wave::PutLE32(head, 28);
    put64(4 + 36 + format.size() + 8 + DataBytes(file)); // the RIFF size
    put64(DataBytes(file));
    put64(static_cast<std::uint64_t>(file.frames));
    wave::PutLE32(head, 0); // no table of other sizes
    head.insert(head.end(), format.begin(), format.end());
    wave::PutId(head, "data");
    wave::PutLE32(head, 0xFFFFFFFF);
    return head;
}

// Writes the file by repeating one second of the tone: gigabytes take seconds, not minutes.
void WriteFile(const std::string& path, const File& file) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    const wave::Bytes head = Header(file);
    const wave::Bytes second = OneSecond(file);
    const auto write = [&](const std::uint8_t* bytes, std::uint64_t count) {
        if (std::fwrite(bytes, 1, count, out) != count) {
            throw std::runtime_error("cannot write " + path);
        }
    };
    write(head.data(), head.size());
    const std::uint64_t total = DataBytes(file);
    const std::uint64_t sounded = file.rf64 ? SoundedSeconds * second.size() : total;
    std::uint64_t done = 0;
    const auto writeUpTo = [&](std::uint64_t end) {
        while (done < end) {
            const std::uint64_t count = std::min<std::uint64_t>(second.size(), end - done);
            write(second.data(), count);
            done += count;
        }
    };
    writeUpTo(std::min(sounded, total));
    if (done < total) {
        // The hole: its last seconds start again on a whole second of the tone.
        done = total - sounded;
        if (std::fseek(out, static_cast<long>(head.size() + done), SEEK_SET) != 0) {
            throw std::runtime_error("cannot seek in " + path);
        }
        writeUpTo(total);
    }
    // On the disk before the timing starts: writing gigabytes back while a start-up reads would
    // be a cost of this run alone.
    if (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0 || std::fclose(out) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Encodes a minute of the tone with ffmpeg and repeats its packets for the file's length: an hour
// takes seconds to write, not minutes. The folder's paths hold no character that the shell reads.
void WriteEncodedFile(const std::string& path, const File& file) {
    const std::string piece = path + ".piece." + file.extension;
    const std::string quiet = "ffmpeg -v error -nostdin -y ";
    const std::int64_t minutes = file.frames / file.rate / 60;
    const std::string encode =
        quiet + "-f lavfi -i sine=frequency=" + std::to_string(static_cast<int>(ToneHertz)) +
        ":sample_rate=" + std::to_string(file.rate) + ":duration=60 -ac 2 -af volume=0.5 " +
        EncoderOptions(file.extension) + " '" + piece + "'";
    const std::string repeat = quiet + "-stream_loop " + std::to_string(minutes - 1) + " -i '" +
                               piece + "' -c copy '" + path + "'";
    if (std::system(encode.c_str()) != 0 || std::system(repeat.c_str()) != 0) {
        throw std::runtime_error("ffmpeg could not write " + path + " (is it installed?)");
    }
    std::filesystem::remove(piece);
    std::FILE* written = std::fopen(path.c_str(), "rb");
    if (written == nullptr || ::fsync(::fileno(written)) != 0 || std::fclose(written) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

File DecodedSizeFile(int kib) {
    return {"", std::int64_t{kib} * 1024 / DecodedFrameBytes, 96000, Int24};
}

std::string DecodedSizeName(int kib) {
    return "stereo 24-bit 96 kHz, " + std::to_string(kib) + " KiB decoded";
}

// Constructs, shows and frees the window for each round, checking that it loaded its file.
void TimeStartUps(benchmark::State& state, const std::string& path) {
    std::string report;
    toolkit::SetReportSink(
        [&](const std::string&, const std::string& message) { report = message; });
    for (auto _ : state) {
        auto form = toolkit::NewForm<TForm3>(path);
        form->show();
        QCoreApplication::processEvents();

        state.PauseTiming();
        if (!report.empty() || form->Sound() == nullptr) {
            state.SkipWithError(report.empty() ? "no sound object" : report.c_str());
        }
        form.reset();
        state.ResumeTiming();
    }
    toolkit::SetReportSink({});
}

void StartUpToLoadedWindow(benchmark::State& state) {
    const File& file = Files[state.range(0)];
    const std::string path = PathOf(file.name, file.extension);
    TimeStartUps(state, path);
    state.SetLabel(file.name);
    state.counters["file_MiB"] =
        static_cast<double>(std::filesystem::file_size(path)) / (1024 * 1024);
}

BENCHMARK(StartUpToLoadedWindow)
    ->ArgName("file")
    ->DenseRange(0, std::size(Files) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same file at each size in one buffer (second argument 1) and through the queue (0): where
// one buffer stops keeping the window's start-up close to the tune's.
void StartUpByDecodedSize(benchmark::State& state) {
    const int kib = DecodedKiB[state.range(0)];
    const bool oneBuffer = state.range(1) != 0;
    const std::size_t limit = TPellmarFromFile::OneBufferLimit;
    TPellmarFromFile::OneBufferLimit = oneBuffer ? std::numeric_limits<std::size_t>::max() : 0;
    TimeStartUps(state, PathOf(DecodedSizeName(kib)));
    TPellmarFromFile::OneBufferLimit = limit;
    state.SetLabel(DecodedSizeName(kib) + (oneBuffer ? ", one buffer" : ", queue"));
    state.counters["decoded_MiB"] = kib / 1024.0;
}

BENCHMARK(StartUpByDecodedSize)
    ->ArgNames({"size", "one_buffer"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(DecodedKiB) - 1, 1), {1, 0}})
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
        if (file.extension != nullptr) {
            WriteEncodedFile(PathOf(file.name, file.extension), file);
        } else {
            WriteFile(PathOf(file.name), file);
        }
    }
    for (const int kib : DecodedKiB) {
        WriteFile(PathOf(DecodedSizeName(kib)), DecodedSizeFile(kib));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
