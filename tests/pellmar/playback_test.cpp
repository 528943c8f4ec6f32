// What the real library plays of each encoding and speaker layout that pellmar loads, set against
// an independent decoding of the same file. Files are written and decoded by sox; the library
// renders into memory through its loopback device, at the file's rate and with the file's
// channels, each channel of the buffer straight to the output channel of the same place.
#include "sound_probe.h"
#include "test_files.h"
#include "toolkit/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using pellmar_test::BufferValue;
using pellmar_test::Probe;
using support::TempDir;

// Runs a program and gives what it wrote to its standard output; raises when it fails.
std::string RunProgram(const std::vector<std::string>& command) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        throw std::runtime_error("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string out;
    char chunk[65536];
    for (ssize_t n; spawned == 0 && (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& word : command) {
            line += word + " ";
        }
        throw std::runtime_error(line + "failed" +
                                 (spawned != 0 ? " to start: is sox installed? (./scripts/test "
                                                 "installs it)"
                                               : ""));
    }
    return out;
}

// The loopback device's names, from its extension.
constexpr ALCint FormatChannels = 0x1990, FormatType = 0x1991, FloatSamples = 0x1406;
constexpr ALCint ChannelLayouts[] = {0, 0x1500, 0x1501, 0, 0x1503, 0, 0x1504, 0x1505, 0x1506};
constexpr ALenum DirectChannels = 0x1033;

using LoopbackOpen = ALCdevice*(ALC_APIENTRY*)(const ALCchar*);
using RenderSamples = void(ALC_APIENTRY*)(ALCdevice*, ALCvoid*, ALCsizei);

// The real library with a loopback device of the given channels and rate made current.
class LoopbackOutput {
public:
    LoopbackOutput(int channels, int rate) : fChannels(channels) {
        if (!openal::LoadOpenALLibrary(openal::LibraryFileName)) {
            throw std::runtime_error("the audio library did not load");
        }
        const auto open = reinterpret_cast<LoopbackOpen>(
            openal::alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        fRender = reinterpret_cast<RenderSamples>(
            openal::alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (open == nullptr || fRender == nullptr) {
            throw std::runtime_error("the audio library has no loopback device");
        }
        fDevice = open(nullptr);
        const ALCint attributes[] = {FormatChannels,
                                     ChannelLayouts[channels],
                                     FormatType,
                                     FloatSamples,
                                     ALC_FREQUENCY,
                                     rate,
                                     0};
        ALCcontext* context = openal::alcCreateContext(fDevice, attributes);
        if (fDevice == nullptr || context == nullptr) {
            throw std::runtime_error("no loopback context for " + std::to_string(channels) +
                                     " channels at " + std::to_string(rate) + " Hz");
        }
        openal::alcMakeContextCurrent(context);
    }
    ~LoopbackOutput() { openal::CloseCurrentContext(); }
    LoopbackOutput(const LoopbackOutput&) = delete;
    LoopbackOutput& operator=(const LoopbackOutput&) = delete;

    std::vector<float> Render(std::size_t frames) {
        std::vector<float> samples(frames * fChannels);
        fRender(fDevice, samples.data(), static_cast<ALCsizei>(frames));
        return samples;
    }

private:
    int fChannels;
    ALCdevice* fDevice = nullptr;
    RenderSamples fRender = nullptr;
};

struct Case {
    std::string name;
    std::vector<std::string> encoding; // sox's output options for the file
    int channels;
    int rate;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// How far a rendered sample may lie from sox's decoding: nothing but the last bit of a float.
constexpr double Tolerance = 1e-6;

std::vector<Case> Cases() {
    const std::vector<std::string> s16 = {"-e", "signed", "-b", "16"};
    return {
        {"Pcm8Mono", {"-e", "unsigned", "-b", "8"}, 1, 22050},
        {"Pcm16Stereo", s16, 2, 44100},
        {"Pcm24Stereo", {"-e", "signed", "-b", "24"}, 2, 48000},
        {"Pcm32Mono", {"-e", "signed", "-b", "32"}, 1, 44100},
        {"Float32Stereo", {"-e", "floating-point", "-b", "32"}, 2, 44100},
        {"Float64Stereo", {"-e", "floating-point", "-b", "64"}, 2, 44100},
        {"MuLawMono", {"-e", "u-law"}, 1, 8000},
        {"MuLawStereo", {"-e", "u-law"}, 2, 44100},
        {"ALawMono", {"-e", "a-law"}, 1, 8000},
        {"ALawStereo", {"-e", "a-law"}, 2, 44100},
        {"ImaAdpcmMono", {"-e", "ima-adpcm"}, 1, 22050},
        {"ImaAdpcmStereo", {"-e", "ima-adpcm"}, 2, 44100},
        {"MsAdpcmMono", {"-e", "ms-adpcm"}, 1, 22050},
        {"MsAdpcmStereo", {"-e", "ms-adpcm"}, 2, 44100},
        {"Pcm16Quad", s16, 4, 44100},
        {"Pcm16X51", s16, 6, 44100},
        {"Pcm16X61", s16, 7, 44100},
        {"Pcm16X71", s16, 8, 44100},
        {"Pcm8X51", {"-e", "unsigned", "-b", "8"}, 6, 44100},
        {"Float32X51", {"-e", "floating-point", "-b", "32"}, 6, 48000},
        {"Pcm24X71", {"-e", "signed", "-b", "24"}, 8, 48000},
        {"MuLawX51", {"-e", "u-law"}, 6, 44100},
        {"ImaAdpcmX51", {"-e", "ima-adpcm"}, 6, 44100},
    };
}

class PellmarPlayback : public testing::TestWithParam<Case> {
protected:
    support::TempDir fDir;
};

// A tone of its own on each channel, a little below full scale, and a fade, so that a channel
// out of place, a sample out of place or a wrong scale shows.
std::vector<std::string> Signal(int channels) {
    std::vector<std::string> words = {"synth", "0.25"};
    for (int c = 0; c < channels; ++c) {
        words.insert(words.end(), {"sine", std::to_string(220 + 97 * c)});
    }
    words.insert(words.end(), {"fade", "0", "0.25", "0.2", "gain", "-1"});
    return words;
}

TEST_P(PellmarPlayback, PlaysTheSamplesThatAnotherDecoderReads) {
    const Case& c = GetParam();
    const std::string path = (fDir.Path() / "sound.wav").string();
    std::vector<std::string> make = {
        "sox", "-D", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels)};
    make.insert(make.end(), c.encoding.begin(), c.encoding.end());
    make.push_back(path);
    const std::vector<std::string> signal = Signal(c.channels);
    make.insert(make.end(), signal.begin(), signal.end());
    RunProgram(make);
    const std::string decoded = RunProgram({"sox", "-D", path, "-t", "f32", "-"});
    std::vector<float> expected(decoded.size() / sizeof(float));
    std::memcpy(expected.data(), decoded.data(), expected.size() * sizeof(float));
    const std::size_t frames = expected.size() / c.channels;
    ASSERT_GT(frames, 1000u);

    LoopbackOutput output(c.channels, c.rate);
    Probe sound(path);
    sound.Load();
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_CHANNELS), c.channels);
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_FREQUENCY), c.rate);
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    sound.Play();
    const std::vector<float> played = output.Render(frames + 64);
    sound.Release();

    std::size_t worst = 0;
    double worstError = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double error = std::abs(double{played[i]} - double{expected[i]});
        if (error > worstError) {
            worst = i;
            worstError = error;
        }
    }
    EXPECT_LE(worstError, Tolerance)
        << "frame " << worst / c.channels << ", channel " << worst % c.channels << ": played "
        << played[worst] << ", decoded " << expected[worst];
    // Nothing plays after the sound: it does not loop.
    const auto tail = std::vector<float>(
        played.begin() + static_cast<long>(expected.size()) + 16 * c.channels, played.end());
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](float v) { return v == 0.0f; }));
}

INSTANTIATE_TEST_SUITE_P(PellmarPlayback, PellmarPlayback, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
