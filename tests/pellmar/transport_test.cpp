// What the real library plays of a sound that is paused, stopped and sent to a frame, in one
// buffer and streamed: a file whose every sample tells its own frame, so that what the loopback
// device renders shows where the sound is, to the sample, and what the sound object says of its
// place is held against it.
#include "loopback_output.h"
#include "sound_probe.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using pellmar_test::DirectChannels;
using pellmar_test::LoopbackOutput;
using pellmar_test::Probe;

constexpr int Rate = 44100;
// Four seconds: six buffers of a quarter of a second each leave most of it to the refills.
constexpr int Frames = 4 * Rate;
// The counting sample wraps before a 16-bit sample would.
constexpr int Wrap = 30000;

// Mono 16-bit samples, each the number of its frame (modulo Wrap).
wave::Bytes CountingFile() {
    wave::Bytes samples;
    for (int i = 0; i < Frames; ++i) {
        wave::PutLE16(samples, static_cast<std::uint16_t>(i % Wrap));
    }
    return wave::Builder(1, 16, Rate).Data(samples).Build();
}

// The frame that a rendered sample tells, modulo Wrap; -1 for silence.
long Told(float aSample) {
    const long value = std::lround(aSample * 32768.0f);
    return value == 0 ? -1 : value;
}

struct Way {
    const char* name;
    bool streamed;
};

void PrintTo(const Way& w, std::ostream* out) {
    *out << w.name;
}

class PellmarTransport : public testing::TestWithParam<Way> {
protected:
    PellmarTransport()
        : fLimit(TPellmarFromFile::OneBufferLimit), fPath(fDir.Write("count.wav", CountingFile())) {
        TPellmarFromFile::OneBufferLimit = GetParam().streamed ? 0 : 16 << 20;
        fSound.Load();
        EXPECT_EQ(fSound.Streaming() != nullptr, GetParam().streamed);
        openal::alSourcei(fSound.Source(), DirectChannels, AL_TRUE);
    }
    ~PellmarTransport() override {
        fSound.Release();
        TPellmarFromFile::OneBufferLimit = fLimit;
    }

    // Renders aFrames as the program would play them: the streamed sound's steps a tenth of a
    // second apart, as its timer makes them.
    std::vector<float> Render(std::size_t aFrames) {
        std::vector<float> played;
        while (played.size() < aFrames) {
            const std::size_t step = std::min<std::size_t>(aFrames - played.size(), Rate / 10);
            const std::vector<float> part = fOutput.Render(step);
            played.insert(played.end(), part.begin(), part.end());
            if (fSound.Streaming() != nullptr && fSound.Streaming()->IsStreaming()) {
                fSound.Streaming()->Update(nullptr);
            }
        }
        return played;
    }

    // Where the rendered samples part from the file's own from aFrame on: empty where they agree.
    static std::string FromFrame(const std::vector<float>& aPlayed, long aFrame) {
        for (std::size_t i = 0; i < aPlayed.size(); ++i) {
            const long want = (aFrame + static_cast<long>(i)) % Wrap;
            if (Told(aPlayed[i]) != (want == 0 ? -1 : want)) {
                return "sample " + std::to_string(i) + " tells frame " +
                       std::to_string(Told(aPlayed[i])) + " where frame " +
                       std::to_string(aFrame + static_cast<long>(i)) + " was due";
            }
        }
        return {};
    }

    const std::size_t fLimit;
    support::TempDir fDir;
    const std::string fPath;
    LoopbackOutput fOutput{1, Rate};
    Probe fSound{fPath};
};

TEST_P(PellmarTransport, APauseHoldsThePlaceAndPlayGoesOnFromIt) {
    EXPECT_EQ(fSound.State(), TPellmar::TState::Stopped);
    EXPECT_EQ(fSound.Position(), 0);
    fSound.Play();
    EXPECT_EQ(FromFrame(Render(70000), 0), "");
    // Past several refills, the place is what the library has played.
    EXPECT_EQ(fSound.Position(), 70000);
    fSound.Pause();
    EXPECT_EQ(fSound.State(), TPellmar::TState::Paused);
    const std::vector<float> held = Render(Rate / 2);
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(fSound.Position(), 70000);
    fSound.Play();
    EXPECT_EQ(fSound.State(), TPellmar::TState::Playing);
    EXPECT_EQ(FromFrame(Render(30000), 70000), "");
    EXPECT_EQ(fSound.Position(), 100000);
}

TEST_P(PellmarTransport, AJumpLandsOnItsFrameWhetherPlayingPausedOrStopped) {
    fSound.Play();
    Render(10000);
    // Forward and back while it plays: on from the frame at once.
    for (const long to : {123457L, 5003L, 170000L}) {
        SCOPED_TRACE("playing, to " + std::to_string(to));
        ASSERT_TRUE(fSound.JumpTo(to));
        EXPECT_EQ(fSound.Position(), to);
        EXPECT_EQ(FromFrame(Render(4410), to), "");
    }
    // Paused: it stays paused there, and goes on from there.
    fSound.Pause();
    ASSERT_TRUE(fSound.JumpTo(88201));
    EXPECT_EQ(fSound.State(), TPellmar::TState::Paused);
    EXPECT_EQ(fSound.Position(), 88201);
    fSound.Play();
    EXPECT_EQ(FromFrame(Render(20000), 88201), "");

    // Stopped: held there, paused, for the next Play.
    fSound.Stop();
    EXPECT_EQ(fSound.Position(), 0);
    ASSERT_TRUE(fSound.JumpTo(44100));
    EXPECT_EQ(fSound.State(), TPellmar::TState::Paused);
    EXPECT_EQ(fSound.Position(), 44100);
    fSound.Play();
    const std::vector<float> played = Render(20000);
    // A source of one buffer started at a frame other than its first fades in over the library's
    // first mix of it, against a click; its place is exact from the first sample all the same.
    const std::size_t fade = GetParam().streamed ? 0 : Rate / 10;
    EXPECT_EQ(FromFrame({played.begin() + static_cast<long>(fade), played.end()},
                        44100 + static_cast<long>(fade)),
              "");
    EXPECT_EQ(fSound.Position(), 64100);
}

TEST_P(PellmarTransport, StopAndTheSoundsEndGoBackToTheStart) {
    fSound.Play();
    Render(Rate);
    fSound.Stop();
    EXPECT_EQ(fSound.State(), TPellmar::TState::Stopped);
    EXPECT_EQ(fSound.Position(), 0);
    fSound.Play();
    EXPECT_EQ(FromFrame(Render(Rate / 2), 0), "");

    // A jump to the last frames plays them out, and the sound ends by itself.
    ASSERT_TRUE(fSound.JumpTo(Frames - 1000));
    EXPECT_EQ(FromFrame(Render(1000), Frames - 1000), "");
    Render(Rate / 2);
    EXPECT_EQ(fSound.State(), TPellmar::TState::Stopped);
    EXPECT_EQ(fSound.Position(), 0);
    EXPECT_EQ(fSound.Length(), Frames);

    // Past the end: it ends as at its own end, and plays from the start on the next press.
    fSound.Play();
    Render(100);
    EXPECT_FALSE(fSound.JumpTo(Frames + 5));
    EXPECT_EQ(fSound.State(), TPellmar::TState::Stopped);
    fSound.Play();
    EXPECT_EQ(FromFrame(Render(1000), 0), "");
}

INSTANTIATE_TEST_SUITE_P(PellmarTransport, PellmarTransport,
                         testing::Values(Way{"OneBuffer", false}, Way{"Streamed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
