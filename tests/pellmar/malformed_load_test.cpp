// Malformed wave files loaded by the sound object on the real library (null output): each either
// plays what it holds or is refused with a message that names the file.
#include "sound_probe.h"
#include "test_files.h"
#include "toolkit/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using wave::Builder;
using wave::Bytes;
using wave::Ramp;

using pellmar_test::BufferValue;
using pellmar_test::Probe;
using pellmar_test::SourceValue;

// What the buffer holds after a load that plays.
struct Plays {
    ALint size;
    ALint channels;
    ALint bits;
    ALint frequency;
};

// One malformed file and its outcome: the sound it plays, or the message it is refused with
// ("{file}" stands for the file's full path). A file of null bytes is a folder of that name.
struct Case {
    std::string name;
    std::optional<Bytes> file;
    std::optional<Plays> plays;
    std::string refusal;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const std::string NoData = "The wave file {file} holds no sound data";
const std::string NoFormat = "The wave file {file} cannot be played: it has no complete format chunk";
const std::string NotWave =
    "The wave file {file} cannot be played: it does not begin with a RIFF/WAVE header";
const std::string NoChannels = "The wave file {file} cannot be played: it declares no channels";
const std::string ThreeChannels = "The wave file {file} cannot be played: it has 3 channels, and the "
                                  "audio library has no speaker layout of that many";
const std::string NoBits =
    "The wave file {file} cannot be played: its format chunk gives its samples no bits";
const std::string IsAFolder = "Cannot open file \"{file}\". Is a directory";
const std::string BadRate =
    "The wave file {file} cannot be played: its sample rate of {rate} Hz is not valid";

std::string WithRate(std::string message, const char* rate) {
    message.replace(message.find("{rate}"), 6, rate);
    return message;
}

Bytes Cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

Bytes ListChunksThenData(std::size_t count, const Bytes& samples) {
    constexpr std::uint8_t emptyList[8] = {'L', 'I', 'S', 'T', 0, 0, 0, 0};
    Bytes chunks(count * sizeof emptyList);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(chunks.data() + i * sizeof emptyList, emptyList, sizeof emptyList);
    }
    return Builder(1, 8, 8000).Raw(chunks).Data(samples).Build();
}

std::vector<Case> Cases() {
    const Bytes samples = Ramp(400);
    const Plays stereo16{400, 2, 16, 44100};
    std::vector<Case> cases = {
        // A format chunk too short for its fields; one of 15 bytes takes a pad byte, after which
        // the walk finds the data.
        {"FormatSize0", Builder().DeclaredFormatSize(0).Data(samples).Build(), {}, NoData},
        {"FormatSize15", Builder().DeclaredFormatSize(15).Data(samples).Build(), {}, NoFormat},
        {"FormatSize17", Builder().FormatSize(17).Data(samples).Build(), stereo16, ""},
        {"FormatSizeFFFFFFFF",
         Builder().DeclaredFormatSize(0xFFFFFFFF).Data(samples).Build(),
         {},
         NoData},
        // A skipped chunk whose size runs past the end hides the data after it.
        {"ListSize7FFFFFFF",
         Builder().Chunk("LIST", Ramp(8), 0x7FFFFFFF).Data(samples).Build(),
         {},
         NoData},
        {"ListSize80000000",
         Builder().Chunk("LIST", Ramp(8), 0x80000000).Data(samples).Build(),
         {},
         NoData},
        {"ListSizeFFFFFFFF",
         Builder().Chunk("LIST", Ramp(8), 0xFFFFFFFF).Data(samples).Build(),
         {},
         NoData},
        // A data chunk larger than the file plays what the file holds.
        {"DataSize7FFFFFFF", Builder().Chunk("data", samples, 0x7FFFFFFF).Build(), stereo16, ""},
        {"DataSize80000000", Builder().Chunk("data", samples, 0x80000000).Build(), stereo16, ""},
        {"DataSizeFFFFFFFF", Builder().Chunk("data", samples, 0xFFFFFFFF).Build(), stereo16, ""},
        {"DataLargerThanTheFile", Builder().Chunk("data", samples, 100000).Build(), stereo16, ""},
        // Odd data in a 16-bit file plays its whole frames.
        {"OddDataMono16", Builder(1, 16, 8000).Data(Ramp(401)).Build(), Plays{400, 1, 16, 8000},
         ""},
        {"OddDataStereo16", Builder(2, 16, 8000).Data(Ramp(402)).Build(), Plays{400, 2, 16, 8000},
         ""},
        // Less than one frame holds no sound.
        {"OneByteOfMono16", Builder(1, 16, 8000).Data(Ramp(1)).Build(), {}, NoData},
        {"EmptyData", Builder(1, 16, 8000).Data({}).Build(), {}, NoData},
        {"NoChannels", Builder(0, 16).Data(samples).Build(), {}, NoChannels},
        {"ThreeChannels", Builder(3, 16).Data(samples).Build(), {}, ThreeChannels},
        {"NoBits", Builder(2, 0).Data(samples).Build(), {}, NoBits},
        // Wider integers play as floating-point samples, whole frames of them.
        {"Bits24", Builder(2, 24).Data(Ramp(402)).Build(), Plays{536, 2, 32, 44100}, ""},
        {"Bits32", Builder(2, 32).Data(samples).Build(), Plays{400, 2, 32, 44100}, ""},
        {"Rate0", Builder(1, 16, 0).Data(samples).Build(), {}, WithRate(BadRate, "0")},
        {"RateFFFFFFFF",
         Builder(1, 16, 0xFFFFFFFF).Data(samples).Build(),
         {},
         WithRate(BadRate, "4294967295")},
        {"PlainText",
         Bytes{'N', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', '.', '\n'},
         {},
         NotWave},
        {"EmptyFile", Bytes(), {}, NoData},
        {"AFolder", std::nullopt, {}, IsAFolder},
    };
    // The stream ends inside the header or inside the first chunk's id and size.
    const Bytes canonical = Builder().Data(samples).Build();
    for (std::size_t length = 0; length < 44; ++length) {
        cases.push_back(
            {"HeaderCutAt" + std::to_string(length), Cut(canonical, length), {}, NoData});
    }
    return cases;
}

using pellmar_test::OnTheNullOutput;

class PellmarMalformedLoad : public testing::TestWithParam<Case>, protected OnTheNullOutput {};

TEST_P(PellmarMalformedLoad, PlaysWhatItHoldsOrNamesTheFileInItsRefusal) {
    const Case& c = GetParam();
    std::string path = (fDir.Path() / "malformed.wav").string();
    if (c.file) {
        fDir.Write("malformed.wav", *c.file);
    } else {
        std::filesystem::create_directory(path);
    }
    Probe sound(path);
    if (c.plays) {
        ASSERT_NO_THROW(sound.Load());
        EXPECT_EQ(SourceValue(sound.Source(), AL_BUFFER), static_cast<ALint>(sound.Buffer()));
        EXPECT_EQ(BufferValue(sound.Buffer(), AL_SIZE), c.plays->size);
        EXPECT_EQ(BufferValue(sound.Buffer(), AL_CHANNELS), c.plays->channels);
        EXPECT_EQ(BufferValue(sound.Buffer(), AL_BITS), c.plays->bits);
        EXPECT_EQ(BufferValue(sound.Buffer(), AL_FREQUENCY), c.plays->frequency);
        sound.Play();
        EXPECT_EQ(openal::alGetError(), AL_NO_ERROR);
    } else {
        std::string message = c.refusal;
        if (const auto at = message.find("{file}"); at != std::string::npos) {
            message.replace(at, 6, path);
        }
        try {
            sound.Load();
            ADD_FAILURE() << "nothing was raised";
        } catch (const toolkit::Exception& error) {
            EXPECT_EQ(error.Message(), message);
        }
        EXPECT_EQ(openal::alGetError(), AL_NO_ERROR);
        EXPECT_EQ(SourceValue(sound.Source(), AL_BUFFER), 0);
    }
    EXPECT_NO_THROW(sound.Release());
}

INSTANTIATE_TEST_SUITE_P(PellmarMalformed, PellmarMalformedLoad, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Kept out of the table, which every test process builds whole: 8 MB of empty chunks.
class PellmarManyChunks : public testing::Test, protected OnTheNullOutput {};

TEST_F(PellmarManyChunks, AMillionEmptyListChunksBeforeTheDataPlay) {
    Probe sound(fDir.Write("chunks.wav", ListChunksThenData(1000000, Ramp(400))));
    ASSERT_NO_THROW(sound.Load());
    EXPECT_EQ(SourceValue(sound.Source(), AL_BUFFER), static_cast<ALint>(sound.Buffer()));
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_SIZE), 400);
    EXPECT_NO_THROW(sound.Release());
}

} // namespace
