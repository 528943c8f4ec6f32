// What the real library plays of each encoding and speaker layout that pellmar loads, set against
// an independent decoding of the same file. Files are written and decoded by sox; the library
// renders into memory through its loopback device, at the file's rate and with the file's
// channels, each channel of the buffer straight to the output channel of the same place.
#include "encoding_rows.h"
#include "loopback_output.h"
#include "sound_probe.h"
#include "test_files.h"
#include "toolkit/exception.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using pellmar_test::BufferValue;
using pellmar_test::DirectChannels;
using pellmar_test::LoopbackOutput;
using pellmar_test::Probe;
using pellmar_test::RunProgram;
using pellmar_test::StreamEveryFile;
using support::TempDir;

using namespace encoding_rows;

// How far a rendered sample may lie from sox's decoding: nothing but the last bit of a float.
constexpr double Tolerance = 1e-6;

// Checks that played holds expected from its first sample to the last bit of a float, and is
// silent after it.
void ExpectPlays(const std::vector<float>& played, const std::vector<float>& expected,
                 int channels) {
    ASSERT_GE(played.size(), expected.size());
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
        << "frame " << worst / channels << ", channel " << worst % channels << ": played "
        << played[worst] << ", decoded " << expected[worst];
    // Nothing plays after the sound: it does not loop.
    const std::size_t end = std::min(expected.size() + 16 * channels, played.size());
    const auto loud = std::find_if(played.begin() + static_cast<long>(end), played.end(),
                                   [](float v) { return v != 0.0f; });
    EXPECT_EQ(loud, played.end()) << "sound at frame " << (loud - played.begin()) / channels
                                  << " after the " << expected.size() / channels << " expected";
}

// Renders frames of output while the stream's queue is kept going: a step of the stream after
// each tenth of a second while it streams, as its timer makes them.
std::vector<float> RenderStreaming(LoopbackOutput& output, Probe& sound, std::size_t frames,
                                   int rate) {
    const auto tick = static_cast<std::size_t>(rate / 10);
    std::vector<float> played;
    while (played.size() < frames * static_cast<std::size_t>(output.Channels())) {
        const std::vector<float> part = output.Render(tick);
        played.insert(played.end(), part.begin(), part.end());
        if (sound.Streaming()->IsStreaming()) {
            sound.Streaming()->Update(nullptr);
        }
    }
    return played;
}

class PellmarPlayback : public testing::TestWithParam<Case> {
protected:
    support::TempDir fDir;
};

TEST_P(PellmarPlayback, PlaysTheSamplesThatAnotherDecoderReads) {
    const Case& c = GetParam();
    const Written file = Write(c, fDir.Path(), 0.25);
    const std::size_t frames = file.decoded.size() / c.channels;
    ASSERT_GT(frames, 1000u);

    LoopbackOutput output(c.channels, c.rate);
    Probe sound(file.path);
    sound.Load();
    ASSERT_EQ(sound.Streaming(), nullptr) << "a short file goes into one buffer";
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_CHANNELS), c.channels);
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_FREQUENCY), c.rate);
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    sound.Play();
    const std::vector<float> played = output.Render(frames + 64);
    sound.Release();
    ExpectPlays(played, file.decoded, c.channels);
}

// The same file, two seconds long and streamed: eight chunks through the queue of six, each
// refill decoded from where the last one ended; and all of it again at a press after the end.
TEST_P(PellmarPlayback, StreamsTheSamplesThatAnotherDecoderReads) {
    const Case& c = GetParam();
    const Written file = Write(c, fDir.Path(), 2.0);
    const std::size_t frames = file.decoded.size() / c.channels;

    LoopbackOutput output(c.channels, c.rate);
    const StreamEveryFile streamed;
    Probe sound(file.path);
    sound.Load();
    ASSERT_NE(sound.Streaming(), nullptr);
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    // Played to its end, then pressed again: the rewound decoder gives every sample again.
    for (const char* press : {"the first press", "a press after the end"}) {
        SCOPED_TRACE(press);
        sound.Play();
        const std::vector<float> played =
            RenderStreaming(output, sound, frames + static_cast<std::size_t>(c.rate / 2), c.rate);
        EXPECT_FALSE(sound.IsPlaying());
        ExpectPlays(played, file.decoded, c.channels);
    }
    sound.Release();
}

INSTANTIATE_TEST_SUITE_P(PellmarPlayback, PellmarPlayback, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Eight channels of floating point at 192 kHz: a quarter of a second of them is more than one
// chunk may hold, so each chunk holds fewer frames, and every sample still plays once, in order.
TEST(PellmarStreamingCap, ManyChannelsAtAHighRateStreamEverySample) {
    constexpr int Rate = 192000, Channels = 8;
    const TempDir dir;
    const Written file =
        Write(dir.Path() / "sound.wav", Rate, Channels, {"-e", "floating-point", "-b", "32"}, 1.0);
    LoopbackOutput output(Channels, Rate);
    const StreamEveryFile streamed;
    Probe sound(file.path);
    sound.Load();
    ASSERT_NE(sound.Streaming(), nullptr);
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    sound.Play();
    const std::vector<float> played =
        RenderStreaming(output, sound, file.decoded.size() / Channels + Rate / 2, Rate);
    EXPECT_FALSE(sound.IsPlaying());
    sound.Release();
    ExpectPlays(played, file.decoded, Channels);
}

} // namespace

namespace {

// The queue's moments on a streamed file of three seconds, 16-bit stereo: a press while it plays,
// a source that ran dry, and a press after the end.
class PellmarStreaming : public testing::Test {
protected:
    static constexpr int Rate = 44100;

    PellmarStreaming()
        : fFile(Write(fDir.Path() / "long.wav", Rate, 2, {"-e", "signed", "-b", "16"}, 3.0)) {
        fSound.Load();
        openal::alSourcei(fSound.Source(), DirectChannels, AL_TRUE);
    }
    ~PellmarStreaming() override { fSound.Release(); }

    // The decoded samples from frame first on, count frames of them (to the end: all the rest).
    std::vector<float> Expected(std::size_t first, std::size_t count = SIZE_MAX) const {
        const auto begin = fFile.decoded.begin() + static_cast<long>(2 * first);
        const std::size_t rest = (fFile.decoded.size() - 2 * first) / 2;
        return {begin, begin + static_cast<long>(2 * std::min(count, rest))};
    }

    support::TempDir fDir;
    Written fFile;
    LoopbackOutput fOutput{2, Rate};
    StreamEveryFile fStreamed;
    Probe fSound{fFile.path};
};

TEST_F(PellmarStreaming, APressWhileItPlaysStartsAgainFromTheFirstSample) {
    fSound.Play();
    const std::vector<float> first = RenderStreaming(fOutput, fSound, Rate / 2, Rate);
    ExpectPlays(first, Expected(0, Rate / 2), 2);
    fSound.Play();
    ExpectPlays(RenderStreaming(fOutput, fSound, 4 * Rate, Rate), Expected(0), 2);
}

TEST_F(PellmarStreaming, ASourceThatRanDryGoesOnWithTheNextSamples) {
    fSound.Play();
    // No step for two seconds: the six buffers hold a second and a half.
    constexpr std::size_t queued = 6 * Rate / 4;
    const std::vector<float> dry = fOutput.Render(2 * Rate);
    ExpectPlays(dry, Expected(0, queued), 2);
    fSound.Streaming()->Update(nullptr);
    EXPECT_TRUE(fSound.IsPlaying());
    ExpectPlays(RenderStreaming(fOutput, fSound, 2 * Rate, Rate), Expected(queued), 2);
}

TEST_F(PellmarStreaming, APressAfterTheEndPlaysItAgainAndPauseHoldsItsPlace) {
    fSound.Play();
    RenderStreaming(fOutput, fSound, 4 * Rate, Rate);
    ASSERT_FALSE(fSound.IsPlaying());
    fSound.Play();
    const std::vector<float> half = RenderStreaming(fOutput, fSound, Rate, Rate);
    fSound.Pause();
    EXPECT_FALSE(fSound.IsPlaying());
    const std::vector<float> paused = fOutput.Render(Rate / 2);
    EXPECT_TRUE(std::all_of(paused.begin(), paused.end(), [](float v) { return v == 0.0f; }));
    fSound.Play();
    std::vector<float> played = half;
    const std::vector<float> rest = RenderStreaming(fOutput, fSound, 3 * Rate, Rate);
    played.insert(played.end(), rest.begin(), rest.end());
    ExpectPlays(played, Expected(0), 2);
}

} // namespace

namespace {

// One short file of each other container that the decoder reads, written by the decoder's own
// library from a tone of 440 Hz on the left and 660 Hz on the right, and streamed. A lossless
// file plays every sample as written; a lossy one plays the whole tone, each channel at its pitch
// and level.
struct Container {
    std::string name;
    int format; // the library's major and minor format
    int rate;
    bool lossless;
};

void PrintTo(const Container& c, std::ostream* out) {
    *out << c.name;
}

class PellmarContainer : public testing::TestWithParam<Container> {
protected:
    support::TempDir fDir;
};

// Zero crossings of channel c per second, over frames [first, first + count).
double Pitch(const std::vector<float>& samples, int c, std::size_t first, std::size_t count,
             int rate) {
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + count; ++i) {
        crossings += (samples[2 * i + c] >= 0) != (samples[2 * (i - 1) + c] >= 0);
    }
    return crossings / 2.0 * rate / static_cast<double>(count);
}

double Level(const std::vector<float>& samples, int c, std::size_t first, std::size_t count) {
    double sum = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        sum += double{samples[2 * i + c]} * samples[2 * i + c];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

TEST_P(PellmarContainer, PlaysTheToneItHolds) {
    const Container& c = GetParam();
    const int frames = c.rate; // one second
    std::vector<std::int16_t> tone(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        tone[2 * i] = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440 * i / c.rate));
        tone[2 * i + 1] = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 660 * i / c.rate));
    }
    const std::string path = (fDir.Path() / ("tone." + c.name)).string();
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = 2;
    info.format = c.format;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    // The library's MP3 encoder takes floating point samples only as they are meant.
    std::vector<float> floats(tone.size());
    std::transform(tone.begin(), tone.end(), floats.begin(),
                   [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
    ASSERT_EQ(c.lossless ? sf_writef_short(out, tone.data(), frames)
                         : sf_writef_float(out, floats.data(), frames),
              frames);
    sf_close(out);

    LoopbackOutput output(2, c.rate);
    const StreamEveryFile streamed;
    Probe sound(path);
    sound.Load();
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    sound.Play();
    const std::vector<float> played =
        RenderStreaming(output, sound, static_cast<std::size_t>(frames + c.rate / 2), c.rate);
    sound.Release();
    if (c.lossless) {
        ExpectPlays(played, floats, 2);
        return;
    }
    // The middle half second, clear of an encoder's delay at the start and its end.
    const auto first = static_cast<std::size_t>(c.rate / 4);
    const auto count = static_cast<std::size_t>(c.rate / 2);
    for (const auto& [channel, hertz] : {std::pair{0, 440.0}, {1, 660.0}}) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        EXPECT_NEAR(Pitch(played, channel, first, count, c.rate), hertz, hertz * 0.02);
        EXPECT_NEAR(Level(played, channel, first, count), 16000 / 32768.0 / std::sqrt(2.0), 0.03);
    }
    // Sound to the end of the second, and not much beyond it.
    const auto end = static_cast<std::size_t>(frames);
    EXPECT_GT(Level(played, 0, end - c.rate / 10, c.rate / 20), 0.1);
    EXPECT_LT(Level(played, 0, end + c.rate / 5, c.rate / 10), 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    PellmarContainer, PellmarContainer,
    testing::Values(Container{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, true},
                    Container{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, true},
                    Container{"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 22050, true},
                    Container{"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 48000, true},
                    Container{"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, true},
                    Container{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, false},
                    Container{"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, false},
                    Container{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, false}),
    [](const auto& info) { return info.param.name; });

} // namespace
