// The whole description of a wave file: its format chunk wherever it lies, the extensible
// sub-format resolved, the encodings' own fields, and the data block cut to whole frames or blocks.
#include "openal/wave_reader.h"
#include "support/wave_builder.h"
#include "toolkit/stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using openal::TWaveContainer;
using openal::TWaveSubFormat;
using wave::Builder;
using wave::Bytes;
using wave::Ramp;

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes LE16(std::uint16_t value) {
    Bytes bytes;
    wave::PutLE16(bytes, value);
    return bytes;
}

Bytes LE32(std::uint32_t value) {
    Bytes bytes;
    wave::PutLE32(bytes, value);
    return bytes;
}

// MS ADPCM's extension: samples per block, then the seven standard coefficient pairs.
Bytes MsAdpcmExtension(std::uint16_t samplesPerBlock) {
    Bytes bytes = Cat(LE16(samplesPerBlock), LE16(7));
    for (const auto& [first, second] :
         {std::pair{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}) {
        bytes = Cat(Cat(bytes, LE16(static_cast<std::uint16_t>(first))),
                    LE16(static_cast<std::uint16_t>(second)));
    }
    return bytes;
}

// A "ds64" chunk's body: the RIFF size, the data size and the sample count, 64 bits each, then an
// empty table.
Bytes Ds64(std::uint32_t dataSize) {
    return Cat(Cat(Cat(LE32(0), LE32(0)), Cat(LE32(dataSize), LE32(0))),
               Cat(Cat(LE32(0), LE32(0)), LE32(0)));
}

const Bytes OtherGuid = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                         0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};

// What a description must say; fields left empty are not checked.
struct Expected {
    TWaveContainer container = TWaveContainer::Riff;
    bool hasFormat = true;
    std::uint16_t tag = 1;
    TWaveSubFormat subFormat = TWaveSubFormat::None;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint16_t blockAlign = 4;
    std::uint16_t bits = 16;
    std::uint16_t validBits = 0;
    std::uint16_t samplesPerBlock = 0;
    std::uint32_t mask = 0;
    std::size_t coefficients = 0;
    std::optional<Bytes> data; // nullopt: no data chunk
};

struct Case {
    std::string name;
    Bytes file;
    Expected expected;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

Expected With(Expected e, const std::function<void(Expected&)>& change) {
    change(e);
    return e;
}

std::vector<Case> Cases() {
    const Bytes samples = Ramp(400);
    const Expected stereo16{.data = samples};
    return {
        {"Canonical", Builder().Data(samples).Build(), stereo16},
        // The extensible chunk's sub-format resolved, its valid bits and mask kept; the block cut
        // to whole frames of six 24-bit samples.
        {"ExtensiblePcm",
         Builder(6, 24, 48000)
             .Extensible(wave::StandardSubFormat(1), 20, 0x60F)
             .Data(Ramp(110))
             .Build(),
         {.subFormat = TWaveSubFormat::Standard,
          .channels = 6,
          .rate = 48000,
          .blockAlign = 18,
          .bits = 24,
          .validBits = 20,
          .mask = 0x60F,
          .data = Ramp(108)}},
        {"ExtensibleFloat",
         Builder(2, 32).Extensible(wave::StandardSubFormat(3), 32, 3).Data(Ramp(64)).Build(),
         {.tag = 3,
          .subFormat = TWaveSubFormat::Standard,
          .blockAlign = 8,
          .bits = 32,
          .validBits = 32,
          .mask = 3,
          .data = Ramp(64)}},
        {"Ambisonic",
         Builder(4, 16).Extensible(wave::AmbisonicSubFormat(1), 16, 0).Data(Ramp(64)).Build(),
         {.subFormat = TWaveSubFormat::Ambisonic,
          .channels = 4,
          .blockAlign = 8,
          .validBits = 16,
          .data = Ramp(64)}},
        {"UnknownSubFormat",
         Builder().Extensible(OtherGuid, 16, 3).Data(samples).Build(),
         {.tag = 0xFFFE,
          .subFormat = TWaveSubFormat::Unknown,
          .validBits = 16,
          .mask = 3,
          .data = samples}},
        {"ExtensibleCutShort",
         Builder(2, 16, 44100, 0xFFFE).Extension(LE16(16)).Data(samples).Build(),
         {.tag = 0xFFFE, .subFormat = TWaveSubFormat::Missing, .data = samples}},
        // Block-coded: whole blocks only, the part of a last block left out.
        {"ImaAdpcm",
         Builder(1, 4, 22050, 0x11).BlockAlign(256).Extension(LE16(505)).Data(Ramp(868)).Build(),
         {.tag = 0x11,
          .channels = 1,
          .rate = 22050,
          .blockAlign = 256,
          .bits = 4,
          .samplesPerBlock = 505,
          .data = Ramp(768)}},
        {"MsAdpcm",
         Builder(2, 4, 44100, 2)
             .BlockAlign(512)
             .Extension(MsAdpcmExtension(500))
             .Data(Ramp(1024))
             .Build(),
         {.tag = 2,
          .blockAlign = 512,
          .bits = 4,
          .samplesPerBlock = 500,
          .coefficients = 7,
          .data = Ramp(1024)}},
        // Chunks found by their ids wherever they lie.
        {"FormatAfterAJunkChunk", Builder().Before("JUNK", Ramp(28)).Data(samples).Build(),
         stereo16},
        {"FormatAfterTheData", Builder().Before("data", samples).Build(), stereo16},
        // An odd chunk takes its pad byte; a writer that left it out is read all the same.
        {"OddChunkWithItsPadByte", Builder().Chunk("bext", Ramp(3)).Raw({0}).Data(samples).Build(),
         stereo16},
        {"OddChunkWithoutItsPadByte", Builder().Chunk("bext", Ramp(3)).Data(samples).Build(),
         stereo16},
        // A 64-bit file's data size is in its "ds64" chunk; the chunk after the data stays out.
        {"Rf64",
         Builder()
             .RiffId("RF64")
             .Before("ds64", Ds64(400))
             .Chunk("data", samples, 0xFFFFFFFF)
             .List()
             .Build(),
         stereo16},
        // Whole-byte samples need no block alignment; narrower ones lie in the one it gives.
        {"WrongBlockAlignment", Builder().BlockAlign(3).Data(Ramp(402)).Build(),
         With(stereo16, [](Expected& e) { e.blockAlign = 3; })},
        {"TwelveBitsInTwoBytes",
         Builder(1, 12, 8000).BlockAlign(2).Data(Ramp(11)).Build(),
         {.channels = 1, .rate = 8000, .blockAlign = 2, .bits = 12, .data = Ramp(10)}},
        {"BigEndian", Builder().RiffId("RIFX").Data(samples).Build(),
         With(stereo16, [](Expected& e) { e.container = TWaveContainer::Rifx; })},
        {"PlainText",
         Bytes{'N', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', '.', '\n'},
         {.container = TWaveContainer::Other, .hasFormat = false, .data = std::nullopt}},
        {"CutInsideTheRiffHeader",
         Bytes{'R', 'I', 'F', 'F', 0x20},
         {.container = TWaveContainer::Short, .hasFormat = false, .data = std::nullopt}},
        {"NoFormatChunk",
         Cat(Bytes{'R', 'I', 'F', 'F', 0,   0,   0,   0, 'W', 'A',
                   'V', 'E', 'd', 'a', 't', 'a', 144, 1, 0,   0},
             samples),
         {.hasFormat = false, .data = samples}},
    };
}

class WaveDescription : public testing::TestWithParam<Case> {};

TEST_P(WaveDescription, Describes) {
    const Case& c = GetParam();
    const Expected& e = c.expected;
    toolkit::TMemoryStream stream(c.file);
    const openal::TWaveDescription d = openal::DescribeWaveStream(stream);
    EXPECT_EQ(d.Container, e.container);
    ASSERT_EQ(d.HasFormat, e.hasFormat);
    if (e.hasFormat) {
        const openal::TWaveFormat& f = d.Format;
        EXPECT_EQ(f.FormatTag, e.tag);
        EXPECT_EQ(f.SubFormat, e.subFormat);
        EXPECT_EQ(f.Channels, e.channels);
        EXPECT_EQ(f.SampleRate, e.rate);
        EXPECT_EQ(f.BlockAlign, e.blockAlign);
        EXPECT_EQ(f.BitsPerSample, e.bits);
        EXPECT_EQ(f.ValidBitsPerSample, e.validBits);
        EXPECT_EQ(f.SamplesPerBlock, e.samplesPerBlock);
        EXPECT_EQ(f.ChannelMask, e.mask);
        EXPECT_EQ(f.Coefficients.size(), e.coefficients);
    }
    EXPECT_EQ(d.HasData, e.data.has_value());
    if (e.data) {
        ASSERT_EQ(d.DataBytes, static_cast<std::int64_t>(e.data->size()));
        ASSERT_LE(d.DataOffset + d.DataBytes, static_cast<std::int64_t>(c.file.size()));
        const auto at = c.file.begin() + d.DataOffset;
        EXPECT_EQ(Bytes(at, at + d.DataBytes), *e.data);
    }
}

INSTANTIATE_TEST_SUITE_P(WaveDescription, WaveDescription, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Malformed files: the walk ends, finds what the format's own rules find, and the block holds
// what the file holds, in whole frames.
std::vector<Case> MalformedCases() {
    const Bytes samples = Ramp(400);
    const Expected stereo16{.data = samples};
    const Expected noData{.data = std::nullopt};
    const auto format = [](std::uint32_t declared) {
        return Builder().DeclaredFormatSize(declared).Data(Ramp(400)).Build();
    };
    return {
        // A format chunk of 0 bytes ends at offset 20: the fields are read as a chunk id and a
        // size, and the skip passes the end.
        {"FormatSize0", format(0), {.hasFormat = false, .data = std::nullopt}},
        // One of 15 takes a pad byte (the zero high byte of the bits) and the data follows it.
        {"FormatSize15", format(15), {.hasFormat = false, .data = samples}},
        // One of 17 with its byte, and no pad byte after it, before the data.
        {"FormatSize17", Builder().FormatSize(17).Data(samples).Build(), stereo16},
        {"FormatSizeFFFFFFFF", format(0xFFFFFFFF), noData},
        // A skipped chunk that claims the rest of a 32-bit size hides the data after it.
        {"ChunkSize7FFFFFFF", Builder().Chunk("LIST", Ramp(8), 0x7FFFFFFF).Data(samples).Build(),
         noData},
        {"ChunkSize80000000", Builder().Chunk("LIST", Ramp(8), 0x80000000).Data(samples).Build(),
         noData},
        {"ChunkSizeFFFFFFFF", Builder().Chunk("LIST", Ramp(8), 0xFFFFFFFF).Data(samples).Build(),
         noData},
        // A data chunk that claims more than the file holds gives what is there.
        {"DataSize7FFFFFFF", Builder().Chunk("data", samples, 0x7FFFFFFF).Build(), stereo16},
        {"DataSize80000000", Builder().Chunk("data", samples, 0x80000000).Build(), stereo16},
        {"DataSizeFFFFFFFF", Builder().Chunk("data", samples, 0xFFFFFFFF).Build(), stereo16},
        {"DataLargerThanTheFile", Builder().Chunk("data", Ramp(403), 1000).Build(), stereo16},
        // Whole frames only; less than one is an empty block.
        {"OddData", Builder().Data(Ramp(403)).Build(), stereo16},
        {"LessThanOneFrame", Builder().Data(Ramp(3)).Build(),
         With(stereo16, [](Expected& e) { e.data = Bytes(); })},
        {"EmptyData", Builder().Data({}).Build(),
         With(stereo16, [](Expected& e) { e.data = Bytes(); })},
        {"TwoDataChunksLastWins", Builder().Data(Ramp(40)).List().Data(samples).Build(), stereo16},
        {"OnlyUpperCaseData", Builder().Chunk("DATA", samples).Build(), noData},
        {"NoDataChunk", Builder().List().Build(), noData},
        {"NoChannels",
         Builder(0, 16).Data(Ramp(40)).Build(),
         {.channels = 0, .blockAlign = 0, .data = Ramp(40)}},
        {"EmptyFile",
         Bytes(),
         {.container = TWaveContainer::Short, .hasFormat = false, .data = std::nullopt}},
    };
}

INSTANTIATE_TEST_SUITE_P(WaveDescriptionMalformed, WaveDescription,
                         testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return info.param.name; });

// A file cut at any length before its data is described as far as it goes, and never raises.
TEST(WaveDescriptionDetails, AFileCutAtAnyLengthBeforeItsDataHasNone) {
    const Bytes file = Builder().Data(Ramp(400)).Build();
    for (std::size_t length = 0; length < 44; ++length) {
        SCOPED_TRACE(length);
        toolkit::TMemoryStream stream(Bytes(file.begin(), file.begin() + length));
        const openal::TWaveDescription d = openal::DescribeWaveStream(stream);
        EXPECT_EQ(d.Container, length < 12 ? TWaveContainer::Short : TWaveContainer::Riff);
        EXPECT_EQ(d.HasFormat, length >= 36);
        EXPECT_FALSE(d.HasData);
        EXPECT_EQ(d.DataBytes, 0);
    }
}

TEST(WaveDescriptionDetails, KeepsTheSubFormatAndTheCoefficientsAsTheFileHoldsThem) {
    toolkit::TMemoryStream unknown(Builder().Extensible(OtherGuid, 16, 3).Data(Ramp(8)).Build());
    const auto guid = openal::DescribeWaveStream(unknown).Format.SubFormatGuid;
    EXPECT_EQ(Bytes(guid.begin(), guid.end()), OtherGuid);

    toolkit::TMemoryStream ms(Builder(1, 4, 8000, 2)
                                  .BlockAlign(256)
                                  .Extension(MsAdpcmExtension(500))
                                  .Data(Ramp(256))
                                  .Build());
    const auto coefficients = openal::DescribeWaveStream(ms).Format.Coefficients;
    ASSERT_EQ(coefficients.size(), 7u);
    EXPECT_EQ(coefficients[1], (std::array<std::int16_t, 2>{512, -256}));
    EXPECT_EQ(coefficients[6], (std::array<std::int16_t, 2>{392, -232}));
}

} // namespace
