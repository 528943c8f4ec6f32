// Files past what one buffer or a 32-bit size can hold, a file still being written, and files that
// change under a stream that plays them: the decoder hands out every frame that is there, and a
// file cut short while it plays ends the sound with a report that names it.
#include "pellmar/buffer_format.h"
#include "pellmar/decoders/sound_file.h"
#include "sound_probe.h"
#include "support/messages.h"
#include "support/waiting.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using pellmar_test::Probe;
using pellmar_test::StreamEveryFile;

wave::Bytes LE64(std::uint64_t value) {
    wave::Bytes bytes;
    wave::PutLE32(bytes, static_cast<std::uint32_t>(value));
    wave::PutLE32(bytes, static_cast<std::uint32_t>(value >> 32));
    return bytes;
}

// A 64-bit wave file of stereo 16-bit frames at 48 kHz whose data holds `frames` frames: holes of
// silence that take no disk, and at its end the given bytes.
std::string SparseRf64(const std::filesystem::path& path, std::uint64_t frames,
                       const wave::Bytes& tail) {
    const std::uint64_t dataBytes = frames * 4;
    wave::Bytes head;
    wave::PutId(head, "RF64");
    wave::PutLE32(head, 0xFFFFFFFF);
    wave::PutId(head, "WAVE");
    wave::PutId(head, "ds64");
    wave::PutLE32(head, 28);
    const wave::Bytes riffSize = LE64(4 + 36 + 24 + 8 + dataBytes), dataSize = LE64(dataBytes),
                      sampleCount = LE64(frames);
    for (const wave::Bytes* field : {&riffSize, &dataSize, &sampleCount}) {
        head.insert(head.end(), field->begin(), field->end());
    }
    wave::PutLE32(head, 0); // no table
    const wave::Bytes format = wave::Builder(2, 16, 48000).Build();
    head.insert(head.end(), format.begin() + 12, format.begin() + 36); // its "fmt " chunk
    wave::PutId(head, "data");
    wave::PutLE32(head, 0xFFFFFFFF);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()),
              static_cast<std::streamsize>(head.size()));
    out.seekp(static_cast<std::streamoff>(head.size() + dataBytes - tail.size()));
    out.write(reinterpret_cast<const char*>(tail.data()),
              static_cast<std::streamsize>(tail.size()));
    return path.string();
}

// Every frame of the file through the decoder, in chunks of a megaframe; gives the count and the
// last bytes.
std::pair<std::int64_t, wave::Bytes> ReadToTheEnd(pellmar::TSoundFile& file, std::size_t keep) {
    pellmar::TUpload upload;
    upload.Channels = file.Info().Channels;
    std::vector<std::byte> chunk;
    wave::Bytes last;
    std::int64_t total = 0;
    for (std::int64_t read; (read = pellmar::DecodeFrames(file, upload, 1 << 20, chunk)) > 0;) {
        total += read;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
        last.insert(last.end(), bytes, bytes + read * 4);
        if (last.size() > keep) {
            last.erase(last.begin(), last.end() - static_cast<long>(keep));
        }
    }
    return {total, last};
}

class PellmarLongFile : public testing::Test {
protected:
    support::TempDir fDir;
};

// More than 4 GiB of samples, as a field recorder writes a long day: the decoder finds the size in
// the "ds64" chunk and hands out every frame, the last ones exactly as the file holds them.
TEST_F(PellmarLongFile, A64BitWaveFilePast4GiBPlaysToItsLastFrame) {
    const std::uint64_t frames = (std::uint64_t{1} << 30) + 480000; // 4 GiB and 10 s
    const wave::Bytes tail = wave::Ramp(5 * 48000 * 4);             // the last 5 s
    const std::string path = SparseRf64(fDir.Path() / "day.wav", frames, tail);
    pellmar::TSoundFile file = pellmar::TSoundFile::Open(path);
    ASSERT_EQ(file.Info().Frames, static_cast<std::int64_t>(frames));
    const auto [total, last] = ReadToTheEnd(file, tail.size());
    EXPECT_EQ(total, static_cast<std::int64_t>(frames));
    EXPECT_TRUE(last == tail) << "the last frames are not the file's";
}

// A recorder that has not finished its file leaves both sizes at their largest: what is there
// plays, to its last whole frame.
TEST_F(PellmarLongFile, AFileStillBeingWrittenPlaysWhatIsThere) {
    const wave::Bytes samples = wave::Ramp(4 * 1000 + 2);
    wave::Bytes bytes = wave::Builder(2, 16, 48000).Chunk("data", samples, 0xFFFFFFFF).Build();
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0xFF;
    pellmar::TSoundFile file = pellmar::TSoundFile::Open(fDir.Write("open.wav", bytes));
    const auto [total, last] = ReadToTheEnd(file, 8);
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(last, wave::Bytes(samples.end() - 10, samples.end() - 2));
}

// A streamed file on the library's null output, changed on disk while it plays.
class PellmarChangedWhilePlaying : public testing::Test, protected pellmar_test::OnTheNullOutput {
protected:
    PellmarChangedWhilePlaying()
        : fPath(fDir.Write("long.wav", pellmar_test::ToneFile(3.0))), fSound(fPath) {
        fSound.Load();
        fSound.Play();
    }
    ~PellmarChangedWhilePlaying() override { fSound.Release(); }

    // Steps of the stream, as its timer makes them, until it ends or raises; the message raised.
    // The null output mixes in real time, so the steps go on for as long as that takes.
    std::string StepToTheEnd() {
        std::string raised;
        const bool ended = support::WaitUntil(
            [&] {
                try {
                    fSound.Streaming()->Update(nullptr);
                } catch (const toolkit::Exception& error) {
                    raised = error.Message();
                    return true;
                }
                return !fSound.Streaming()->IsStreaming();
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(ended) << "the stream never ended";
        return raised;
    }

    StreamEveryFile fStreamed;
    std::string fPath;
    Probe fSound;
};

TEST_F(PellmarChangedWhilePlaying, ACutShortFilePlaysToTheCutWithOneReport) {
    // Two seconds of sound are left; the queue holds the first one and a half.
    std::filesystem::resize_file(fPath, 44 + 88200 * 4);
    const std::string message =
        "The sound file {file} was made shorter while it played: it ends after frame 88200 of the "
        "132300 it held";
    EXPECT_EQ(StepToTheEnd(), support::WithFile(message, fPath));
    EXPECT_TRUE(fSound.IsPlaying()) << "what was queued before the cut plays on";
    EXPECT_EQ(StepToTheEnd(), "");
    EXPECT_FALSE(fSound.Streaming()->IsStreaming());
    EXPECT_FALSE(fSound.IsPlaying()) << "the sound ended at the cut";

    // The next press starts again from the first frame and plays to the cut, told already.
    EXPECT_NO_THROW(fSound.Play());
    EXPECT_TRUE(fSound.IsPlaying());
    EXPECT_EQ(StepToTheEnd(), "");
}

TEST_F(PellmarChangedWhilePlaying, ARemovedFilePlaysOnFromWhatWasOpened) {
    std::filesystem::remove(fPath);
    EXPECT_EQ(StepToTheEnd(), "");
    EXPECT_FALSE(fSound.IsPlaying());
    EXPECT_NO_THROW(fSound.Play()) << "a press plays it again";
    EXPECT_TRUE(fSound.IsPlaying());
}

} // namespace
