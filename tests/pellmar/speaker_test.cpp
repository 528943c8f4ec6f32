// Where each channel of a multichannel file sounds: 5.1 and 7.1 files with a tone of its own on
// each speaker, in every container that holds them, and files of layouts that the audio library has
// no format for, rendered on a loopback device with as many speakers as the buffer holds, each
// channel of the buffer straight to the speaker of its place. Files are written at test time by
// another program (or by our wave builder, for a wave file without a channel mask).
#include "loopback_output.h"
#include "sound_probe.h"
#include "support/wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

using pellmar_test::BufferValue;
using pellmar_test::DirectChannels;
using pellmar_test::LoopbackOutput;
using pellmar_test::Probe;
using pellmar_test::RunProgram;

// The places of a file's channels; Quiet, a channel that holds silence (a place that no speaker
// of the library's has, above the listener).
enum Place { FL, FR, FC, LFE, BL, BR, SL, SR, BC, FLC, FRC, Quiet };

// Each place's tone; the low one is the only one that a low-frequency channel keeps.
double Hertz(Place place) {
    constexpr double Tones[] = {500, 700, 900, 60, 1100, 1300, 1500, 1700, 1900, 2100, 2300, 0};
    return Tones[place];
}

const char* Name(Place place) {
    constexpr const char* Names[] = {"FL", "FR", "FC", "LFE", "BL",  "BR",
                                     "SL", "SR", "BC", "FLC", "FRC", "quiet"};
    return Names[place];
}

// A file's layout: ffmpeg's name for it, and its places in the order that ffmpeg takes its samples.
struct Layout {
    std::string name;
    std::vector<Place> places;
};

const Layout X51{"5.1", {FL, FR, FC, LFE, BL, BR}};
const Layout X51Side{"5.1(side)", {FL, FR, FC, LFE, SL, SR}};
const Layout X71{"7.1", {FL, FR, FC, LFE, BL, BR, SL, SR}};
const Layout X30{"3.0", {FL, FR, FC}};
const Layout X41{"4.1", {FL, FR, FC, LFE, BC}};
const Layout X50{"5.0", {FL, FR, FC, BL, BR}};
const Layout X60{"6.0", {FL, FR, FC, BC, SL, SR}};
// Layouts with places that no layout of the library's holds all of: mixed to 7.1.
const Layout Hexagonal{"hexagonal", {FL, FR, FC, BL, BR, BC}};
const Layout X71Wide{"7.1(wide)", {FL, FR, FC, LFE, BL, BR, FLC, FRC}};
// Sixteen channels, the eight above the listener and beside the front silent.
const Layout Hexadecagonal{
    "hexadecagonal",
    {FL, FR, FC, BL, BR, BC, SL, SR, Quiet, Quiet, Quiet, Quiet, Quiet, Quiet, Quiet, Quiet}};

// The output channels of the place's tone on the library's 5.1, 6.1 and 7.1 speakers, in their
// order (5.1: FL FR FC LFE, then a left and a right surround that stand for back and side alike;
// 6.1: FL FR FC LFE BC SL SR; 7.1: FL FR FC LFE BL BR SL SR): its own speaker, else the nearest
// ones, a back centre on both of the pair behind.
std::set<int> Speakers(Place place, int outputs) {
    switch (place) {
    case FL:
    case FR:
    case FC:
    case LFE:
        return {static_cast<int>(place)};
    case BL:
    case SL:
        return {outputs == 6 ? 4 : outputs == 7 ? 5 : place == BL ? 4 : 6};
    case BR:
    case SR:
        return {outputs == 6 ? 5 : outputs == 7 ? 6 : place == BR ? 5 : 7};
    case BC:
        return outputs == 7 ? std::set<int>{4} : std::set<int>{4, 5};
    case FLC:
        return {FL};
    case FRC:
        return {FR};
    case Quiet:
        return {};
    }
    return {};
}

struct Row {
    std::string name;
    Layout layout;
    std::string file;                 // written by ffmpeg from the tones; "" for a plain wave file
    std::vector<std::string> options; // ffmpeg's options for it
    int rate = 48000;
    // The library's layouts it may play in, by their channel counts (5.1, 6.1, 7.1); none: its
    // own.
    std::set<int> speakers = {};
    // The least of its tone's level that the low-frequency channel keeps.
    double lowKept = 0.45;
};

void PrintTo(const Row& r, std::ostream* out) {
    *out << r.name;
}

std::vector<Row> Rows() {
    const std::vector<std::string> pcm = {"-c:a", "pcm_s16le"};
    std::vector<Row> rows;
    for (const Layout& layout : {X51, X71}) {
        const std::string n = layout.places.size() == 6 ? "51" : "71";
        rows.push_back({"WaveWithMask" + n, layout, "sound.wav", pcm});
        rows.push_back({"WaveWithoutMask" + n, layout, "", {}});
        rows.push_back({"Flac" + n, layout, "sound.flac", {"-c:a", "flac"}});
        rows.push_back({"VorbisInOgg" + n, layout, "sound.ogg", {"-c:a", "libvorbis"}});
        rows.push_back({"Opus" + n, layout, "sound.opus", {"-c:a", "libopus", "-b:a", "256k"}});
        rows.push_back({"AacInM4a" + n, layout, "sound.m4a", {"-c:a", "aac", "-b:a", "384k"}});
        rows.push_back({"WavPack" + n, layout, "sound.wv", {"-c:a", "wavpack"}});
        rows.push_back({"VorbisInMatroska" + n, layout, "sound.mka", {"-c:a", "libvorbis"}});
    }
    rows.push_back({"WaveWithSideMask51", X51Side, "sound.wav", pcm});
    rows.push_back({"Ac351", X51Side, "sound.ac3", {"-c:a", "ac3", "-b:a", "448k"}});
    rows.push_back({"EAc351", X51Side, "sound.eac3", {"-c:a", "eac3", "-b:a", "448k"}});
    rows.push_back({"PcmInMatroska51", X51, "sound.mka", pcm});
    // A broadcast's 5.1 in a transport stream.
    rows.push_back({"EAc351InTs", X51Side, "sound.ts", {"-c:a", "eac3", "-b:a", "448k"}});
    // A Blu-ray disc's LPCM, whose layouts are the disc's own codes.
    rows.push_back(
        {"Lpcm51InM2ts", X51, "sound.m2ts", {"-c:a", "pcm_bluray", "-mpegts_m2ts_mode", "1"}});
    // The encoders of DTS and TrueHD take 5.1 with its pair at the sides only. The DTS encoder
    // writes the low channel 7.4 dB below its tone, as libdca's decoder and the ffmpeg program
    // both hear it (measured).
    rows.push_back(
        {"Dts51", X51Side, "sound.dts", {"-c:a", "dca", "-strict", "-2"}, 48000, {}, 0.3});
    rows.push_back({"TrueHd51", X51Side, "sound.thd", {"-c:a", "truehd", "-strict", "-2"}});
    // Layouts that the library has no format for, mixed to the nearest that it has.
    // A back centre may go to 6.1's own speaker or to the pair behind.
    rows.push_back({"WaveWithMask30", X30, "sound.wav", pcm, 48000, {6}});
    rows.push_back({"Flac30", X30, "sound.flac", {"-c:a", "flac"}, 48000, {6}});
    rows.push_back({"WaveWithMask41", X41, "sound.wav", pcm, 48000, {6, 7}});
    rows.push_back({"WaveWithMask50", X50, "sound.wav", pcm, 48000, {6}});
    rows.push_back({"Flac50", X50, "sound.flac", {"-c:a", "flac"}, 48000, {6}});
    rows.push_back({"AacInM4a50", X50, "sound.m4a", {"-c:a", "aac", "-b:a", "320k"}, 48000, {6}});
    rows.push_back({"WaveWithMask60", X60, "sound.wav", pcm, 48000, {7, 8}});
    rows.push_back({"WavPack60", X60, "sound.wv", {"-c:a", "wavpack"}, 48000, {7, 8}});
    // Floating point, which the resampler mixes without scaling it down.
    const std::vector<std::string> floats = {"-c:a", "wavpack", "-sample_fmt", "fltp"};
    rows.push_back({"WavPackHexagonal", Hexagonal, "sound.wv", floats, 48000, {8}});
    rows.push_back({"WavPack71Wide", X71Wide, "sound.wv", floats, 48000, {8}});
    rows.push_back({"FloatInMatroska16Channels",
                    Hexadecagonal,
                    "sound.mka",
                    {"-c:a", "pcm_f32le"},
                    48000,
                    {8}});
    return rows;
}

constexpr double Seconds = 1.0;
constexpr double Amplitude = 0.3;

// Each place's tone, interleaved in the layout's order.
std::vector<float> Tones(const Layout& layout, int rate) {
    const std::size_t channels = layout.places.size();
    const auto frames = static_cast<std::size_t>(Seconds * rate);
    std::vector<float> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            samples[i * channels + c] = static_cast<float>(
                Amplitude * std::sin(2 * std::numbers::pi * Hertz(layout.places[c]) * i / rate));
        }
    }
    return samples;
}

// The level of a frequency in channel c over frames [first, first + count), Hann-windowed: the
// amplitude of a sine at that frequency.
double ToneLevel(const std::vector<float>& v, int channels, int c, std::size_t first,
                 std::size_t count, double hertz, int rate) {
    double re = 0, im = 0, windowSum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (count - 1));
        const double phase = 2 * std::numbers::pi * hertz * i / rate;
        re += w * v[(first + i) * channels + c] * std::cos(phase);
        im += w * v[(first + i) * channels + c] * std::sin(phase);
        windowSum += w;
    }
    return 2 * std::hypot(re, im) / windowSum;
}

class PellmarSpeakers : public testing::TestWithParam<Row> {
protected:
    // A second of 7.1 in floating point goes into one buffer, whose layout a test can read.
    PellmarSpeakers() { TPellmarFromFile::OneBufferLimit = 4 << 20; }
    ~PellmarSpeakers() override { TPellmarFromFile::OneBufferLimit = fLimit; }

    std::string Write(const Row& r) {
        const std::vector<float> tones = Tones(r.layout, r.rate);
        const auto channels = static_cast<std::uint16_t>(r.layout.places.size());
        if (r.file.empty()) {
            wave::Bytes data;
            for (const float v : tones) {
                wave::PutLE16(data, static_cast<std::uint16_t>(std::lrint(v * 32767)));
            }
            return fDir.Write("sound.wav", wave::Builder(channels, 16, r.rate).Data(data).Build());
        }
        const std::string raw = (fDir.Path() / "tones.f32").string();
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(tones.data()),
                   static_cast<std::streamsize>(tones.size() * sizeof(float)));
        const std::string path = (fDir.Path() / r.file).string();
        std::vector<std::string> command = {"ffmpeg",     "-v",          "error",
                                            "-nostdin",   "-y",          "-f",
                                            "f32le",      "-ar",         std::to_string(r.rate),
                                            "-ch_layout", r.layout.name, "-i",
                                            raw};
        command.insert(command.end(), r.options.begin(), r.options.end());
        command.push_back(path);
        RunProgram(command);
        return path;
    }

    const std::size_t fLimit = TPellmarFromFile::OneBufferLimit;
    support::TempDir fDir;
};

TEST_P(PellmarSpeakers, EachToneSoundsOnItsOwnSpeaker) {
    const Row& r = GetParam();
    const std::string path = Write(r);
    const std::set<int> allowed =
        r.speakers.empty() ? std::set<int>{static_cast<int>(r.layout.places.size())} : r.speakers;
    // The layout that the buffer is given, read on speakers of any layout.
    int speakers = 0;
    {
        LoopbackOutput any(8, r.rate);
        Probe sound(path);
        sound.Load();
        speakers = BufferValue(sound.Buffer(), AL_CHANNELS);
        sound.Release();
    }
    ASSERT_TRUE(allowed.contains(speakers)) << "played in " << speakers << " channels";

    LoopbackOutput output(speakers, r.rate);
    Probe sound(path);
    sound.Load();
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    sound.Play();
    const std::vector<float> played =
        output.Render(static_cast<std::size_t>((Seconds + 0.2) * r.rate));
    sound.Release();

    // The middle half second, clear of any encoder's delay at the start and its end.
    const auto first = static_cast<std::size_t>(r.rate / 4);
    const auto count = static_cast<std::size_t>(r.rate / 2);
    std::map<int, std::set<Place>> heard; // the places whose tone each speaker should hold
    for (const Place place : r.layout.places) {
        for (const int speaker : Speakers(place, speakers)) {
            heard[speaker].insert(place);
        }
    }
    for (int speaker = 0; speaker < speakers; ++speaker) {
        for (const Place place : r.layout.places) {
            if (place == Quiet) {
                continue;
            }
            const double level =
                ToneLevel(played, speakers, speaker, first, count, Hertz(place), r.rate);
            SCOPED_TRACE(std::string(Name(place)) + "'s tone on output channel " +
                         std::to_string(speaker));
            if (heard[speaker].contains(place)) {
                // Its whole level, or a half at least where it is shared by two speakers; a lossy
                // codec's low channel may come out louder.
                EXPECT_GT(level, Amplitude * (place == LFE ? r.lowKept : 0.45));
                EXPECT_LT(level, Amplitude * 1.5);
            } else {
                EXPECT_LT(level, Amplitude * 0.03);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PellmarSpeakers, PellmarSpeakers, testing::ValuesIn(Rows()),
                         [](const auto& info) { return info.param.name; });

} // namespace
