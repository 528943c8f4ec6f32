// The walk over an MP4 file's boxes that finds its sound track's edit list: what it reads of a
// plain header and of one crowded with empty boxes, counted through a byte source of the test's,
// and a decoder's rewind, which opens the file afresh without walking it again.
#include "mp4_boxes.h"
#include "pellmar/decoders/byte_source.h"
#include "pellmar/decoders/ffmpeg_decoder.h"
#include "pellmar/decoders/mp4_edits.h"
#include "pellmar/decoders/tags_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A file held in memory, that counts the reads made of it.
struct CountingSource final : pellmar::TByteSource {
    explicit CountingSource(std::string aBytes) : Bytes(std::move(aBytes)) {}

    std::int64_t Length() override { return static_cast<std::int64_t>(Bytes.size()); }
    std::int64_t ReadAt(void* aBuffer, std::int64_t aCount) override {
        ++Reads;
        const std::int64_t count = std::clamp<std::int64_t>(Length() - Position, 0, aCount);
        std::memcpy(aBuffer, Bytes.data() + Position, static_cast<std::size_t>(count));
        BytesRead += count;
        return count;
    }

    std::string Bytes;
    long Reads = 0;
    std::int64_t BytesRead = 0;
};

class Mp4BoxWalk : public testing::Test {
protected:
    // A second of a 1 kHz tone, stereo at 44.1 kHz, encoded as AAC in M4A by ffmpeg, which
    // writes one edit that skips its encoder's delay of 1,024 frames.
    std::string AacFile() {
        const std::string path = (fDir.Path() / "tone.m4a").string();
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=1000:d=1 "
                                    "-ac 2 -c:a aac '" +
                                    path + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    support::TempDir fDir;
};

// However the boxes lie, the walk reads through one window and within one budget for the whole
// file: a header crowded past it is left to FFmpeg's full reading of the edit list after a bounded
// count of reads, wherever the crowd lies.
TEST_F(Mp4BoxWalk, OneBudgetBoundsTheWholeWalk) {
    using pellmar::detail::Mp4MostBytes;
    using pellmar::detail::Mp4WindowBytes;
    const struct {
        const char* name;
        int lists; // edit boxes of empty boxes put before the track's media box
        int empty; // empty boxes in each
        bool plain;
        long mostReads;
    } cases[] = {
        {"as ffmpeg writes it", 0, 0, true, 4},
        {"two thousand empty boxes", 2, 1000, true, 8},
        // 33 MB of headers, 4.2 million boxes.
        {"a crowd in one list after another", 1024, 4096, false, Mp4MostBytes / Mp4WindowBytes},
        // Each list within the budget, the whole beyond it.
        {"lists that each hold less than the budget", 16, 1000, false,
         Mp4MostBytes / Mp4WindowBytes},
    };
    const std::string path = AacFile();
    const std::string crowded = (fDir.Path() / "crowded.m4a").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::copy_file(path, crowded,
                                   std::filesystem::copy_options::overwrite_existing);
        if (c.lists > 0) {
            pellmar_test::CrowdFirstTrack(crowded, c.lists, c.empty);
        }
        CountingSource source(pellmar_test::mp4::ReadFile(crowded));
        const pellmar::detail::TMp4Edits edits = pellmar::detail::Mp4Edits(source);
        std::cout << "[ measured ] " << c.name << ": " << source.Reads << " reads, "
                  << source.BytesRead << " bytes of " << source.Bytes.size() << "\n";
        EXPECT_EQ(edits.Plain, c.plain);
        EXPECT_LE(source.Reads, c.mostReads);
        EXPECT_LE(source.BytesRead, Mp4MostBytes + Mp4WindowBytes);
        if (c.plain) {
            EXPECT_EQ(edits.Track, 0);
            EXPECT_EQ(edits.TimeScale, 44100);
            EXPECT_EQ(edits.Start, 1024);
            EXPECT_EQ(edits.Length, 44100);
        }
    }
}

// A rewind opens the file afresh, so that the encoder's delay is trimmed as at the first play,
// but keeps the edit list and the tags that the first open read: it reads what the first open
// read, less the walk and the tags.
TEST_F(Mp4BoxWalk, ARewindDoesNotWalkAgain) {
    const std::string bytes = pellmar_test::mp4::ReadFile(AacFile());
    CountingSource alone(bytes);
    ASSERT_TRUE(pellmar::detail::Mp4Edits(alone).Plain);
    ASSERT_GT(alone.Reads, 0);
    CountingSource tags(bytes);
    pellmar::ReadFileTags(tags);

    CountingSource source(bytes);
    pellmar::TFfmpegDecoder decoder(source);
    const long opened = source.Reads;
    std::vector<float> frames(4096 * 2);
    ASSERT_EQ(decoder.Read(frames.data(), 4096), 4096);
    const long before = source.Reads;
    decoder.Rewind();
    EXPECT_EQ(source.Reads - before, opened - alone.Reads - tags.Reads);
    std::vector<float> again(frames.size());
    ASSERT_EQ(decoder.Read(again.data(), 4096), 4096);
    EXPECT_EQ(again, frames);
}

} // namespace
