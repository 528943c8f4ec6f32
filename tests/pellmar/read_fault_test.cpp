// A disk that fails partway through a file: the test program's own pread, which the decoders' byte
// source calls, fails with EIO from a chosen offset on while it is armed. Whichever decoder reads
// the file, the sound ends with a report that gives the system's reason, never silently and never
// as a file that is no sound file or that changed.
#include "loopback_output.h"
#include "sound_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <iostream>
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

using pellmar_test::DirectChannels;
using pellmar_test::LoopbackOutput;
using pellmar_test::Probe;
using pellmar_test::RunProgram;
using pellmar_test::StreamEveryFile;

struct Format {
    std::string name;
    std::string file;                 // its extension tells ffmpeg the container
    std::vector<std::string> options; // ffmpeg's options for it
};

void PrintTo(const Format& f, std::ostream* out) {
    *out << f.name;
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
        fFailAt = static_cast<off_t>(std::filesystem::file_size(fPath) * 3 / 5);
    }
    ~PellmarReadFault() override {
        FailFrom = -1;
        TPellmarFromFile::OneBufferLimit = fLimit;
    }

    const std::size_t fLimit = TPellmarFromFile::OneBufferLimit;
    support::TempDir fDir;
    std::string fPath;
    off_t fFailAt = 0;
};

void ExpectTheSystemsReason(const std::string& report) {
    EXPECT_NE(report.find("Input/output error"), std::string::npos) << report;
    EXPECT_EQ(report.find("made shorter"), std::string::npos) << report;
    EXPECT_EQ(report.find("no sound format"), std::string::npos) << report;
}

TEST_P(PellmarReadFault, AStreamedFileEndsWithTheReadsReport) {
    LoopbackOutput output(2, Rate);
    const StreamEveryFile streamed;
    Probe sound(fPath);
    sound.Load();
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    FailFrom = fFailAt;
    Failures = 0;
    sound.Play();
    std::string report;
    for (int tick = 0; tick < 60 && report.empty(); ++tick) {
        output.Render(Rate / 10);
        try {
            if (sound.Streaming()->IsStreaming()) {
                sound.Streaming()->Update(nullptr);
            }
        } catch (const std::exception& e) {
            report = e.what();
        }
    }
    EXPECT_GT(Failures.load(), 0) << "the read never came to the failing part";
    ASSERT_FALSE(report.empty()) << "the sound ended without a word";
    std::cout << "[ reported ] " << report << "\n";
    ExpectTheSystemsReason(report);
    EXPECT_NE(report.find("could not be read after frame"), std::string::npos) << report;
    EXPECT_FALSE(sound.IsPlaying());
    // The disk is back: the next press plays again from the first frame.
    FailFrom = -1;
    sound.Play();
    output.Render(Rate / 10);
    EXPECT_TRUE(sound.IsPlaying());
    sound.Release();
}

TEST_P(PellmarReadFault, AFileInOneBufferIsRefusedWithTheReadsReport) {
    LoopbackOutput output(2, Rate);
    // Four seconds decoded to floating point go into one buffer too.
    TPellmarFromFile::OneBufferLimit = 4 << 20;
    Probe sound(fPath);
    FailFrom = fFailAt;
    std::string report;
    try {
        sound.Load();
    } catch (const std::exception& e) {
        report = e.what();
    }
    FailFrom = -1;
    sound.Release();
    ASSERT_FALSE(report.empty()) << "a file that could not be read whole loaded";
    ExpectTheSystemsReason(report);
}

INSTANTIATE_TEST_SUITE_P(
    PellmarReadFault, PellmarReadFault,
    testing::Values(Format{"Wave", "sound.wav", {"-c:a", "pcm_s16le"}},
                    Format{"Flac", "sound.flac", {"-c:a", "flac"}},
                    Format{"AlacInM4a", "sound.m4a", {"-c:a", "alac", "-movflags", "+faststart"}},
                    Format{"AacInM4a", "sound.m4a", {"-c:a", "aac", "-movflags", "+faststart"}},
                    Format{"WavPack", "sound.wv", {"-c:a", "wavpack"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
