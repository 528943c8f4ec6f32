// What the sound object's Load makes of each kind of file, on the real library (null output): the
// sound it plays, or the refusal that names the file. The reader's and the format choice's own
// tables hold every variant of each kind; here stands one file of each.
#include "sound_probe.h"
#include "support/messages.h"
#include "test_files.h"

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

// One file and its outcome: the sound it plays, or the message it is refused with ("{file}"
// stands for the file's full path). No bytes: a folder of that name.
struct Case {
    std::string name;
    std::optional<Bytes> file;
    std::optional<Plays> plays;
    std::string refusal;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const std::string CannotBePlayed = "The sound file {file} cannot be played: ";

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
    return {
        // What plays: what the file holds, in whole frames, converted where it must be.
        {"EightBitStereoWithAListChunk",
         Builder(2, 8, 22050).FormatSize(18).List().Data(Ramp(1000)).Build(),
         Plays{2000, 2, 16, 22050}, ""},
        {"DataLargerThanTheFile", Builder().Chunk("data", samples, 100000).Build(),
         Plays{400, 2, 16, 44100}, ""},
        {"OddData", Builder(2, 16, 8000).Data(Ramp(402)).Build(), Plays{400, 2, 16, 8000}, ""},
        {"Bits24AsFloatingPoint", Builder(2, 24, 44100).Data(Ramp(402)).Build(),
         Plays{536, 2, 32, 44100}, ""},
        // What is refused, one file of each kind of refusal.
        {"NoData",
         Builder(2, 16, 44100).List().Build(),
         {},
         CannotBePlayed + "it holds no sound data"},
        {"EmptyData",
         Builder(2, 16, 44100).Data({}).Build(),
         {},
         "The sound file {file} holds no sound data"},
        {"NotASoundFile",
         Bytes{'N', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', '.', '\n'},
         {},
         CannotBePlayed + "it is in no sound format that this program reads"},
        {"NoFormatChunk",
         Builder().DeclaredFormatSize(15).Data(samples).Build(),
         {},
         CannotBePlayed + "it has no complete format chunk"},
        {"AnEncodingNothingDecodes",
         Builder(1, 4, 8000, 0x64).BlockAlign(60).Data(Ramp(600)).Build(),
         {},
         CannotBePlayed + "it is G.726 ADPCM encoded"},
        {"ALayoutTheLibraryHasNot",
         Builder(9, 16).Data(samples).Build(),
         {},
         CannotBePlayed +
             "it has 9 channels, and the audio library has no speaker layout of that many"},
        {"Rate0",
         Builder(1, 16, 0).Data(samples).Build(),
         {},
         CannotBePlayed + "its sample rate of 0 Hz is not valid"},
        {"RateFFFFFFFF",
         Builder(1, 16, 0xFFFFFFFF).Data(samples).Build(),
         {},
         CannotBePlayed + "its sample rate of 4294967295 Hz is not valid"},
        {"AFolder", std::nullopt, {}, "Cannot open file \"{file}\". Is a directory"},
    };
}

using pellmar_test::OnTheNullOutput;

class PellmarLoadOutcome : public testing::TestWithParam<Case>, protected OnTheNullOutput {};

TEST_P(PellmarLoadOutcome, PlaysWhatItHoldsOrNamesTheFileInItsRefusal) {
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
        EXPECT_EQ(support::MessageOf([&] { sound.Load(); }), support::WithFile(c.refusal, path));
        EXPECT_EQ(openal::alGetError(), AL_NO_ERROR);
        EXPECT_EQ(SourceValue(sound.Source(), AL_BUFFER), 0);
        EXPECT_EQ(BufferValue(sound.Buffer(), AL_SIZE), 0);
        sound.Play(); // nothing to play, and no harm
    }
    EXPECT_NO_THROW(sound.Release());
}

INSTANTIATE_TEST_SUITE_P(PellmarLoad, PellmarLoadOutcome, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Kept out of the table, which every test process builds whole: 8 MB of empty chunks. The wave
// reader finds the sound wherever it lies; the decoder is shown only the format and the sound.
class PellmarManyChunks : public testing::Test, protected OnTheNullOutput {};

TEST_F(PellmarManyChunks, AMillionEmptyListChunksBeforeTheDataPlay) {
    Probe sound(fDir.Write("chunks.wav", ListChunksThenData(1000000, Ramp(400))));
    ASSERT_NO_THROW(sound.Load());
    EXPECT_EQ(SourceValue(sound.Source(), AL_BUFFER), static_cast<ALint>(sound.Buffer()));
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_SIZE), 800);
    EXPECT_NO_THROW(sound.Release());
}

} // namespace
