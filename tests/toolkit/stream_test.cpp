// File and memory streams: reads against the bytes they hold, positions, and the open errors.
#include "support/temp_dir.h"
#include "support/wave_builder.h"
#include "toolkit/exception.h"
#include "toolkit/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes whose pattern does not repeat at any power of two, so a read from the wrong offset shows.
Bytes Pattern(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) % 251);
    }
    return bytes;
}

struct Step {
    std::int64_t position;
    std::int64_t count;
};

// Reads from position, compared with what the bytes hold there; fewer or none past the end.
void ExpectReads(toolkit::TStream& stream, const Bytes& bytes, const std::vector<Step>& steps) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    for (const Step& step : steps) {
        SCOPED_TRACE("read of " + std::to_string(step.count) + " at " +
                     std::to_string(step.position));
        stream.SetPosition(step.position);
        Bytes got(static_cast<std::size_t>(step.count), 0xEE);
        const std::int64_t expected = std::clamp<std::int64_t>(size - step.position, 0, step.count);
        ASSERT_EQ(stream.Read(got.data(), step.count), expected);
        EXPECT_EQ(stream.Position(), step.position + expected);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + expected, bytes.begin() + step.position));
    }
}

// Small reads, reads across the buffer's edge, a large read after a small one, a small read
// after a large one, steps backwards, and reads at and past the end.
const std::vector<Step> Steps = {
    {0, 36},    {36, 8},     {44, 100000},  {100044, 8}, {65530, 20}, {10, 4},
    {65536, 1}, {131000, 1}, {199990, 100}, {200000, 8}, {300000, 8}, {5, 0},
};

// Files in a folder of the test's own, which is the working directory while the test runs.
class FileStream : public testing::Test {
protected:
    support::TempDir fDir;
    support::WorkingDirectory fHere{fDir.Path()};
    const std::filesystem::path& fFolder = fDir.Path();
};

TEST_F(FileStream, ReadsWhatTheFileHoldsWhereverItIsPositioned) {
    const Bytes bytes = Pattern(200000);
    const std::string path = (fFolder / "pattern.bin").string();
    wave::WriteFile(path, bytes);
    toolkit::TFileStream stream(path);
    EXPECT_EQ(stream.Size(), 200000);
    ExpectReads(stream, bytes, Steps);
}

TEST_F(FileStream, OpenErrorNamesTheExpandedPathAndTheSystemsReason) {
    std::filesystem::create_directory(fFolder / "folder");
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"missing.wav", "Cannot open file \"" + (fFolder / "missing.wav").string() +
                            "\". No such file or directory"},
        {"./nowhere/../missing.wav", "Cannot open file \"" + (fFolder / "missing.wav").string() +
                                         "\". No such file or directory"},
        {"folder", "Cannot open file \"" + (fFolder / "folder").string() + "\". Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            toolkit::TFileStream stream(c.name);
            ADD_FAILURE() << "opened";
        } catch (const toolkit::EFOpenError& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

TEST_F(FileStream, KnowsItsExpandedName) {
    wave::WriteFile("tune.wav", Pattern(10));
    toolkit::TFileStream stream("./tune.wav");
    EXPECT_EQ(stream.FileName(), (fFolder / "tune.wav").string());
}

TEST(MemoryStream, ReadsWhatItHoldsWhereverItIsPositioned) {
    const Bytes bytes = Pattern(200000);
    toolkit::TMemoryStream stream(bytes);
    EXPECT_EQ(stream.Size(), 200000);
    ExpectReads(stream, bytes, Steps);
}

TEST(MemoryStream, SeeksFromTheCurrentPositionAndNeverBeforeTheStart) {
    toolkit::TMemoryStream stream(Pattern(100));
    stream.SetPosition(40);
    EXPECT_EQ(stream.Seek(-10), 30);
    EXPECT_EQ(stream.Seek(500), 530);
    EXPECT_THROW(stream.Seek(-531), toolkit::Exception);
    EXPECT_THROW(stream.SetPosition(-1), toolkit::Exception);
    EXPECT_EQ(stream.Position(), 530);
}

} // namespace
