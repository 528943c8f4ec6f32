// The buffer format chosen for each speaker layout and kind of sample against what a library
// offers, and the decoded frames as that format holds them.
#include "pellmar/buffer_format.h"
#include "pellmar/decoders/ima_adpcm.h"
#include "support/wave_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using pellmar::TChannel;
using pellmar::TSampleType;
using pellmar::TSoundInfo;

// The extensions' enum values as the installed library gives them.
const std::map<std::string, ALenum> LibraryEnums = {
    {"AL_FORMAT_MONO_FLOAT32", 0x10010}, {"AL_FORMAT_STEREO_FLOAT32", 0x10011},
    {"AL_FORMAT_QUAD16", 0x1205},        {"AL_FORMAT_QUAD32", 0x1206},
    {"AL_FORMAT_51CHN16", 0x120B},       {"AL_FORMAT_51CHN32", 0x120C},
    {"AL_FORMAT_61CHN16", 0x120E},       {"AL_FORMAT_61CHN32", 0x120F},
    {"AL_FORMAT_71CHN16", 0x1211},       {"AL_FORMAT_71CHN32", 0x1212},
    {"AL_FORMAT_BFORMAT2D_16", 0x20022}, {"AL_FORMAT_BFORMAT2D_FLOAT32", 0x20023},
    {"AL_FORMAT_BFORMAT3D_16", 0x20032}, {"AL_FORMAT_BFORMAT3D_FLOAT32", 0x20033},
};
// Names are parted by single spaces, the form that Offer's constructor takes apart.
const std::string AllExtensions = "AL_EXT_FLOAT32 AL_EXT_MCFORMATS AL_EXT_BFORMAT";

// A library offering the extensions listed, with every enum of the list above except those named
// in missingEnums.
class Offer final : public pellmar::TFormatOffer {
public:
    // An empty list offers no extension at all, which is how the rows for the core 16-bit formats
    // show that they need none.
    Offer(const std::string& extensions, std::set<std::string> missingEnums = {})
        : fMissing(std::move(missingEnums)) {
        std::size_t at = 0;
        while (at < extensions.size()) {
            // At the last name find gives npos, which min turns into the length of the text. For
            // "AL_EXT_FLOAT32 AL_EXT_MCFORMATS", 31 characters long, end is 14 and then 31; at
            // becomes 15 and then 32, which ends the loop.
            const std::size_t end = std::min(extensions.find(' ', at), extensions.size());
            fExtensions.insert(extensions.substr(at, end - at));
            at = end + 1;
        }
    }
    // The name has to match a whole entry, so part of an extension's name is not found.
    bool HasExtension(const char* aName) const override { return fExtensions.contains(aName); }
    // The answer does not depend on the extensions offered: an Offer made with "" still gives
    // 0x1205 for AL_FORMAT_QUAD16. A row that lacks an extension is therefore refused only if the
    // chooser asks HasExtension, while missingEnums tests the other case, an extension that is
    // present without one of its formats.
    ALenum EnumValue(const char* aName) const override {
        const auto it = LibraryEnums.find(aName);
        // The condition covers both tests before the question mark, so the iterator is not
        // followed when the name was not found. 0 stands for a name without a value.
        return it == LibraryEnums.end() || fMissing.contains(aName) ? 0 : it->second;
    }

private:
    std::set<std::string> fExtensions;
    std::set<std::string> fMissing;
};

// The two core formats are constants of the header and are not in LibraryEnums. Any other name
// must be there: at() throws for a misspelt one, so the row fails instead of comparing against 0.
ALenum ValueOf(const std::string& name) {
    if (name == "AL_FORMAT_MONO16") {
        return AL_FORMAT_MONO16;
    }
    if (name == "AL_FORMAT_STEREO16") {
        return AL_FORMAT_STEREO16;
    }
    return LibraryEnums.at(name);
}

// Fills in a valid length and rate, so that a row is judged on its channels, samples and placement
// alone. An empty placement means that the file names no speakers and the layout has to follow
// from the channel count.
TSoundInfo Info(int channels, TSampleType samples, std::vector<TChannel> placement = {},
                bool ambisonic = false) {
    TSoundInfo info;
    info.Frames = 1000;
    info.SampleRate = 44100;
    info.Channels = channels;
    info.Samples = samples;
    info.Placement = std::move(placement);
    info.Ambisonic = ambisonic;
    return info;
}

constexpr TSampleType Short = TSampleType::Short, Float = TSampleType::Float;
using C = TChannel;
const std::vector<TChannel> FrontPair = {C::FrontLeft, C::FrontRight};
const std::vector<TChannel> X51Back = {C::FrontLeft,    C::FrontRight, C::FrontCenter,
                                       C::LowFrequency, C::BackLeft,   C::BackRight};
// Differs from X51Back only in its last pair. The table expects the same format and an empty order
// for both, so surround channels marked as back or as side are equally good for 5.1.
const std::vector<TChannel> X51Sides = {C::FrontLeft,    C::FrontRight, C::FrontCenter,
                                        C::LowFrequency, C::SideLeft,   C::SideRight};
// The back pair comes before the side pair. The X71 row expects an empty order, so this sequence
// has to match the buffer's own.
const std::vector<TChannel> X71 = {C::FrontLeft, C::FrontRight, C::FrontCenter, C::LowFrequency,
                                   C::BackLeft,  C::BackRight,  C::SideLeft,    C::SideRight};

// The last three members have defaults for the common row: stored as 16 bit, channels left in the
// file's order, no enum withheld. A row that sets a later one has to spell out those before it.
struct Case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    TSoundInfo info;
    std::string offer;    // the extensions offered
    std::string expected; // a format's enum name, or the refusal
    // What the buffer holds, which may differ from the file's samples: floats fall back to Short
    // when the float extension or the format's enum is missing. Rows that expect a refusal do not
    // use it.
    TSampleType stored = Short;
    // Empty when the channels already lie as the buffer wants them. In X51CenterLast the file has
    // its side pair at 2 and 3 and centre and low frequency at 4 and 5, where the buffer wants
    // them the other way round, hence 0, 1, 4, 5, 2, 3.
    std::vector<int> order = {};
    std::set<std::string> missingEnums = {};
};

// GoogleTest finds this by argument type and prints the row's name in a failure instead of the
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<Case> Cases() {
    const std::string all = AllExtensions;
    // Two rows share this text. Refusals are compared in full, so a change of wording in the
    // chooser has to be made here as well.
    const std::string multichannel =
        "it needs the audio library's multichannel support (AL_EXT_MCFORMATS), which this library "
        "lacks";
    return {
        // What plays, and as what.
        {"ShortMono", Info(1, Short), "", "AL_FORMAT_MONO16"},
        {"ShortStereo", Info(2, Short, FrontPair), "", "AL_FORMAT_STEREO16"},
        {"FloatStereo", Info(2, Float), all, "AL_FORMAT_STEREO_FLOAT32", Float},
        {"FloatMonoWithoutFloat", Info(1, Float), "AL_EXT_MCFORMATS", "AL_FORMAT_MONO16", Short},
        {"FloatWhoseEnumTheLibraryLacks",
         Info(1, Float),
         all,
         "AL_FORMAT_MONO16",
         Short,
         {},
         {"AL_FORMAT_MONO_FLOAT32"}},
        {"MonoWhateverItsSpeaker", Info(1, Short, {C::FrontCenter}), "", "AL_FORMAT_MONO16"},
        {"QuadByCount", Info(4, Short), all, "AL_FORMAT_QUAD16"},
        {"QuadBack", Info(4, Float, {C::FrontLeft, C::FrontRight, C::BackLeft, C::BackRight}), all,
         "AL_FORMAT_QUAD32", Float},
        {"QuadSides", Info(4, Short, {C::FrontLeft, C::FrontRight, C::SideLeft, C::SideRight}), all,
         "AL_FORMAT_QUAD16"},
        {"X51Back", Info(6, Short, X51Back), all, "AL_FORMAT_51CHN16"},
        {"X51Sides", Info(6, Short, X51Sides), all, "AL_FORMAT_51CHN16"},
        {"X51ByCountWithoutItsFloatFormat",
         Info(6, Float),
         all,
         "AL_FORMAT_51CHN16",
         Short,
         {},
         {"AL_FORMAT_51CHN32"}},
        {"X61",
         Info(7, Short,
              {C::FrontLeft, C::FrontRight, C::FrontCenter, C::LowFrequency, C::BackCenter,
               C::SideLeft, C::SideRight}),
         all, "AL_FORMAT_61CHN16"},
        {"X71", Info(8, Float, X71), all, "AL_FORMAT_71CHN32", Float},
        {"X71ByCount", Info(8, Short), all, "AL_FORMAT_71CHN16"},
        // Channels meant for the layout's speakers in another order go where they are meant to.
        {"StereoSwapped",
         Info(2, Short, {C::FrontRight, C::FrontLeft}),
         "",
         "AL_FORMAT_STEREO16",
         Short,
         {1, 0}},
        {"X51CenterLast",
         Info(6, Short,
              {C::FrontLeft, C::FrontRight, C::SideLeft, C::SideRight, C::FrontCenter,
               C::LowFrequency}),
         all,
         "AL_FORMAT_51CHN16",
         Short,
         {0, 1, 4, 5, 2, 3}},
        {"Ambisonic3D", Info(4, Short, {}, true), all, "AL_FORMAT_BFORMAT3D_16"},
        {"Ambisonic2DFloat", Info(3, Float, {}, true), all, "AL_FORMAT_BFORMAT2D_FLOAT32", Float},
        // What is refused.
        {"X51WithoutMultichannel", Info(6, Short), "AL_EXT_FLOAT32", multichannel},
        {"FloatX71WithoutMultichannel", Info(8, Float, X71), "AL_EXT_FLOAT32", multichannel},
        {"AmbisonicWithoutItsExtension", Info(4, Float, {}, true), "AL_EXT_FLOAT32",
         "it needs the audio library's ambisonic support (AL_EXT_BFORMAT), which this library "
         "lacks"},
        {"ThreeChannels", Info(3, Short), all,
         "it has 3 channels, and the audio library has no speaker layout of that many"},
        {"FrontCenterAndLowFrequencyAsAPair", Info(2, Short, {C::FrontCenter, C::LowFrequency}),
         all,
         "its channels are meant for the speakers front centre, low frequency, which make no "
         "layout that the audio library has"},
        {"OneSpeakerTwice", Info(2, Short, {C::FrontLeft, C::FrontLeft}), all,
         "its channels are meant for the speakers front left, front left, which make no layout "
         "that the audio library has"},
        {"SpeakerOfNoLayout",
         Info(
             6, Short,
             {C::FrontLeft, C::FrontRight, C::FrontCenter, C::LowFrequency, C::BackLeft, C::Other}),
         all,
         "its channels are meant for the speakers front left, front right, front centre, low "
         "frequency, back left, another, which make no layout that the audio library has"},
        {"SecondOrderAmbisonics", Info(9, Short, {}, true), all,
         "it holds ambisonics in 9 channels, and only the first order (3 or 4 channels) can be "
         "played"},
        {"NoChannels", Info(0, Short), all, "it declares no channels"},
        {"Rate0",
         [] {
             // Info has no parameter for the rate, so the row changes it after the valid 44100 has
             // been set.
             auto i = Info(1, Short);
             i.SampleRate = 0;
             return i;
         }(),
         all, "its sample rate of 0 Hz is not valid"},
        {"NegativeRate",
         [] {
             auto i = Info(1, Short);
             i.SampleRate = -8000;
             return i;
         }(),
         all, "its sample rate of -8000 Hz is not valid"},
    };
}

class BufferFormat : public testing::TestWithParam<Case> {};

TEST_P(BufferFormat, IsChosenFromTheFileAndTheOffer) {
    const Case& c = GetParam();
    const Offer offer(c.offer, c.missingEnums);
    const pellmar::TUploadChoice choice = pellmar::ChooseUpload(c.info, offer);
    // The prefix tells the two kinds of row apart, so no refusal text in the table may begin with
    // it.
    if (c.expected.starts_with("AL_FORMAT_")) {
        // Has to stop the test on failure, because the lines below dereference Upload. The refusal
        // is printed to show why nothing was chosen.
        ASSERT_TRUE(choice.Upload) << choice.Refusal;
        EXPECT_EQ(choice.Upload->Format, ValueOf(c.expected));
        // Decoded stays the file's own kind even where Stored falls back: FloatMonoWithoutFloat
        // expects Float here and Short in the next line.
        EXPECT_EQ(choice.Upload->Decoded, c.info.Samples);
        EXPECT_EQ(choice.Upload->Stored, c.stored);
        EXPECT_EQ(choice.Upload->Order, c.order);
        EXPECT_EQ(choice.Upload->Channels, c.info.Channels);
        EXPECT_EQ(choice.Upload->SampleRate, c.info.SampleRate);
    } else {
        EXPECT_FALSE(choice.Upload);
        EXPECT_EQ(choice.Refusal, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(BufferFormat, BufferFormat, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// A file that needs nothing beyond the core formats asks the library nothing.
TEST(BufferFormatOffer, IsAskedOnlyForWhatTheFileNeeds) {
    struct Counting final : pellmar::TFormatOffer {
        // The comma operator counts the question and then returns the refusal. The methods are
        // const, so the counter has to be mutable.
        bool HasExtension(const char*) const override { return ++asked, false; }
        ALenum EnumValue(const char*) const override { return ++asked, 0; }
        mutable int asked = 0;
    } offer;
    // Every answer of this offer is no, and 16-bit stereo must still be given an upload.
    EXPECT_TRUE(pellmar::ChooseUpload(Info(2, Short), offer).Upload);
    EXPECT_EQ(offer.asked, 0);
}

// Copies the values as they lie in memory. Wave data is little-endian, so the files built from
// this mean the same numbers on a little-endian machine.
template <typename T> wave::Bytes Bytes(std::initializer_list<T> values) {
    wave::Bytes bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

// The frames of a wave file held in memory as an upload of the given kind stores them.
template <typename T>
std::vector<T> Decoded(const wave::Bytes& file, TSampleType stored, std::vector<int> order = {}) {
    // The upload is filled in by hand instead of by ChooseUpload, so a test can ask for any stored
    // kind and order. T must match stored, std::int16_t for Short and float for Float, because the
    // decoded bytes are copied into T unchecked.
    pellmar::TSoundFile sound = pellmar::TSoundFile::OpenMemory(file, "test.wav");
    pellmar::TUpload upload;
    upload.Channels = sound.Info().Channels;
    upload.Decoded = sound.Info().Samples;
    upload.Stored = stored;
    upload.Order = std::move(order);
    std::vector<std::byte> out;
    // 1000 is more than any file of these tests holds, so the count returned is the file's real
    // length. Three stereo frames give 3 * 2 = 6 values.
    const std::int64_t frames = pellmar::DecodeFrames(sound, upload, 1000, out);
    std::vector<T> values(static_cast<std::size_t>(frames * upload.Channels));
    std::memcpy(values.data(), out.data(), values.size() * sizeof(T));
    return values;
}

// Samples are scaled by 32768. 1.0 would be 32768 and is held at 32767, while -1.0 fits exactly.
// 0x1p-16 and 0x3p-16 come to 0.5 and 1.5 and are expected as 0 and 2, so a tie goes to the even
// number. A NaN becomes 0.
TEST(DecodedFrames, FloatsStoredAs16BitRoundToNearestAndSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const wave::Bytes file =
        wave::Builder(1, 32, 44100, 3)
            .Data(Bytes<float>({1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 0x1p-16f, 0x3p-16f, nan}))
            .Build();
    EXPECT_EQ(Decoded<std::int16_t>(file, TSampleType::Short),
              (std::vector<std::int16_t>{32767, -32768, 16384, 32767, -32768, 0, 2, 0}));
    // Only the count is compared, since a NaN is not equal to itself and would fail a comparison
    // of the values.
    EXPECT_EQ(Decoded<float>(file, TSampleType::Float).size(), 8u);
}

TEST(DecodedFrames, Keep24BitSamplesWholeAsFloats) {
    // Each sample is three bytes, lowest first: FF FF 7F is 0x7FFFFF, 00 00 80 is -0x800000, then
    // 1 and 0x123456. Divided by 2^23 they fit a float's 24 significant bits exactly, so the test
    // can ask for equality.
    const wave::Bytes int24 = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80,
                               0x01, 0x00, 0x00, 0x56, 0x34, 0x12};
    EXPECT_EQ(Decoded<float>(wave::Builder(1, 24).Data(int24).Build(), TSampleType::Float),
              (std::vector<float>{0x7FFFFFp-23f, -1.0f, 0x1p-23f, 0x123456p-23f}));
}

TEST(DecodedFrames, ArePutInTheBuffersChannelOrder) {
    const wave::Bytes file =
        wave::Builder(2, 16).Data(Bytes<std::int16_t>({1, 2, 3, 4, 5, 6})).Build();
    // The frames (1, 2), (3, 4), (5, 6) each have their two channels exchanged; the frames
    // themselves stay in sequence.
    EXPECT_EQ(Decoded<std::int16_t>(file, TSampleType::Short, {1, 0}),
              (std::vector<std::int16_t>{2, 1, 4, 3, 6, 5}));
}

// Two stereo blocks of 65 samples a channel: the header's sample comes first, then the codes low
// nibble first, each channel's words in turn; a code of 1 adds a quarter step (7 / 4 = 1) and
// keeps the smallest step, 9 takes it away.
TEST(ImaAdpcmBlock, DecodesEachChannelInTurn) {
    // Of the 72 bytes, 2 * 4 are headers. The other 64 give each channel 32 bytes, or 64 codes,
    // and the header's own sample makes 65.
    ASSERT_EQ(pellmar::ImaSamplesPerBlock(72, 2), 65u);
    for (const std::int16_t start : {1000, -3000}) {
        std::vector<std::uint8_t> block;
        // Each channel's header is its first sample, low byte first, then step index 0 and a zero
        // byte. The channels start at opposite values, so mixing them up shows at once.
        for (const std::int16_t header : {start, static_cast<std::int16_t>(-start)}) {
            block.insert(block.end(), {static_cast<std::uint8_t>(header),
                                       static_cast<std::uint8_t>(header >> 8), 0, 0});
        }
        // A word is 4 bytes and holds 8 codes of one channel, so 8 words a channel give the 64
        // samples after the header.
        for (int word = 0; word < 8; ++word) {
            block.insert(block.end(), {0x10, 0x10, 0x10, 0x10}); // left: 0, +1, 0, +1, ...
            block.insert(block.end(), {0x99, 0x99, 0x99, 0x99}); // right: -1 each
        }
        std::vector<std::int16_t> out(2 * 65);
        pellmar::DecodeImaBlock(block.data(), 2, 65, out.data());
        for (int n = 0; n < 65; ++n) {
            SCOPED_TRACE("start " + std::to_string(start) + ", sample " + std::to_string(n));
            // The left channel rises on every second sample, because the low nibble 0 comes before
            // the high nibble 1: samples 0 and 1 are start, 2 and 3 are start + 1, and sample 64
            // is start + 32.
            EXPECT_EQ(out[n * 2], start + n / 2);
            EXPECT_EQ(out[n * 2 + 1], -start - n);
        }
    }
}

// A header may name any step index; above the table's last it counts as the last, so a code of 7
// moves by the largest step and the value saturates.
TEST(ImaAdpcmBlock, TakesAStepIndexBeyondTheTableAsItsLast) {
    // 88 is the table's last index and 89 the first beyond it; 200 and 255 would be negative if
    // the byte were read as signed.
    for (const std::uint8_t index : {88, 89, 200, 255}) {
        // One channel: a header with sample 0 and the index under test, then 4 bytes of code 7 in
        // both nibbles. That is 8 codes, so 9 samples with the header's.
        std::vector<std::uint8_t> block = {0, 0, index, 0, 0x77, 0x77, 0x77, 0x77};
        std::vector<std::int16_t> out(9);
        pellmar::DecodeImaBlock(block.data(), 1, 9, out.data());
        SCOPED_TRACE("step index " + std::to_string(index));
        EXPECT_EQ(out[1], 32767);
        // The value must stay at the limit through the last code and not wrap round to a negative
        // one.
        EXPECT_EQ(out[8], 32767);
    }
}

} // namespace
