// What the real library plays of each codec and container that pellmar reads beyond the wave
// family, heard against another program's decoding of the same file (the rows and their files are
// in codec_rows.h); the library renders into memory through its loopback device, each channel of
// the buffer straight to the output channel of the same place.
#include "codec_rows.h"
#include "loopback_output.h"
#include "sound_probe.h"
#include "toolkit/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

using pellmar_test::BufferValue;
using pellmar_test::DirectChannels;
using pellmar_test::LoopbackOutput;
using pellmar_test::Probe;
using pellmar_test::RunProgram;
using pellmar_test::StreamEveryFile;

using namespace codec_rows;

class PellmarCodec : public testing::TestWithParam<Codec> {
protected:
    // Writes the source and the file, and gives the played file's path.
    std::string Make(const Codec& c, double seconds) {
        return MakeFile(fFolder, c, seconds, c.oracle == Oracle::ToneOnly);
    }

    // The played frames against the ffmpeg program's full reading of the file: as many, and in
    // the same place (judged by the closest match of a stretch from frame aFrom on).
    void ExpectAsTheFullReading(const std::vector<float>& aPlayed, long aFrames,
                                std::size_t aFrom) {
        const Codec& c = GetParam();
        RunProgram(fFolder.Resolve(FullReadingOf(c)));
        ExpectWritten(fFolder.Path("oracle-full.wav"), fFolder.Resolve(FullReadingOf(c)));
        const std::vector<float> full = Samples(fFolder.Path("oracle-full.wav"), c.channels);
        const auto fullFrames = static_cast<long>(full.size() / c.channels);
        const long lag = Lag(full, aPlayed, c.channels, aFrom, 4096);
        std::cout << "[ measured ] " << c.name << ": " << aFrames << " frames played, "
                  << fullFrames << " in the full reading, offset " << lag << "\n";
        EXPECT_EQ(aFrames, fullFrames) << "as long as the ffmpeg program's full reading";
        EXPECT_EQ(lag, 0) << "in the place of the ffmpeg program's full reading";
    }

    Folder fFolder;
};

// The frames that a buffer holds.
long BufferFrames(ALuint buffer) {
    return BufferValue(buffer, AL_SIZE) /
           (BufferValue(buffer, AL_CHANNELS) * BufferValue(buffer, AL_BITS) / 8);
}

TEST_P(PellmarCodec, PlaysAsAnotherDecoderHearsIt) {
    const Codec& c = GetParam();
    const std::string path = Make(c, c.seconds);
    const std::vector<float> source = Samples(fFolder.Path("source.wav"));
    const auto sourceFrames = static_cast<long>(source.size() / c.channels);

    LoopbackOutput output(c.channels, c.rate);
    Probe sound(path);
    sound.Load();
    ASSERT_EQ(sound.Streaming(), nullptr) << "a short file goes into one buffer";
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_CHANNELS), c.channels);
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_FREQUENCY), c.rate);
    const long frames = BufferFrames(sound.Buffer());
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    sound.Play();
    const std::vector<float> played = output.Render(static_cast<std::size_t>(frames + c.rate / 4));
    sound.Release();

    // Nothing plays after the buffer's last frame: it does not loop.
    const auto loud = std::find_if(played.begin() + frames * c.channels, played.end(),
                                   [](float v) { return v != 0.0f; });
    EXPECT_EQ(loud, played.end()) << "sound at frame " << (loud - played.begin()) / c.channels;

    // In time with the original, and as long as it where the file says how long that is.
    const long extra = frames - sourceFrames;
    const std::size_t middle = static_cast<std::size_t>(c.rate) / 3;
    const long playedLag =
        c.oracle == Oracle::ToneOnly ? 0 : Lag(source, played, c.channels, middle, 4096);
    std::cout << "[ measured ] " << c.name << ": " << frames << " frames for " << sourceFrames
              << " (" << (extra >= 0 ? "+" : "") << extra << "), offset " << playedLag << "\n";
    if (c.extraFrames) {
        EXPECT_EQ(extra, *c.extraFrames) << frames << " frames played of " << sourceFrames;
        EXPECT_EQ(playedLag, 0) << "the encoder's delay is left in";
    } else {
        // A few of the codec's frames of delay and padding at most.
        EXPECT_GE(extra, c.fewestExtra);
        EXPECT_LE(extra, 4096);
    }

    if (c.oracle == Oracle::ToneOnly) {
        // Each tenth of a second from the end of the fade in to the start of the fade out.
        const std::size_t step = static_cast<std::size_t>(c.rate) / 10;
        for (int ch = 0; ch < c.channels; ++ch) {
            const double hertz = 200 + 150 * ch + 240;
            for (std::size_t first = static_cast<std::size_t>(extra) + step / 2;
                 first + step < static_cast<std::size_t>(sourceFrames); first += step) {
                SCOPED_TRACE("channel " + std::to_string(ch) + ", frame " + std::to_string(first));
                EXPECT_NEAR(Pitch(played, c.channels, ch, first, step, c.rate), hertz,
                            hertz * 0.02);
                EXPECT_NEAR(Level(played, c.channels, ch, first, step),
                            Level(source, c.channels, ch, first - extra, step), 0.02);
            }
        }
        return;
    }

    if (c.oracle == Oracle::Reading || c.asFullReading) {
        ExpectAsTheFullReading(played, frames, middle);
    }
    std::vector<float> oracle = source;
    long oracleLag = 0;
    if (c.oracle == Oracle::Reading) {
        oracle = Samples(fFolder.Path("oracle-full.wav"), c.channels);
        oracleLag = Lag(source, oracle, c.channels, middle, 4096);
    } else if (c.oracle == Oracle::Decoder || c.oracle == Oracle::Lossless) {
        RunProgram(fFolder.Resolve(c.decode));
        ExpectWritten(fFolder.Path("oracle.wav"), fFolder.Resolve(c.decode));
        oracle = Samples(fFolder.Path("oracle.wav"), c.channels);
        oracleLag = Lag(source, oracle, c.channels, middle, 4096);
    }
    if (c.oracle == Oracle::Lossless) {
        // The other decoder gives back what was written, so that the two decoders could not agree
        // on a wrong file.
        const auto differs =
            std::mismatch(source.begin(), source.end(), oracle.begin(), oracle.end());
        EXPECT_TRUE(differs.first == source.end() && differs.second == oracle.end())
            << "the other decoder's " << oracle.size() / c.channels << " frames differ from the "
            << sourceFrames << " written at frame "
            << (differs.first - source.begin()) / c.channels;
    }
    // Sample for sample, over the original's length, the other decoder's own delay set aside.
    double worst = 0;
    long worstAt = 0;
    long compared = 0;
    for (long i = 0; i < sourceFrames; ++i) {
        const long p = i + playedLag, o = i + oracleLag;
        if (p < 0 || o < 0 || p >= frames || o * c.channels >= static_cast<long>(oracle.size())) {
            continue;
        }
        ++compared;
        for (int ch = 0; ch < c.channels; ++ch) {
            const double error =
                std::abs(double{played[p * c.channels + ch]} - double{oracle[o * c.channels + ch]});
            if (error > worst) {
                worst = error;
                worstAt = i * c.channels + ch;
            }
        }
    }
    std::cout << "[ measured ] " << c.name << ": the other decoder's offset " << oracleLag
              << ", largest difference " << worst << " over " << compared << " frames\n";
    EXPECT_GE(compared, sourceFrames - 4096);
    EXPECT_LE(worst,
              c.oracle == Oracle::Decoder || c.oracle == Oracle::Reading ? c.tolerance : 1e-6)
        << "frame " << worstAt / c.channels << ", channel " << worstAt % c.channels;
}

// The same file streamed through the queue, a chunk a quarter of a second: what plays is what one
// buffer holds, every chunk decoded from where the last one ended and after the rewinds.
TEST_P(PellmarCodec, StreamsWhatOneBufferHolds) {
    const Codec& c = GetParam();
    const std::string path = Make(c, c.seconds);
    LoopbackOutput output(c.channels, c.rate);

    Probe whole(path);
    whole.Load();
    const long frames = BufferFrames(whole.Buffer());
    openal::alSourcei(whole.Source(), DirectChannels, AL_TRUE);
    whole.Play();
    const std::vector<float> expected = output.Render(static_cast<std::size_t>(frames));
    whole.Release();

    const StreamEveryFile streamed;
    Probe sound(path);
    sound.Load();
    ASSERT_NE(sound.Streaming(), nullptr);
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    sound.Play();
    std::vector<float> played;
    const auto tick = static_cast<std::size_t>(c.rate / 10);
    while (played.size() < expected.size() + tick * 5 * c.channels) {
        const std::vector<float> part = output.Render(tick);
        played.insert(played.end(), part.begin(), part.end());
        if (sound.Streaming()->IsStreaming()) {
            sound.Streaming()->Update(nullptr);
        }
    }
    EXPECT_FALSE(sound.IsPlaying());
    sound.Release();
    const auto differs = std::mismatch(expected.begin(), expected.end(), played.begin());
    EXPECT_EQ(differs.first, expected.end())
        << "frame " << (differs.first - expected.begin()) / c.channels << " of " << frames;
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<long>(expected.size()), played.end(),
                            [](float v) { return v == 0.0f; }))
        << "sound after the last frame";
}

INSTANTIATE_TEST_SUITE_P(PellmarCodec, PellmarCodec, testing::ValuesIn(Codecs()),
                         [](const auto& info) { return info.param.name; });

// A file whose header counts more frames than its data holds, the file itself unchanged: a FLAC
// file cut at three fifths of its bytes, an Ogg Vorbis file cut in its last page. What plays, in
// one buffer and streamed (the cut past what the queue first holds), is every frame that another
// decoder reads of it; the decoder's stop is told once, with the last frame that played, and
// never as a file that changed while it played.
struct CutShort {
    std::string name;
    Command make; // writes "@sound.FORMAT" from "@source.wav", four seconds of it
    // The other decoder's command, which writes "@oracle.wav" from the cut file, through the
    // damage.
    Command decode;
    double tolerance;
};

void PrintTo(const CutShort& c, std::ostream* out) {
    *out << c.name;
}

class PellmarCutShort : public testing::TestWithParam<CutShort> {
protected:
    static constexpr int Rate = 44100;

    ~PellmarCutShort() override { TPellmarFromFile::OneBufferLimit = fLimit; }

    const std::size_t fLimit = TPellmarFromFile::OneBufferLimit;
    Folder fFolder;
};

TEST_P(PellmarCutShort, PlaysEveryFrameThatDecodesAndTellsTheStopOnce) {
    const CutShort& c = GetParam();
    RunProgram(fFolder.Resolve({"sox", "-D", "-n", "-r", std::to_string(Rate), "-c", "2", "-b",
                                "16", "@source.wav", "synth", "4", "sine", "200-1600", "sine",
                                "350-2800", "gain", "-6"}));
    RunProgram(fFolder.Resolve(c.make));
    const auto sound = std::find_if(c.make.begin(), c.make.end(), [](const std::string& word) {
        return word.rfind("@sound.", 0) == 0;
    });
    const std::string path = fFolder.Resolve({*sound})[0];
    // Cut where a page or frame of sound is under way: three fifths of the bytes, or half way
    // into the last page of an Ogg file.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t lastPage = bytes.rfind("OggS");
    const std::size_t cut = lastPage != std::string::npos && lastPage > 0
                                ? (lastPage + bytes.size()) / 2
                                : bytes.size() * 3 / 5;
    std::filesystem::resize_file(path, cut);

    fFolder.SetSound(path);
    RunProgram(fFolder.Resolve(c.decode));
    const std::vector<float> oracle = Samples(fFolder.Path("oracle.wav"));
    const std::size_t oracleFrames = oracle.size() / 2;
    ASSERT_GT(oracleFrames, static_cast<std::size_t>(Rate));

    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in one buffer");
        // Four seconds in one buffer, or streamed with the cut past what the queue first holds.
        TPellmarFromFile::OneBufferLimit = streamed ? 0 : 4 << 20;
        LoopbackOutput output(2, Rate);
        pellmar_test::CaughtReports reports;
        Probe player(path);
        ASSERT_NO_THROW(player.Load());
        // An Ogg file without its last page announces no length, and streams whatever the limit.
        if (c.name != "OggVorbis") {
            EXPECT_EQ(player.Streaming() != nullptr, streamed);
        }
        openal::alSourcei(player.Source(), DirectChannels, AL_TRUE);
        // The second press meets the damage again, told already.
        const std::vector<float> first = pellmar_test::PlayThrough(player, output, Rate, 6 * Rate);
        const std::size_t toldAfterFirst = reports.Messages.size();
        const std::vector<float> second = pellmar_test::PlayThrough(player, output, Rate, 6 * Rate);
        player.Release();

        ASSERT_LE(reports.Messages.size(), 1u) << reports.Messages.back();
        EXPECT_EQ(toldAfterFirst, reports.Messages.size());
        // A decoder that stops at the cut without a word ends the sound there as at its end.
        const std::string report = reports.Messages.empty() ? "" : reports.Messages[0];
        const long named = report.empty() ? -1 : pellmar_test::FrameNamed(report);
        const std::size_t frames = named < 0 ? oracleFrames : static_cast<std::size_t>(named);
        std::cout << "[ measured ] " << c.name << (streamed ? ", streamed: " : ", one buffer: ")
                  << frames << " frames played of the other decoder's " << oracleFrames
                  << (report.empty() ? "" : ", reported: " + report) << "\n";
        if (!report.empty()) {
            EXPECT_NE(report.find("could not be read after frame"), std::string::npos) << report;
            EXPECT_NE(report.find(path), std::string::npos) << report;
        }
        EXPECT_EQ(report.find("made shorter"), std::string::npos) << report;
        // Every frame that the other decoder gets out of the cut file, the cut one aside.
        EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(oracleFrames), 4608);
        EXPECT_EQ(pellmar_test::PlayedOnlyTheFirst(first, oracle, frames, 2, c.tolerance), "");
        EXPECT_EQ(pellmar_test::PlayedOnlyTheFirst(second, oracle, frames, 2, c.tolerance), "")
            << "the second press";
    }
}

INSTANTIATE_TEST_SUITE_P(
    PellmarCutShort, PellmarCutShort,
    testing::Values(CutShort{"Flac",
                             {"flac", "-s", "-f", "-o", "@sound.flac", "@source.wav"},
                             {"flac", "-d", "-s", "-F", "-f", "-o", "@oracle.wav", "@sound"},
                             1e-6},
                    CutShort{"OggVorbis",
                             {"oggenc", "-Q", "-o", "@sound.ogg", "@source.wav"},
                             {"oggdec", "-Q", "-o", "@oracle.wav", "@sound"},
                             2e-3}),
    [](const auto& info) { return info.param.name; });

} // namespace
