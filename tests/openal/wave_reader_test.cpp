// The wave file reader: a table of files built in the test, its heap use, the file it opens, and
// an upload of what it reads to the real library.
#include "allocation_probe.h"
#include "fuzz/heap_watch.h"
#include "openal/openal.h"
#include "openal/wave_reader.h"
#include "support/temp_dir.h"
#include "support/wave_builder.h"
#include "toolkit/exception.h"
#include "toolkit/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using wave::Builder;
using wave::Bytes;
using wave::Cut;
using wave::Ramp;

// What the caller's variables hold before a read, so that a test sees which ones were written.
constexpr ALenum Untouched = -7;
constexpr ALsizei KeptSize = -5;
constexpr ALint LoopMark = 0x5A5A;
char keptBlock;
ALvoid* const KeptData = &keptBlock; // never freed: it is not a block of the reader

// The reader's five outputs, set to marks first; a block handed over is given back at the end.
struct Outputs {
    ALenum format = Untouched;
    ALvoid* data = KeptData;
    ALsizei size = KeptSize;
    ALsizei frequency = -1;
    ALint loop = LoopMark;

    Outputs() = default;
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;
    ~Outputs() {
        if (data != KeptData) {
            openal::ReleaseWaveData(format, data, size, frequency);
        }
    }

    bool ReadStream(toolkit::TStream& stream) {
        return openal::ReadWaveStream(stream, format, data, size, frequency, loop);
    }
    bool Read(const Bytes& file) {
        toolkit::TMemoryStream stream(file);
        return ReadStream(stream);
    }
    void ReadFile(const std::string& name) {
        openal::ReadWaveFile(name, format, data, size, frequency, loop);
    }
    Bytes Samples() const {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return size > 0 && data != nullptr ? Bytes(bytes, bytes + size) : Bytes();
    }
};

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One file of the table and what the reader makes of it. samples: nullopt when aData and aSize
// are to keep the caller's values, empty for a null block of size 0.
struct Case {
    std::string name;
    Bytes file;
    bool result;
    ALenum format;
    ALsizei frequency;
    std::optional<Bytes> samples;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Bytes Samples400 = Ramp(400);
constexpr char PlainText[] = "Not a sound: just a line of text, written by hand.\n";

std::vector<Case> Cases() {
    const Bytes canonical = Builder(2, 16, 96000).Data(Samples400).Build();
    return {
        // Layouts and the format codes they select.
        {"Canonical", Builder(2, 16, 44100).Data(Samples400).Build(), true, AL_FORMAT_STEREO16,
         44100, Samples400},
        {"Mono8", Builder(1, 8, 11025).Data(Ramp(101)).Build(), true, AL_FORMAT_MONO8, 11025,
         Ramp(101)},
        {"Mono16", Builder(1, 16, 22050).Data(Ramp(200)).Build(), true, AL_FORMAT_MONO16, 22050,
         Ramp(200)},
        {"Stereo8", Builder(2, 8, 8000).Data(Ramp(64)).Build(), true, AL_FORMAT_STEREO8, 8000,
         Ramp(64)},
        {"NonPcmTag", Builder(1, 8, 8000, 6).Data(Ramp(30)).Build(), true, AL_FORMAT_MONO8, 8000,
         Ramp(30)},
        // Unsupported layouts: the format stays as it was, the data is read as it lies.
        {"Stereo24", Builder(2, 24, 48000).Data(Ramp(19)).Build(), true, Untouched, 48000,
         Ramp(19)},
        {"ThreeChannels", Builder(3, 16, 48000).Data(Ramp(12)).Build(), true, Untouched, 48000,
         Ramp(12)},
        // The chunks around the data.
        {"Extensible18WithList", Builder().FormatSize(18).List().Data(Samples400).Build(), true,
         AL_FORMAT_STEREO16, 44100, Samples400},
        {"Extensible40WithList",
         Builder(2, 16, 44100, 0xFFFE).FormatSize(40).List().Data(Samples400).Build(), true,
         AL_FORMAT_STEREO16, 44100, Samples400},
        {"UpperCaseDataIsSkipped", Builder().Chunk("DATA", Ramp(8, 0x90)).Data(Samples400).Build(),
         true, AL_FORMAT_STEREO16, 44100, Samples400},
        {"OnlyUpperCaseData", Builder().Chunk("DATA", Samples400).Build(), false,
         AL_FORMAT_STEREO16, 44100, std::nullopt},
        {"NoDataChunk", Builder().List().Build(), false, AL_FORMAT_STEREO16, 44100, std::nullopt},
        {"OddChunkWithoutPad", Builder().Chunk("junk", Ramp(3)).Data(Samples400).Build(), true,
         AL_FORMAT_STEREO16, 44100, Samples400},
        // A pad byte is taken as the first byte of the next id, so the walk misses the data.
        {"PadByteAfterOddChunk", Builder().Chunk("junk", Ramp(3)).Raw({0}).Data(Samples400).Build(),
         false, AL_FORMAT_STEREO16, 44100, std::nullopt},
        // The null block then goes to ReleaseWaveData like any other.
        {"EmptyData", Builder().Data({}).Build(), true, AL_FORMAT_STEREO16, 44100, Bytes()},
        {"TwoDataChunksLastWins", Builder().Data(Ramp(40, 1)).List().Data(Ramp(24, 0x80)).Build(),
         true, AL_FORMAT_STEREO16, 44100, Ramp(24, 0x80)},
        {"ChunksAfterData", Builder().Data(Samples400).List().Chunk("cue ", Ramp(24)).Build(), true,
         AL_FORMAT_STEREO16, 44100, Samples400},
        // Sizes of 2^31 and more move forward, past the end.
        {"ChunkSizeJustBelow4GiB",
         Builder().Chunk("LIST", Ramp(8), 0xFFFFFFF8).Data(Samples400).Build(), false,
         AL_FORMAT_STEREO16, 44100, std::nullopt},
        {"ChunkSizeOf2GiB", Builder().Chunk("LIST", Ramp(8), 0x80000000).Data(Samples400).Build(),
         false, AL_FORMAT_STEREO16, 44100, std::nullopt},
        {"FormatSizeJustBelow4GiB",
         Builder().DeclaredFormatSize(0xFFFFFFF0).Data(Samples400).Build(), false,
         AL_FORMAT_STEREO16, 44100, std::nullopt},
        // A format chunk shorter than its fields steps back into them; the walk still ends.
        {"FormatSizeBelow16", Builder().DeclaredFormatSize(14).Data(Samples400).Build(), false,
         AL_FORMAT_STEREO16, 44100, std::nullopt},
        // Streams that end early: bytes that are not there count as zero.
        {"EmptyStream", Bytes(), false, Untouched, 0, std::nullopt},
        {"HeaderCutAt20", Cut(canonical, 20), false, Untouched, 0, std::nullopt},
        {"HeaderCutInsideTheRate", Cut(canonical, 26), false, Untouched, 96000 & 0xFFFF,
         std::nullopt},
        {"HeaderCutBeforeTheBits", Cut(canonical, 34), false, Untouched, 96000, std::nullopt},
        {"HeaderCutInsideTheBits", Cut(canonical, 35), false, AL_FORMAT_STEREO16, 96000,
         std::nullopt},
        {"CutInsideAChunkId", Cut(canonical, 38), false, AL_FORMAT_STEREO16, 96000, std::nullopt},
        {"CutInsideAChunkSize", Cut(canonical, 42), false, AL_FORMAT_STEREO16, 96000, std::nullopt},
        {"DataChunkWithNoBytesPresent", Cut(canonical, 44), true, AL_FORMAT_STEREO16, 96000,
         Bytes()},
        // A data chunk that declares more than the stream holds gives what is there.
        {"DataDeclaresMoreThanThereIs", Builder().Chunk("data", Samples400, 1000).Build(), true,
         AL_FORMAT_STEREO16, 44100, Samples400},
        {"HundredByteFileDeclaring2GiB", Builder().Chunk("data", Ramp(56), 0x80000000).Build(),
         true, AL_FORMAT_STEREO16, 44100, Ramp(56)},
        // The block ends on a whole frame of the layout.
        {"OddDataRoundsDownToWholeFrames", Builder().Data(Ramp(403)).Build(), true,
         AL_FORMAT_STEREO16, 44100, Ramp(400)},
        {"CutShortDataRoundsDownToWholeFrames", Builder().Chunk("data", Ramp(403), 1000).Build(),
         true, AL_FORMAT_STEREO16, 44100, Ramp(400)},
        {"Mono16OddData", Builder(1, 16, 8000).Data(Ramp(5)).Build(), true, AL_FORMAT_MONO16, 8000,
         Ramp(4)},
        {"LessThanOneFrame", Builder().Data(Ramp(3)).Build(), true, AL_FORMAT_STEREO16, 44100,
         Bytes()},
    };
}

class WaveReaderTable : public testing::TestWithParam<Case> {};

TEST_P(WaveReaderTable, Reads) {
    const Case& c = GetParam();
    Outputs out;
    EXPECT_EQ(out.Read(c.file), c.result);
    EXPECT_EQ(out.format, c.format);
    EXPECT_EQ(out.frequency, c.frequency);
    EXPECT_EQ(out.loop, LoopMark);
    if (!c.samples) {
        EXPECT_EQ(out.data, KeptData);
        EXPECT_EQ(out.size, KeptSize);
    } else if (c.samples->empty()) {
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.size, 0);
    } else {
        ASSERT_NE(out.data, nullptr);
        ASSERT_NE(out.data, KeptData);
        EXPECT_EQ(out.size, static_cast<ALsizei>(c.samples->size()));
        EXPECT_EQ(out.Samples(), *c.samples);
    }
}

INSTANTIATE_TEST_SUITE_P(WaveReader, WaveReaderTable, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The malformed classes that the first table does not already hold: there are its empty stream,
// its cuts at 20, 26, 34, 35, 38 and 42 bytes, format sizes 14 and 0xFFFFFFF0, a skipped chunk of
// 2^31 bytes, a data chunk beyond the end of the file or of 2^31 bytes, odd data in 16-bit files,
// 3 channels and 24 bits. An unreadable name (missing, a folder) is the file tests' below.
std::vector<Case> MalformedCases() {
    const Bytes canonical = Builder(2, 16, 96000).Data(Samples400).Build();
    std::vector<Case> cases = {
        // A format chunk of 0 bytes ends at offset 20: the tag and channels are read as a chunk
        // id, the rate as its size, and the skip passes the end.
        {"FormatSize0", Builder().DeclaredFormatSize(0).Data(Samples400).Build(), false,
         AL_FORMAT_STEREO16, 44100, std::nullopt},
        {"FormatSize15", Builder().DeclaredFormatSize(15).Data(Samples400).Build(), false,
         AL_FORMAT_STEREO16, 44100, std::nullopt},
        // An odd format chunk is followed by the next chunk with no pad byte between them.
        {"FormatSize17WithItsByte", Builder().FormatSize(17).Data(Samples400).Build(), true,
         AL_FORMAT_STEREO16, 44100, Samples400},
        {"FormatSize17DeclaredOnly", Builder().DeclaredFormatSize(17).Data(Samples400).Build(),
         false, AL_FORMAT_STEREO16, 44100, std::nullopt},
        {"FormatSizeFFFFFFFF", Builder().DeclaredFormatSize(0xFFFFFFFF).Data(Samples400).Build(),
         false, AL_FORMAT_STEREO16, 44100, std::nullopt},
        // A skipped chunk that claims the rest of a 32-bit size hides the data after it.
        {"ChunkSize7FFFFFFF", Builder().Chunk("LIST", Ramp(8), 0x7FFFFFFF).Data(Samples400).Build(),
         false, AL_FORMAT_STEREO16, 44100, std::nullopt},
        {"ChunkSizeFFFFFFFF", Builder().Chunk("LIST", Ramp(8), 0xFFFFFFFF).Data(Samples400).Build(),
         false, AL_FORMAT_STEREO16, 44100, std::nullopt},
        // A data chunk that claims as much gives what the file holds.
        {"DataSize7FFFFFFF", Builder().Chunk("data", Samples400, 0x7FFFFFFF).Build(), true,
         AL_FORMAT_STEREO16, 44100, Samples400},
        {"DataSizeFFFFFFFF", Builder().Chunk("data", Samples400, 0xFFFFFFFF).Build(), true,
         AL_FORMAT_STEREO16, 44100, Samples400},
        {"NoChannels", Builder(0, 16).Data(Ramp(40)).Build(), true, Untouched, 44100, Ramp(40)},
        {"NoBits", Builder(2, 0).Data(Ramp(40)).Build(), true, Untouched, 44100, Ramp(40)},
        {"Stereo32", Builder(2, 32).Data(Ramp(40)).Build(), true, Untouched, 44100, Ramp(40)},
        // The rate is handed on as it is; the library judges it.
        {"Rate0", Builder(1, 16, 0).Data(Ramp(40)).Build(), true, AL_FORMAT_MONO16, 0, Ramp(40)},
        {"RateFFFFFFFF", Builder(1, 16, 0xFFFFFFFF).Data(Ramp(40)).Build(), true, AL_FORMAT_MONO16,
         -1, Ramp(40)},
        // Text: its bytes 16 to 19 ("t a ") make a format size far past the end; 22 and 34 are
        // no layout.
        {"PlainText", Bytes(std::begin(PlainText), std::end(PlainText) - 1), false, Untouched,
         ' ' | 'o' << 8 | 'f' << 16 | ' ' << 24, std::nullopt},
    };
    // Every other length at which the stream ends inside the header or the first chunk's id and
    // size. The rate's bytes 24 to 27 and the bits' byte 34 count only once present.
    const std::set<std::size_t> named = {0, 20, 26, 34, 35, 38, 42};
    for (std::size_t length = 0; length < 44; ++length) {
        if (named.contains(length)) {
            continue;
        }
        const ALsizei frequency = length >= 27 ? 96000 : length == 26 ? (96000 & 0xFFFF) : 0;
        cases.push_back({"HeaderCutAt" + std::to_string(length), Cut(canonical, length), false,
                         length >= 35 ? AL_FORMAT_STEREO16 : Untouched, frequency, std::nullopt});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WaveReaderMalformed, WaveReaderTable, testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return info.param.name; });

// The rules that hold for any input, on every row of both tables: among them, no heap request
// larger than the file.
TEST_P(WaveReaderTable, KeepsTheRulesOfEveryRead) {
    const auto heap = wave_checks::MakeHeapWatch();
    for (const auto& fault : wave_checks::CheckEveryRead(GetParam().file, heap.get())) {
        ADD_FAILURE() << fault;
    }
}

TEST(WaveReader, OffsetsCountFromWhereTheStreamIsPositioned) {
    const Bytes file =
        Concat(Ramp(5, 0xA0), Builder().FormatSize(18).List().Data(Samples400).Build());
    toolkit::TMemoryStream stream(file);
    stream.SetPosition(5);
    Outputs out;
    EXPECT_TRUE(out.ReadStream(stream));
    EXPECT_EQ(out.Samples(), Samples400);
}

// The heap record of the test program's own allocator wrappers.
TEST(WaveReaderHeap, EarlierDataBlocksAreFreed) {
    toolkit::TMemoryStream stream(Builder().Data(Ramp(40)).Data(Ramp(24)).Data(Ramp(400)).Build());
    Outputs out;
    probe::Begin();
    const bool found = out.ReadStream(stream);
    const probe::Record record = probe::End();
    EXPECT_TRUE(found);
    EXPECT_EQ(record.allocations, 3);
    EXPECT_EQ(record.live, 1) << "only the block handed over may stay";
    EXPECT_EQ(out.Samples(), Ramp(400));
}

TEST(WaveReaderHeap, AllocatesNoMoreThanTheStreamHolds) {
    const Bytes file = Builder().Chunk("data", Ramp(56), 0x80000000).Build();
    ASSERT_EQ(file.size(), 100u);
    toolkit::TMemoryStream stream(file);
    probe::Begin();
    {
        Outputs out;
        out.ReadStream(stream);
    }
    const probe::Record record = probe::End();
    EXPECT_LE(record.largest, file.size());
    EXPECT_EQ(record.live, 0);
}

TEST(WaveReaderHeap, ExhaustedHeapRaisesAndLeavesNothingBehind) {
    toolkit::TMemoryStream stream(Builder().Data(Ramp(40)).Data(Samples400).Build());
    Outputs out;
    probe::Begin(Samples400.size());
    EXPECT_THROW(out.ReadStream(stream), std::bad_alloc);
    const probe::Record record = probe::End();
    EXPECT_EQ(record.live, 0);
    EXPECT_EQ(out.data, KeptData);
    EXPECT_EQ(out.size, KeptSize);
}

// Files in a folder of the test's own, removed afterwards.
class WaveReaderFile : public testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        return fDir.Write(name, bytes);
    }

    static int OpenDescriptors() {
        int count = 0;
        for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
             it != std::filesystem::directory_iterator(); ++it) {
            ++count;
        }
        return count;
    }

    support::TempDir fDir;
    const std::filesystem::path& fFolder = fDir.Path();
};

TEST_F(WaveReaderFile, ReadsAFileAsItsStream) {
    const Bytes file = Builder(1, 16, 22050).FormatSize(18).List().Data(Ramp(70000)).Build();
    Outputs fromFile;
    fromFile.ReadFile(Write("tune.wav", file));
    EXPECT_EQ(fromFile.format, AL_FORMAT_MONO16);
    EXPECT_EQ(fromFile.frequency, 22050);
    EXPECT_EQ(fromFile.loop, LoopMark);
    EXPECT_EQ(fromFile.Samples(), Ramp(70000));
}

TEST_F(WaveReaderFile, ClosesTheFileOnEveryPath) {
    const std::string good = Write("good.wav", Builder().Data(Samples400).Build());
    const std::string noData = Write("nodata.wav", Builder().List().Build());
    const std::string bigData = Write("big.wav", Builder().Data(Ramp(1 << 20)).Build());
    std::filesystem::create_directory(fFolder / "folder.wav");
    const struct {
        const char* what;
        std::string name;
        bool exhausted;
    } cases[] = {
        {"a good file", good, false},
        {"a file without data", noData, false},
        {"a read that raises", bigData, true},
        {"a missing file", (fFolder / "missing.wav").string(), false},
        {"a folder", (fFolder / "folder.wav").string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = OpenDescriptors();
        Outputs out;
        if (c.exhausted) {
            probe::Begin(1 << 20);
        }
        try {
            out.ReadFile(c.name);
        } catch (const std::exception&) {
        }
        probe::End();
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

// The stream's own tests check what the error says; here, that the reader writes nothing then.
TEST_F(WaveReaderFile, AFileThatCannotBeOpenedRaisesAndWritesNothing) {
    Outputs out;
    EXPECT_THROW(out.ReadFile((fFolder / "missing.wav").string()), toolkit::EFOpenError);
    EXPECT_EQ(out.format, Untouched);
    EXPECT_EQ(out.data, KeptData);
    EXPECT_EQ(out.size, KeptSize);
    EXPECT_EQ(out.frequency, -1);
}

// The real library refuses a block that ends inside a frame; what the reader hands over of an
// odd, cut-short chunk uploads as it is.
TEST(WaveReaderRealLibrary, CutShortOddChunkUploads) {
    ASSERT_TRUE(openal::LoadOpenALLibrary(openal::LibraryFileName));
    openal::OpenDefaultContext(0, {});
    ASSERT_NE(openal::alcGetCurrentContext(), nullptr);

    Outputs out;
    ASSERT_TRUE(out.Read(Builder().Chunk("data", Ramp(403), 1000).Build()));
    ALuint buffer = 0;
    openal::alGetError();
    openal::alGenBuffers(1, &buffer);
    openal::alBufferData(buffer, out.format, out.data, out.size - 1, out.frequency);
    EXPECT_EQ(openal::alGetError(), AL_INVALID_VALUE) << "a partial frame was accepted";
    openal::alBufferData(buffer, out.format, out.data, out.size, out.frequency);
    EXPECT_EQ(openal::alGetError(), AL_NO_ERROR);
    ALint size = 0;
    openal::alGetBufferi(buffer, AL_SIZE, &size);
    EXPECT_EQ(size, out.size);

    openal::alDeleteBuffers(1, &buffer);
    openal::CloseCurrentContext();
}

} // namespace
