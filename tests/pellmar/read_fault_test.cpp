// A disk that fails partway through a file: the test program's own pread, which the decoders' byte
// source calls, fails with EIO from a chosen offset on while it is armed. Whichever decoder reads
// the file, what was read before the failure plays, and the sound ends there with a report that
// gives the system's reason, never silently and never as a file that is no sound file or that
// changed.
#include "loopback_output.h"
#include "pellmar/decoders/sound_file.h"
#include "sound_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads at or past this offset fail while it is not negative.
std::atomic<off_t> FailFrom{-1};
std::atomic<int> Failures{0};

using PRead = ssize_t (*)(int, void*, std::size_t, off_t);

} // namespace

extern "C" ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
    static const auto real = reinterpret_cast<PRead>(::dlsym(RTLD_NEXT, "pread"));
    const off_t from = FailFrom.load();
    if (from >= 0 && offset + static_cast<off_t>(count) > from) {
        ++Failures;
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, std::size_t count, off_t offset) {
    return pread(fd, buffer, count, offset);
}

namespace {

using pellmar_test::CaughtReports;
using pellmar_test::DirectChannels;
using pellmar_test::LoopbackOutput;
using pellmar_test::PlayedOnlyTheFirst;
using pellmar_test::PlayThrough;
using pellmar_test::Probe;
using pellmar_test::RunProgram;

struct Format {
    std::string name;
    std::string file;                 // its extension tells ffmpeg the container
    std::vector<std::string> options; // ffmpeg's options for it
    // Lossy: what the ffmpeg program decodes of the whole file is what must play, within this;
    // lossless (0): the original's samples, exactly.
    double tolerance = 0;
    // Where the disk fails, as a part of the file's bytes: past what opening the file reads.
    double failAt = 0.6;
};

void PrintTo(const Format& f, std::ostream* out) {
    *out << f.name;
}

std::vector<float> Floats(const std::string& aBytes) {
    std::vector<float> samples(aBytes.size() / sizeof(float));
    std::memcpy(samples.data(), aBytes.data(), samples.size() * sizeof(float));
    return samples;
}

class PellmarReadFault : public testing::TestWithParam<Format> {
protected:
    static constexpr int Rate = 44100;

    PellmarReadFault() {
        // Four seconds: the queue's first second and a half are read before the disk fails.
        const std::string source = (fDir.Path() / "source.wav").string();
        RunProgram({"sox", "-D", "-n", "-r", std::to_string(Rate), "-c", "2", "-b", "16", source,
                    "synth", "4", "sine", "200-1600", "sine", "350-2800", "gain", "-6"});
        fPath = (fDir.Path() / GetParam().file).string();
        std::vector<std::string> make = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source};
        make.insert(make.end(), GetParam().options.begin(), GetParam().options.end());
        make.push_back(fPath);
        RunProgram(make);
        fFailAt = static_cast<off_t>(static_cast<double>(std::filesystem::file_size(fPath)) *
                                     GetParam().failAt);
        fWhole =
            Floats(GetParam().tolerance == 0 ? RunProgram({"sox", "-D", source, "-t", "f32", "-"})
                                             : RunProgram({"ffmpeg", "-v", "error", "-nostdin",
                                                           "-i", fPath, "-f", "f32le", "-"}));
    }
    ~PellmarReadFault() override {
        FailFrom = -1;
        TPellmarFromFile::OneBufferLimit = fLimit;
    }

    const std::size_t fLimit = TPellmarFromFile::OneBufferLimit;
    support::TempDir fDir;
    std::string fPath;
    off_t fFailAt = 0;
    std::vector<float> fWhole; // every sample of the undamaged file, as it must play
};

// The disk fails from three fifths of the file on, before the load: in one buffer the load meets
// it, streamed a refill does. Every frame read before it plays, and the report names the last of
// them with the system's reason. A second press plays the same frames again, from the one buffer
// or read again, and says nothing more: the person was told.
TEST_P(PellmarReadFault, EveryFrameReadBeforeTheFailurePlaysWithOneReport) {
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in one buffer");
        // Four seconds decoded to floating point go into one buffer too.
        TPellmarFromFile::OneBufferLimit = streamed ? 0 : 4 << 20;
        LoopbackOutput output(2, Rate);
        CaughtReports reports;
        Probe sound(fPath);
        FailFrom = fFailAt;
        Failures = 0;
        ASSERT_NO_THROW(sound.Load());
        EXPECT_EQ(sound.Streaming() != nullptr, streamed);
        openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
        const std::vector<float> first = PlayThrough(sound, output, Rate, 6 * Rate);
        const std::size_t toldAfterFirst = reports.Messages.size();
        const std::vector<float> second = PlayThrough(sound, output, Rate, 6 * Rate);
        FailFrom = -1;
        sound.Release();

        EXPECT_GT(Failures.load(), 0) << "the reads never came to the failing part";
        for (const std::string& report : reports.Messages) {
            std::cout << "[ reported ] " << report << "\n";
        }
        ASSERT_EQ(reports.Messages.size(), 1u);
        EXPECT_EQ(toldAfterFirst, 1u);
        const std::string& report = reports.Messages[0];
        EXPECT_NE(report.find(fPath), std::string::npos) << report;
        EXPECT_EQ(report.find("made shorter"), std::string::npos) << report;
        EXPECT_EQ(report.find("no sound format"), std::string::npos) << report;
        const long frames = pellmar_test::FrameNamed(report);
        EXPECT_NE(report.find("could not be read after frame " + std::to_string(frames) +
                              ": Input/output error"),
                  std::string::npos)
            << report;
        EXPECT_GT(frames, 0);
        const double tolerance = GetParam().tolerance;
        for (const std::vector<float>* played : {&first, &second}) {
            EXPECT_EQ(
                PlayedOnlyTheFirst(*played, fWhole, static_cast<std::size_t>(frames), 2, tolerance),
                "")
                << (played == &first ? "the first press" : "the second press");
        }
    }
}

// A jump to nine tenths of the sound while the disk fails from three fifths of the file on: the
// jump stops where a read from the start stops (or lands, where it reads nothing on the way, and
// the read after it stops), and the report names that frame and the system's reason; nothing is
// handed out after it. Once the disk reads again, the same jump lands and the sound goes on.
TEST_P(PellmarReadFault, AJumpPastTheFailureStopsWhereAReadWould) {
    pellmar::TSoundFile file = pellmar::TSoundFile::Open(fPath);
    const auto target = static_cast<std::int64_t>(fWhole.size() / 2 * 9 / 10);
    std::vector<float> read(2 * 4096);
    FailFrom = fFailAt;
    const std::int64_t landed = file.Seek(target);
    const std::int64_t after = file.Read(read.data(), 4096);
    FailFrom = -1;
    EXPECT_LE(landed, target);
    EXPECT_EQ(after, 0);
    const std::string& report = file.Damage();
    EXPECT_NE(report.find("could not be read after frame " + std::to_string(landed) +
                          ": Input/output error"),
              std::string::npos)
        << report;
    EXPECT_EQ(file.Seek(target), target);
    EXPECT_EQ(file.Read(read.data(), 4096), 4096);
    EXPECT_EQ(file.Damage(), "");
}

// A FLAC file cut 20 bytes into its first frame: not one frame to play, so the file is refused
// with the decoder's report, in one buffer and streamed alike, and told no other way.
TEST(PellmarDamageAtTheStart, AFileWithoutAFrameThatDecodesIsRefused) {
    support::TempDir dir;
    const std::string source = (dir.Path() / "source.wav").string();
    const std::string path = (dir.Path() / "head.flac").string();
    RunProgram({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", "2",
                "sine", "200-1600", "sine", "350-2800"});
    RunProgram({"flac", "-s", "-f", "-o", path, source});
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t firstFrame = bytes.find("\xFF\xF8", 4);
    ASSERT_NE(firstFrame, std::string::npos);
    std::filesystem::resize_file(path, firstFrame + 20);
    const std::size_t limit = TPellmarFromFile::OneBufferLimit;
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in one buffer");
        TPellmarFromFile::OneBufferLimit = streamed ? 0 : limit;
        LoopbackOutput output(2, 44100);
        CaughtReports reports;
        Probe sound(path);
        std::string refusal;
        try {
            sound.Load();
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        sound.Release();
        EXPECT_NE(refusal.find(path + " could not be read after frame 0: "), std::string::npos)
            << refusal;
        EXPECT_EQ(reports.Messages, std::vector<std::string>{}) << "told once, as the refusal";
    }
    TPellmarFromFile::OneBufferLimit = limit;
}

INSTANTIATE_TEST_SUITE_P(
    PellmarReadFault, PellmarReadFault,
    testing::Values(
        Format{"Wave", "sound.wav", {"-c:a", "pcm_s16le"}},
        Format{"Flac", "sound.flac", {"-c:a", "flac"}},
        Format{"AlacInM4a", "sound.m4a", {"-c:a", "alac", "-movflags", "+faststart"}},
        // FFmpeg reads 64 KiB at a time and two seconds of packets while it opens a file.
        Format{"AacInM4a",
               "sound.m4a",
               {"-c:a", "aac", "-b:a", "320k", "-movflags", "+faststart"},
               1e-4,
               0.9},
        Format{"WavPack", "sound.wv", {"-c:a", "wavpack"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
