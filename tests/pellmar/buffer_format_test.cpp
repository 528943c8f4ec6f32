// The buffer format chosen for each encoding and speaker layout against what a library offers, and
// the conversions of the sample types that a library cannot take as they are.
#include "pellmar/buffer_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using openal::TWaveFormat;
using openal::TWaveSubFormat;
using pellmar::TConversion;

// The extensions and enum values as the installed library gives them.
const std::map<std::string, ALenum> LibraryEnums = {
    {"AL_FORMAT_MONO_FLOAT32", 0x10010},
    {"AL_FORMAT_STEREO_FLOAT32", 0x10011},
    {"AL_FORMAT_MONO_DOUBLE_EXT", 0x10012},
    {"AL_FORMAT_STEREO_DOUBLE_EXT", 0x10013},
    {"AL_FORMAT_MONO_MULAW_EXT", 0x10014},
    {"AL_FORMAT_STEREO_MULAW_EXT", 0x10015},
    {"AL_FORMAT_MONO_ALAW_EXT", 0x10016},
    {"AL_FORMAT_STEREO_ALAW_EXT", 0x10017},
    {"AL_FORMAT_QUAD8", 0x1204},
    {"AL_FORMAT_QUAD16", 0x1205},
    {"AL_FORMAT_QUAD32", 0x1206},
    {"AL_FORMAT_51CHN8", 0x120A},
    {"AL_FORMAT_51CHN16", 0x120B},
    {"AL_FORMAT_51CHN32", 0x120C},
    {"AL_FORMAT_61CHN8", 0x120D},
    {"AL_FORMAT_61CHN16", 0x120E},
    {"AL_FORMAT_61CHN32", 0x120F},
    {"AL_FORMAT_71CHN8", 0x1210},
    {"AL_FORMAT_71CHN16", 0x1211},
    {"AL_FORMAT_71CHN32", 0x1212},
    {"AL_FORMAT_QUAD_MULAW", 0x10021},
    {"AL_FORMAT_51CHN_MULAW", 0x10023},
    {"AL_FORMAT_61CHN_MULAW", 0x10024},
    {"AL_FORMAT_71CHN_MULAW", 0x10025},
    {"AL_FORMAT_BFORMAT2D_8", 0x20021},
    {"AL_FORMAT_BFORMAT2D_16", 0x20022},
    {"AL_FORMAT_BFORMAT2D_FLOAT32", 0x20023},
    {"AL_FORMAT_BFORMAT3D_8", 0x20031},
    {"AL_FORMAT_BFORMAT3D_16", 0x20032},
    {"AL_FORMAT_BFORMAT3D_FLOAT32", 0x20033},
    {"AL_FORMAT_BFORMAT2D_MULAW", 0x10031},
    {"AL_FORMAT_BFORMAT3D_MULAW", 0x10032},
    {"AL_FORMAT_MONO_IMA4", 0x1300},
    {"AL_FORMAT_STEREO_IMA4", 0x1301},
    {"AL_FORMAT_MONO_MSADPCM_SOFT", 0x1302},
    {"AL_FORMAT_STEREO_MSADPCM_SOFT", 0x1303},
    {"AL_UNPACK_BLOCK_ALIGNMENT_SOFT", 0x200C},
};
const std::string AllExtensions =
    "AL_EXT_FLOAT32 AL_EXT_DOUBLE AL_EXT_MCFORMATS AL_EXT_MULAW AL_EXT_MULAW_MCFORMATS AL_EXT_ALAW "
    "AL_EXT_IMA4 AL_SOFT_MSADPCM AL_SOFT_block_alignment AL_EXT_BFORMAT AL_EXT_MULAW_BFORMAT";

// A library offering the extensions listed, with every enum of the list above except those named
// in missingEnums.
class Offer final : public pellmar::TFormatOffer {
public:
    Offer(const std::string& extensions, std::set<std::string> missingEnums = {})
        : fMissing(std::move(missingEnums)) {
        std::size_t at = 0;
        while (at < extensions.size()) {
            const std::size_t end = std::min(extensions.find(' ', at), extensions.size());
            fExtensions.insert(extensions.substr(at, end - at));
            at = end + 1;
        }
    }
    bool HasExtension(const char* aName) const override { return fExtensions.contains(aName); }
    ALenum EnumValue(const char* aName) const override {
        const auto it = LibraryEnums.find(aName);
        return it == LibraryEnums.end() || fMissing.contains(aName) ? 0 : it->second;
    }

private:
    std::set<std::string> fExtensions;
    std::set<std::string> fMissing;
};

ALenum ValueOf(const std::string& name) {
    static const std::map<std::string, ALenum> core = {{"AL_FORMAT_MONO8", AL_FORMAT_MONO8},
                                                       {"AL_FORMAT_MONO16", AL_FORMAT_MONO16},
                                                       {"AL_FORMAT_STEREO8", AL_FORMAT_STEREO8},
                                                       {"AL_FORMAT_STEREO16", AL_FORMAT_STEREO16}};
    const auto it = core.find(name);
    return it != core.end() ? it->second : LibraryEnums.at(name);
}

// A format chunk as the reader resolves it.
TWaveFormat Format(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                   std::uint32_t mask = 0, std::uint16_t blockAlign = 0) {
    TWaveFormat format;
    format.FormatTag = tag;
    format.Channels = channels;
    format.SampleRate = 44100;
    format.BitsPerSample = bits;
    format.ChannelMask = mask;
    format.SubFormat = mask != 0 ? TWaveSubFormat::Standard : TWaveSubFormat::None;
    format.BlockAlign =
        blockAlign != 0 ? blockAlign : static_cast<std::uint16_t>(channels * (bits / 8));
    return format;
}

TWaveFormat MsAdpcm(std::uint16_t channels, std::uint16_t blockAlign) {
    TWaveFormat format = Format(2, channels, 4, 0, blockAlign);
    format.Coefficients = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                           {240, 0}, {460, -208}, {392, -232}};
    return format;
}

TWaveFormat Ambisonic(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
    TWaveFormat format = Format(tag, channels, bits);
    format.SubFormat = TWaveSubFormat::Ambisonic;
    return format;
}

TWaveFormat With(TWaveFormat format, const std::function<void(TWaveFormat&)>& change) {
    change(format);
    return format;
}

constexpr std::uint16_t Pcm = 1, Float = 3, ALaw = 6, MuLaw = 7, Ima = 0x11;
constexpr std::uint32_t Quad = 0x33, QuadSides = 0x603, X51 = 0x3F, X51Sides = 0x60F, X61 = 0x70F,
                        X71 = 0x63F;

struct Case {
    std::string name;
    TWaveFormat format;
    std::string offer;    // the extensions offered
    std::string expected; // the format's enum name, or the refusal
    TConversion conversion = TConversion::None;
    ALint samplesPerBlock = 0; // set before the upload
    std::set<std::string> missingEnums = {};
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const std::string Lacks = "it needs the audio library's ";

std::vector<Case> Cases() {
    using C = TConversion;
    const std::string all = AllExtensions;
    return {
        // Held as they are.
        {"Pcm8Mono", Format(Pcm, 1, 8), all, "AL_FORMAT_MONO8"},
        {"Pcm16Stereo", Format(Pcm, 2, 16), "", "AL_FORMAT_STEREO16"},
        {"Pcm12BitsInTwoBytes", Format(Pcm, 1, 12, 0, 2), all, "AL_FORMAT_MONO16"},
        {"Float32Stereo", Format(Float, 2, 32), all, "AL_FORMAT_STEREO_FLOAT32"},
        {"Float64Mono", Format(Float, 1, 64), all, "AL_FORMAT_MONO_DOUBLE_EXT"},
        {"MuLawMono", Format(MuLaw, 1, 8), all, "AL_FORMAT_MONO_MULAW_EXT"},
        {"ALawStereo", Format(ALaw, 2, 8), all, "AL_FORMAT_STEREO_ALAW_EXT"},
        {"MonoWhateverItsSpeaker", Format(Pcm, 1, 16, 0x4), all, "AL_FORMAT_MONO16"},
        {"MaskWithMoreSpeakersThanChannels", Format(Pcm, 2, 16, X51), all, "AL_FORMAT_STEREO16"},
        // Speaker layouts, by count and by mask.
        {"QuadByCount", Format(Pcm, 4, 16), all, "AL_FORMAT_QUAD16"},
        {"QuadBack", Format(Pcm, 4, 8, Quad), all, "AL_FORMAT_QUAD8"},
        {"QuadSides", Format(Pcm, 4, 16, QuadSides), all, "AL_FORMAT_QUAD16"},
        {"X51Back", Format(Pcm, 6, 16, X51), all, "AL_FORMAT_51CHN16"},
        {"X51Sides", Format(Pcm, 6, 8, X51Sides), all, "AL_FORMAT_51CHN8"},
        {"X61", Format(Pcm, 7, 16, X61), all, "AL_FORMAT_61CHN16"},
        {"X71", Format(Pcm, 8, 16, X71), all, "AL_FORMAT_71CHN16"},
        {"X71ByCount", Format(Float, 8, 32), all, "AL_FORMAT_71CHN32"},
        {"MuLaw51", Format(MuLaw, 6, 8), all, "AL_FORMAT_51CHN_MULAW"},
        {"Ambisonic3D", Ambisonic(Pcm, 4, 16), all, "AL_FORMAT_BFORMAT3D_16"},
        {"Ambisonic2DFloat", Ambisonic(Float, 3, 32), all, "AL_FORMAT_BFORMAT2D_FLOAT32"},
        // Block-coded, with the samples of a block given to the library.
        {"MsAdpcmMono", MsAdpcm(1, 256), all, "AL_FORMAT_MONO_MSADPCM_SOFT", C::None, 500},
        {"MsAdpcmStereo", MsAdpcm(2, 2048), all, "AL_FORMAT_STEREO_MSADPCM_SOFT", C::None, 2036},
        {"MsAdpcmOfTheLibrarysOwnBlockSize", MsAdpcm(1, 38), "AL_SOFT_MSADPCM",
         "AL_FORMAT_MONO_MSADPCM_SOFT"},
        // IMA ADPCM is decoded here, whatever the library offers: see TargetsFor.
        {"ImaMono", Format(Ima, 1, 4, 0, 256), all, "AL_FORMAT_MONO16", C::ImaAdpcmToShort},
        {"ImaStereo", Format(Ima, 2, 4, 0, 2048), "", "AL_FORMAT_STEREO16", C::ImaAdpcmToShort},
        {"Ima51", Format(Ima, 6, 4, 0, 1536), all, "AL_FORMAT_51CHN16", C::ImaAdpcmToShort},
        // Converted: wider integers to floating point, doubles where the library has none.
        {"Pcm24Stereo", Format(Pcm, 2, 24), all, "AL_FORMAT_STEREO_FLOAT32", C::Int24ToFloat},
        {"Pcm32Mono", Format(Pcm, 1, 32), all, "AL_FORMAT_MONO_FLOAT32", C::Int32ToFloat},
        {"Pcm24In71", Format(Pcm, 8, 24, X71), all, "AL_FORMAT_71CHN32", C::Int24ToFloat},
        {"Float64In51", Format(Float, 6, 64, X51), all, "AL_FORMAT_51CHN32", C::DoubleToFloat},
        {"Ambisonic24Bit", Ambisonic(Pcm, 4, 24), all, "AL_FORMAT_BFORMAT3D_FLOAT32",
         C::Int24ToFloat},
        {"Float64Ambisonic", Ambisonic(Float, 4, 64), all, "AL_FORMAT_BFORMAT3D_FLOAT32",
         C::DoubleToFloat},
        {"Float64WithFloat32Only", Format(Float, 2, 64), "AL_EXT_FLOAT32",
         "AL_FORMAT_STEREO_FLOAT32", C::DoubleToFloat},
        // ... and to 16 bits where it has no floating point at all.
        {"Pcm24WithoutFloat", Format(Pcm, 2, 24), "", "AL_FORMAT_STEREO16", C::Int24ToShort},
        {"Pcm32WithoutFloat", Format(Pcm, 1, 32), "", "AL_FORMAT_MONO16", C::Int32ToShort},
        {"Float32WithoutFloat", Format(Float, 1, 32), "", "AL_FORMAT_MONO16", C::FloatToShort},
        {"Float64WithoutFloat", Format(Float, 2, 64), "", "AL_FORMAT_STEREO16", C::DoubleToShort},
        {"Pcm24In51WithoutItsFloatFormat",
         Format(Pcm, 6, 24, X51),
         all,
         "AL_FORMAT_51CHN16",
         C::Int24ToShort,
         0,
         {"AL_FORMAT_51CHN32"}},
        // What the library lacks: companded and compressed samples never go as linear ones.
        {"MuLawWithoutItsExtension", Format(MuLaw, 1, 8), "",
         Lacks + "μ-law support (AL_EXT_MULAW), which this library lacks"},
        {"ALawWithoutItsExtension", Format(ALaw, 2, 8), "AL_EXT_MULAW",
         Lacks + "A-law support (AL_EXT_ALAW), which this library lacks"},
        {"MsAdpcmWithoutItsExtension", MsAdpcm(1, 256), "AL_EXT_IMA4",
         Lacks + "MS ADPCM support (AL_SOFT_MSADPCM), which this library lacks"},
        {"MsAdpcmWithoutBlockSizes", MsAdpcm(1, 256), "AL_SOFT_MSADPCM",
         Lacks + "MS ADPCM block size support (AL_SOFT_block_alignment), which this library "
                 "lacks"},
        {"Ima51WithoutMultichannel", Format(Ima, 6, 4, 0, 1536), "AL_EXT_FLOAT32",
         Lacks + "multichannel support (AL_EXT_MCFORMATS), which this library lacks"},
        {"X51WithoutMultichannel", Format(Pcm, 6, 16), "AL_EXT_FLOAT32",
         Lacks + "multichannel support (AL_EXT_MCFORMATS), which this library lacks"},
        {"Pcm24In51WithoutMultichannel", Format(Pcm, 6, 24), "AL_EXT_FLOAT32",
         Lacks + "multichannel support (AL_EXT_MCFORMATS), which this library lacks"},
        {"MuLaw51WithoutMultichannelMuLaw", Format(MuLaw, 6, 8), "AL_EXT_MULAW AL_EXT_MCFORMATS",
         Lacks + "multichannel μ-law support (AL_EXT_MULAW_MCFORMATS), which this library lacks"},
        {"AmbisonicWithoutItsExtension", Ambisonic(Pcm, 4, 16), "AL_EXT_MCFORMATS",
         Lacks + "ambisonic support (AL_EXT_BFORMAT), which this library lacks"},
        {"FloatOfAnExtensionWithoutItsEnum",
         Format(Float, 1, 32),
         all,
         "AL_FORMAT_MONO16",
         C::FloatToShort,
         0,
         {"AL_FORMAT_MONO_FLOAT32"}},
        // What no library format holds.
        {"ALaw51", Format(ALaw, 6, 8), all,
         "the audio library has no format for A-law sound in 5.1"},
        {"MsAdpcm51", MsAdpcm(6, 1536), all,
         "the audio library has no format for MS ADPCM sound in 5.1"},
        {"ThreeChannels", Format(Pcm, 3, 16), all,
         "it has 3 channels, and the audio library has no speaker layout of that many"},
        {"FrontCenterAndLowFrequencyAsAPair", Format(Pcm, 2, 16, 0xC), all,
         "its channel mask 0x0000000C names speakers in no layout that the audio library has"},
        {"WideSevenOne", Format(Pcm, 8, 16, 0xFF), all,
         "its channel mask 0x000000FF names speakers in no layout that the audio library has"},
        {"MaskShorterThanTheChannels", Format(Pcm, 2, 16, 0x1), all,
         "its channel mask 0x00000001 names fewer speakers than its 2 channels"},
        {"SecondOrderAmbisonics", Ambisonic(Pcm, 9, 16), all,
         "it holds ambisonics in 9 channels, and only the first order (3 or 4 channels) can be "
         "played"},
        // Encodings and sample sizes that nothing here decodes.
        {"Gsm", Format(0x31, 1, 0, 0, 65), all, "it is GSM 6.10 encoded"},
        {"UnknownTag", Format(0x1234, 2, 16), all,
         "it is encoded in a format (tag 0x1234) that this program does not know"},
        {"TagZero", Format(0, 2, 16), all, "its format tag is 0, which names no encoding"},
        {"NoChannels", Format(Pcm, 0, 16), all, "it declares no channels"},
        {"NoBits", Format(Pcm, 2, 0), all, "its format chunk gives its samples no bits"},
        {"Pcm40", Format(Pcm, 1, 40), all,
         "its samples are 40-bit integers, and only 8, 16, 24 and 32 bits can be played"},
        {"Float16", Format(Float, 1, 16), all,
         "its samples are 16-bit floating-point numbers, and only 32 and 64 bits can be played"},
        {"MuLaw16", Format(MuLaw, 1, 16), all,
         "its μ-law samples are 16 bits, where that encoding has 8"},
        {"ImaOf3Bits", Format(Ima, 1, 3, 0, 256), all,
         "its IMA ADPCM samples are 3 bits, where that encoding has 4"},
        {"ImaBlockOfHalfAWord", Format(Ima, 2, 4, 0, 258), all,
         "its IMA ADPCM blocks of 258 bytes do not hold whole words of its 2 channels"},
        {"MsAdpcmOddStereoBlock", MsAdpcm(2, 2047), all,
         "its MS ADPCM blocks of 2047 bytes do not hold whole sample pairs of its 2 channels"},
        {"MsAdpcmOwnCoefficients",
         With(MsAdpcm(1, 256),
              [](TWaveFormat& f) {
                  f.Coefficients[3] = {200, 64};
              }),
         all,
         "its MS ADPCM coefficients are not the standard ones, the only ones that the audio "
         "library decodes with"},
        {"UnknownSubFormat",
         With(Format(0xFFFE, 2, 16, 3),
              [](TWaveFormat& f) {
                  f.SubFormat = TWaveSubFormat::Unknown;
                  f.SubFormatGuid = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                     0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};
              }),
         all,
         "its encoding is the unknown extensible sub-format "
         "{44332211-6655-8877-99AA-BBCCDDEEFF00}"},
        {"ExtensibleCutShort",
         With(Format(0xFFFE, 2, 16), [](TWaveFormat& f) { f.SubFormat = TWaveSubFormat::Missing; }),
         all, "its extensible format chunk ends before it names its encoding"},
    };
}

class BufferFormat : public testing::TestWithParam<Case> {};

TEST_P(BufferFormat, IsChosenFromTheFileAndTheOffer) {
    const Case& c = GetParam();
    const Offer offer(c.offer, c.missingEnums);
    const pellmar::TUploadChoice choice = pellmar::ChooseUpload(c.format, offer);
    if (c.expected.starts_with("AL_FORMAT_")) {
        ASSERT_TRUE(choice.Upload) << choice.Refusal;
        EXPECT_EQ(choice.Upload->Format, ValueOf(c.expected));
        EXPECT_EQ(choice.Upload->Conversion, c.conversion);
        EXPECT_EQ(choice.Upload->SamplesPerBlock, c.samplesPerBlock);
        EXPECT_EQ(choice.Upload->BlockParameter, c.samplesPerBlock != 0 ? 0x200C : 0);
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
        bool HasExtension(const char*) const override { return ++asked, false; }
        ALenum EnumValue(const char*) const override { return ++asked, 0; }
        mutable int asked = 0;
    } offer;
    EXPECT_TRUE(pellmar::ChooseUpload(Format(Pcm, 2, 16), offer).Upload);
    EXPECT_EQ(offer.asked, 0);
}

template <typename T> std::vector<std::uint8_t> Bytes(std::initializer_list<T> values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

std::vector<std::uint8_t> Int24(std::initializer_list<std::int32_t> values) {
    std::vector<std::uint8_t> bytes;
    for (const std::int32_t v : values) {
        for (int shift = 0; shift < 24; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> shift));
        }
    }
    return bytes;
}

template <typename T>
std::vector<T> Convert(TConversion conversion, const std::vector<std::uint8_t>& in,
                       unsigned channels = 1, std::uint16_t blockAlign = 0) {
    ALsizei size = -1;
    TWaveFormat format;
    format.Channels = static_cast<std::uint16_t>(channels);
    format.BlockAlign = blockAlign;
    openal::TWaveBlock original(std::malloc(std::max<std::size_t>(in.size(), 1)));
    std::memcpy(original.get(), in.data(), in.size());
    const openal::TWaveBlock block = pellmar::ConvertSamples(
        conversion, format, std::move(original), static_cast<ALsizei>(in.size()), size);
    std::vector<T> out(static_cast<std::size_t>(size) / sizeof(T));
    std::memcpy(out.data(), block.get(), out.size() * sizeof(T));
    return out;
}

TEST(SampleConversion, ToFloatKeepsEveryBitOf24BitSamples) {
    using V = std::vector<float>;
    EXPECT_EQ(
        Convert<float>(TConversion::Int24ToFloat, Int24({0x7FFFFF, -0x800000, 1, -1, 0x123456})),
        (V{0x7FFFFFp-23f, -1.0f, 0x1p-23f, -0x1p-23f, 0x123456p-23f}));
    EXPECT_EQ(Convert<float>(TConversion::Int32ToFloat,
                             Bytes<std::int32_t>(
                                 {std::numeric_limits<std::int32_t>::min(), 256, -0x12345600, 0})),
              (V{-1.0f, 0x1p-23f, -0x123456p-23f, 0.0f}));
    EXPECT_EQ(Convert<float>(TConversion::DoubleToFloat, Bytes<double>({0.1, -1.5, 0.0})),
              (V{0.1f, -1.5f, 0.0f}))
        << "values beyond full scale are kept for the library to mix";
}

TEST(SampleConversion, ToShortRoundsToNearestAndSaturates) {
    using V = std::vector<std::int16_t>;
    EXPECT_EQ(Convert<std::int16_t>(TConversion::Int24ToShort,
                                    Int24({0x7FFFFF, -0x800000, 0x80, 0x7F, -0x80, -0x81, 0x1234})),
              (V{32767, -32768, 1, 0, 0, -1, 0x12}));
    EXPECT_EQ(Convert<std::int16_t>(
                  TConversion::Int32ToShort,
                  Bytes<std::int32_t>({0x7FFFFFFF, std::numeric_limits<std::int32_t>::min(), 0x8000,
                                       0x7FFF, 0x12340000})),
              (V{32767, -32768, 1, 0, 0x1234}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Convert<std::int16_t>(
                  TConversion::FloatToShort,
                  Bytes<float>({1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 0x1p-16f, 0x3p-16f, nan})),
              (V{32767, -32768, 16384, 32767, -32768, 0, 2, 0}));
    EXPECT_EQ(
        Convert<std::int16_t>(TConversion::DoubleToShort, Bytes<double>({-0.25, 0.999999, -1e300})),
        (V{-8192, 32767, -32768}));
}

TEST(SampleConversion, KeepsWholeFramesOnly) {
    // Two stereo frames of 24 bits and part of a third.
    const auto out = Convert<float>(TConversion::Int24ToFloat, Int24({1, 2, 3, 4, 5}), 2);
    EXPECT_EQ(out.size(), 4u);
}

// Two stereo blocks of 65 samples a channel: the header's sample comes first, then the codes low
// nibble first, each channel's words in turn; a code of 1 adds a quarter step (7 / 4 = 1) and
// keeps the smallest step, 9 takes it away.
TEST(SampleConversion, ImaAdpcmDecodesEachChannelOfEachBlockInTurn) {
    std::vector<std::uint8_t> file;
    for (const std::int16_t start : {1000, -3000}) {
        for (const std::int16_t header : {start, static_cast<std::int16_t>(-start)}) {
            file.insert(file.end(), {static_cast<std::uint8_t>(header),
                                     static_cast<std::uint8_t>(header >> 8), 0, 0});
        }
        for (int word = 0; word < 8; ++word) {
            file.insert(file.end(), {0x10, 0x10, 0x10, 0x10}); // left: 0, +1, 0, +1, ...
            file.insert(file.end(), {0x99, 0x99, 0x99, 0x99}); // right: -1 each
        }
    }
    const auto out = Convert<std::int16_t>(TConversion::ImaAdpcmToShort, file, 2, 72);
    ASSERT_EQ(out.size(), 2u * 2 * 65);
    for (int block = 0; block < 2; ++block) {
        const int start = block == 0 ? 1000 : -3000;
        for (int n = 0; n < 65; ++n) {
            SCOPED_TRACE("block " + std::to_string(block) + ", sample " + std::to_string(n));
            EXPECT_EQ(out[(block * 65 + n) * 2], start + n / 2);
            EXPECT_EQ(out[(block * 65 + n) * 2 + 1], -start - n);
        }
    }
}

} // namespace
