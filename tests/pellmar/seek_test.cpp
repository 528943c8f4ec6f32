// Seeks of every decoder, heard against another program's decoding of the same file: after a jump
// to frame t, the frames read are the other decoder's from t, the row's known lag set aside,
// within the row's tolerance, and placed exactly (the error one frame off is far above the error
// at the place). Each row's file is written once, a few seconds long so that a jump crosses many
// packets, and its jumps go forward into the middle, back, into the first packet, a few frames
// before the end, past the end and back to the first frame.
#include "codec_rows.h"
#include "encoding_rows.h"
#include "pellmar/decoders/sound_file.h"
#include "read_all.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace {

using pellmar::TSoundFile;

// Frames read after each jump, and the fewest of them over which a place is judged.
constexpr std::int64_t ReadAfterJump = 4096;
constexpr std::int64_t PlacedOver = 1024;
// A frame off shows as an error this many times the error at the place, at least.
constexpr double OffByOneRatio = 4;
// The largest lag of a decoder against the source: MP3's 1,105 frames without a tag.
constexpr long MostLag = 2048;
// Frames of the sweep that a lag is judged over: enough for one match only.
constexpr std::size_t LagWindow = 1024;

using pellmar_test::ReadAll;

// The other decoder's samples for a file, where our frame f is the other's frame f - Lag, over
// the other's frames [First, Last).
struct THeard {
    std::vector<float> Samples;
    int Channels = 0;
    long Lag = 0;
    long First = 0;
    long Last = 0;
    double Tolerance = 0;
    bool Clipped = false; // the other decoder's samples are 16-bit, held at full scale
};

// The largest and the root-mean-square difference between aRead, our frames from aFrame on, and
// the other decoder's frames aShift later.
struct TError {
    double Largest = 0;
    double Rms = 0;
    long Compared = 0;
};

TError ErrorAt(const THeard& aHeard, const std::vector<float>& aRead, long aFrame, long aShift) {
    TError error;
    double sum = 0;
    const long frames = static_cast<long>(aRead.size()) / aHeard.Channels;
    for (long i = 0; i < frames; ++i) {
        const long other = aFrame + i - aHeard.Lag + aShift;
        if (other < aHeard.First || other >= aHeard.Last) {
            continue;
        }
        for (int c = 0; c < aHeard.Channels; ++c) {
            double ours = aRead[i * aHeard.Channels + c];
            if (aHeard.Clipped) {
                ours = std::clamp(ours, -1.0, 32767.0 / 32768);
            }
            const double d = std::abs(ours - double{aHeard.Samples[other * aHeard.Channels + c]});
            error.Largest = std::max(error.Largest, d);
            sum += d * d;
        }
        ++error.Compared;
    }
    error.Rms = error.Compared > 0 ? std::sqrt(sum / (error.Compared * aHeard.Channels)) : 0;
    return error;
}

// Jumps through aFile, whose reads from the first frame give aFrames frames, and checks each
// landing and the frames read after it against aHeard.
void ExpectJumpsLand(TSoundFile& aFile, std::int64_t aFrames, const THeard& aHeard) {
    const std::int64_t targets[] = {
        aFrames * 11 / 20 + 17, aFrames / 5 + 7, 333, aFrames - 5, aFrames + 1000, 0};
    double worst = 0;
    for (const std::int64_t target : targets) {
        SCOPED_TRACE("a jump to frame " + std::to_string(target) + " of " +
                     std::to_string(aFrames));
        const std::int64_t landed = aFile.Seek(target);
        const std::int64_t expected = std::min(target, aFrames);
        EXPECT_EQ(landed, expected);
        EXPECT_EQ(aFile.Position(), landed);
        EXPECT_EQ(aFile.Damage(), "");
        std::vector<float> read(ReadAfterJump * aHeard.Channels);
        const std::int64_t count = aFile.Read(read.data(), ReadAfterJump);
        EXPECT_EQ(count, std::min(ReadAfterJump, aFrames - expected));
        read.resize(static_cast<std::size_t>(std::max<std::int64_t>(count, 0) * aHeard.Channels));
        if (count < ReadAfterJump) {
            float more[16];
            EXPECT_EQ(aFile.Read(more, 1), 0) << "frames after the end";
        }
        const TError at = ErrorAt(aHeard, read, static_cast<long>(landed), 0);
        worst = std::max(worst, at.Largest);
        EXPECT_LE(at.Largest, aHeard.Tolerance) << "over " << at.Compared << " frames";
        if (at.Compared >= PlacedOver) {
            for (const long shift : {-1L, 1L}) {
                const TError off = ErrorAt(aHeard, read, static_cast<long>(landed), shift);
                EXPECT_GT(off.Rms, OffByOneRatio * at.Rms + 1e-9)
                    << "the frames a frame " << (shift < 0 ? "earlier" : "later") << " match as "
                    << "well: rms " << off.Rms << " against " << at.Rms;
            }
        }
    }
    std::cout << "[ measured ] largest difference after a jump " << worst << "\n";
}

// The codec rows: the other decoder of each (the samples written, for lossless rows with none; the
// ffmpeg program's full reading, for those that nothing else decodes), and a file three times the
// row's length.
class PellmarSeekCodec : public testing::TestWithParam<codec_rows::Codec> {
protected:
    codec_rows::Folder fFolder;
};

// Within the other reading of the same file by the same library: AC-3's dither and AAC's noise
// bands come from a generator that runs through the whole sound, which a jump cannot replay.
constexpr double FfmpegReadingTolerance = 1e-2;

TEST_P(PellmarSeekCodec, AJumpLandsOnTheFrameThatTheOtherDecoderPlacesThere) {
    using namespace codec_rows;
    const Codec& c = GetParam();
    const std::string path = MakeFile(fFolder, c, 3 * c.seconds, false);
    const std::vector<float> source = Samples(fFolder.Path("source.wav"));
    THeard heard{source, c.channels};
    heard.Tolerance = 1e-6;
    if (c.oracle == Oracle::ToneOnly || c.oracle == Oracle::Reading) {
        RunProgram(fFolder.Resolve(FullReadingOf(c)));
        heard.Samples = Samples(fFolder.Path("oracle-full.wav"), c.channels);
        heard.Tolerance = std::max(FfmpegReadingTolerance, c.tolerance);
    } else if (c.oracle != Oracle::Written) {
        RunProgram(fFolder.Resolve(c.decode));
        ExpectWritten(fFolder.Path("oracle.wav"), fFolder.Resolve(c.decode));
        heard.Samples = Samples(fFolder.Path("oracle.wav"), c.channels);
        heard.Tolerance = c.oracle == Oracle::Decoder ? c.tolerance : 1e-6;
    }
    TSoundFile file = TSoundFile::Open(path);
    ASSERT_EQ(file.Info().Channels, c.channels);
    const std::vector<float> all = ReadAll(file);
    const auto frames = static_cast<std::int64_t>(all.size() / c.channels);
    // Our reading's lag and the other's against the source, each by the closest match of a
    // stretch in the middle, as the playback test measures them; compared where both hold the
    // source's frames.
    const std::size_t middle = static_cast<std::size_t>(frames / 2);
    const long ours = Lag(source, all, c.channels, middle, MostLag, LagWindow);
    const long other = Lag(source, heard.Samples, c.channels, middle, MostLag, LagWindow);
    const long sourceFrames = static_cast<long>(source.size()) / c.channels;
    heard.Lag = ours - other;
    heard.First = std::max(0L, other);
    heard.Last =
        std::min(static_cast<long>(heard.Samples.size()) / c.channels, sourceFrames + other);
    std::cout << "[ measured ] " << c.name << ": " << frames << " frames, lag " << heard.Lag
              << "\n";
    ExpectJumpsLand(file, frames, heard);
}

INSTANTIATE_TEST_SUITE_P(PellmarSeekCodec, PellmarSeekCodec,
                         testing::ValuesIn(codec_rows::Codecs()),
                         [](const auto& info) { return info.param.name; });

// The wave family's encodings and layouts, and the other containers that libsndfile reads, in
// files that sox writes (or libsndfile, for ALAC in CAF, which sox does not write), against sox's
// decoding of them (or the samples written) to the last bit of a float.
struct Encoded {
    encoding_rows::Case format;
    std::string extension;
    double tolerance = 1e-6;
};

void PrintTo(const Encoded& e, std::ostream* out) {
    *out << e.format.name;
}

std::vector<Encoded> EncodedRows() {
    std::vector<Encoded> rows;
    for (const encoding_rows::Case& c : encoding_rows::Cases()) {
        rows.push_back({c, "wav"});
    }
    const std::vector<std::string> s16 = {"-e", "signed", "-b", "16"};
    const auto row = [&](const char* name, std::vector<std::string> options, int channels, int rate,
                         const char* extension) {
        rows.push_back({{name, std::move(options), channels, rate}, extension});
    };
    row("Flac", s16, 2, 44100, "flac");
    row("Flac24", {"-b", "24"}, 6, 96000, "flac");
    row("Aiff", s16, 2, 44100, "aiff");
    row("AifcMuLaw", {"-e", "u-law"}, 2, 44100, "aifc");
    row("Au", s16, 1, 22050, "au");
    row("W64", {"-b", "24"}, 2, 48000, "w64");
    row("Caf", s16, 2, 48000, "caf");
    // Read to the frame: libsndfile does not seek GSM 6.10.
    row("Gsm", {"-e", "gsm-full-rate"}, 1, 8000, "wav");
    // sox reads Ogg Vorbis as 16-bit samples, held at full scale where Vorbis overshoots it.
    rows.push_back({{"OggVorbis", {}, 2, 44100}, "ogg", 1.0 / 32768});
    rows.push_back({{"OggVorbisSurround", {}, 6, 48000}, "ogg", 1.0 / 32768});
    rows.push_back({{"CafAlac", {}, 2, 44100}, "caf"});
    return rows;
}

class PellmarSeekEncoding : public testing::TestWithParam<Encoded> {
protected:
    support::TempDir fDir;
};

// ALAC in CAF as libsndfile writes it, and the samples written.
encoding_rows::Written WriteAlac(const std::string& aPath, const encoding_rows::Case& c,
                                 double aSeconds) {
    const std::string wave = aPath + ".wav";
    const encoding_rows::Written source =
        encoding_rows::Write(wave, c.rate, c.channels, {"-e", "signed", "-b", "16"}, aSeconds);
    SF_INFO in{};
    SNDFILE* from = sf_open(wave.c_str(), SFM_READ, &in);
    SF_INFO info = in;
    info.format = SF_FORMAT_CAF | SF_FORMAT_ALAC_16;
    SNDFILE* to = sf_open(aPath.c_str(), SFM_WRITE, &info);
    std::vector<short> samples(static_cast<std::size_t>(in.frames * in.channels));
    sf_readf_short(from, samples.data(), in.frames);
    sf_writef_short(to, samples.data(), in.frames);
    sf_close(to);
    sf_close(from);
    return {aPath, source.decoded};
}

TEST_P(PellmarSeekEncoding, AJumpLandsOnTheFrameThatSoxReadsThere) {
    const Encoded& e = GetParam();
    const std::string path = (fDir.Path() / ("sound." + e.extension)).string();
    const encoding_rows::Written written =
        e.format.name == "CafAlac"
            ? WriteAlac(path, e.format, 3.0)
            : encoding_rows::Write(path, e.format.rate, e.format.channels, e.format.encoding, 3.0);
    TSoundFile file = TSoundFile::Open(path);
    const auto frames = static_cast<std::int64_t>(written.decoded.size() / e.format.channels);
    ASSERT_EQ(file.Info().Channels, e.format.channels);
    ASSERT_EQ(file.Info().Frames, frames);
    THeard heard{written.decoded, e.format.channels};
    heard.Last = static_cast<long>(frames);
    heard.Tolerance = e.tolerance;
    heard.Clipped = e.extension == "ogg";
    ExpectJumpsLand(file, frames, heard);
}

INSTANTIATE_TEST_SUITE_P(PellmarSeekEncoding, PellmarSeekEncoding, testing::ValuesIn(EncodedRows()),
                         [](const auto& info) { return info.param.format.name; });

} // namespace
