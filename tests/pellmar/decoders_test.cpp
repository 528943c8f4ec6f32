// pellmar's decoders: the table's choice by a file's bytes, FFmpeg's refusals in words and its
// fence against files that name other files, reads that fail, files changed between plays, the
// last partial block of an ADPCM file, and sounds whose announced length is wrong.
#include "mp4_boxes.h"
#include "pellmar/buffer_format.h"
#include "pellmar/decoders/byte_source.h"
#include "pellmar/decoders/decoder_table.h"
#include "pellmar/decoders/dts_words_view.h"
#include "pellmar/decoders/sound_file.h"
#include "pellmar/decoders/wrapped_stream.h"
#include "read_all.h"
#include "sound_probe.h"
#include "test_files.h"

#include "toolkit/exception.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

// Reads of the sound file fail from a chosen offset on, as a failing disk's do: every pread of the
// test binary comes here, and the others go on to the system.
namespace {
std::atomic<long long> FailFrom{-1};
}
extern "C" ssize_t pread(int aHandle, void* aBuffer, size_t aCount, off_t aOffset) {
    const long long from = FailFrom.load();
    if (from >= 0 && aOffset + static_cast<off_t>(aCount) > from) {
        if (aOffset >= from) {
            errno = EIO;
            return -1;
        }
        aCount = static_cast<size_t>(from - aOffset);
    }
    return syscall(SYS_pread64, aHandle, aBuffer, aCount, aOffset);
}

namespace {

using pellmar::TSoundFile;

// The error message of what aCall raises; empty where it raises nothing.
template <typename Call> std::string Raised(Call aCall) {
    try {
        aCall();
    } catch (const toolkit::Exception& error) {
        return error.Message();
    }
    return "";
}

using pellmar_test::ReadAll;

// How many frames aPlayed lies behind aReference (ahead where negative), by the closest match of a
// stretch of its first channel within 2,048 frames either way.
long Offset(const std::vector<float>& aPlayed, const std::vector<float>& aReference,
            std::size_t aChannels) {
    constexpr long Reach = 2048, From = 4096, Stretch = 2048;
    const auto frames = [&](const std::vector<float>& v) {
        return static_cast<long>(v.size() / aChannels);
    };
    long best = 0;
    double bestError = -1;
    for (long lag = -Reach; lag <= Reach; ++lag) {
        if (From + Stretch > frames(aPlayed) || From - lag < 0 ||
            From - lag + Stretch > frames(aReference)) {
            continue;
        }
        double error = 0;
        for (long i = From; i < From + Stretch; ++i) {
            const double d = aPlayed[static_cast<std::size_t>(i) * aChannels] -
                             aReference[static_cast<std::size_t>(i - lag) * aChannels];
            error += d * d;
        }
        if (bestError < 0 || error < bestError) {
            bestError = error;
            best = lag;
        }
    }
    return best;
}

class PellmarDecoders : public testing::Test {
protected:
    ~PellmarDecoders() override { FailFrom = -1; }

    // Runs ffmpeg (another program, as the files people have come from) to write aName.
    std::string Ffmpeg(const std::string& aArguments, const std::string& aName) {
        const std::string path = (fDir.Path() / aName).string();
        const std::string command =
            "ffmpeg -nostdin -v error -y " + aArguments + " '" + path + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    std::string Path(const std::string& aName, const std::string& aExtension) const {
        return (fDir.Path() / (aName + "." + aExtension)).string();
    }
    static void Run(const std::string& aCommand) {
        EXPECT_EQ(std::system((aCommand + " 2>&1").c_str()), 0) << aCommand;
    }
    // A file of native floats.
    static std::vector<float> FloatFile(const std::string& aPath) {
        std::ifstream in(aPath, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }
    // Two seconds of a 1 kHz tone in each of aChannels channels, as ffmpeg's lavfi source.
    static std::string Tone(int aRate = 44100, int aSeconds = 2) {
        return "-f lavfi -i sine=f=1000:r=" + std::to_string(aRate) +
               ":d=" + std::to_string(aSeconds) + " -af 'pan=stereo|c0=c0|c1=c0'";
    }

    support::TempDir fDir;
};

// The decoder is chosen by the bytes a file begins with, whatever its name.
TEST_F(PellmarDecoders, TheTableChoosesByTheFilesBytes) {
    using B = std::vector<std::uint8_t>;
    const auto bytes = [](std::string_view text) { return B(text.begin(), text.end()); };
    using namespace std::string_view_literals;
    const auto oggPage = [&](const std::string& codec) {
        B page = bytes("OggS");
        page.resize(28, 0);
        const B id = bytes(codec);
        page.insert(page.end(), id.begin(), id.end());
        return page;
    };
    B id3 = bytes("ID3");
    id3.insert(id3.end(), {4, 0, 0, 0, 0, 0, 20});
    id3.resize(30, 0);
    B id3Mp3 = id3, id3Flac = id3;
    id3Mp3.insert(id3Mp3.end(), {0xFF, 0xFB, 0x90, 0x64});
    // Version 2.4 with its footer flag: the tag's ten bytes repeated at its end, "3DI" first.
    B id3Footer = id3;
    id3Footer[5] = 0x10;
    const B footer = bytes("3DI\x04\0\x10\0\0\0\x14"sv);
    id3Footer.insert(id3Footer.end(), footer.begin(), footer.end());
    id3Footer.insert(id3Footer.end(), {0xFF, 0xFB, 0x90, 0x64});
    B avi = bytes("RIFF\0\x10\0\0AVI LIST"sv);
    const B flac = bytes("fLaC");
    id3Flac.insert(id3Flac.end(), flac.begin(), flac.end());
    B m4a = {0, 0, 0, 0x20};
    const B ftyp = bytes("ftypM4A ");
    m4a.insert(m4a.end(), ftyp.begin(), ftyp.end());
    // Transport stream packets of aSize bytes with their sync byte aSyncAt into each, aCount of
    // them, after aLead bytes of a packet cut off; aBroken, where set, is a packet without it.
    const auto packets = [](std::size_t aSize, std::size_t aSyncAt, std::size_t aCount,
                            std::size_t aLead = 0, std::size_t aBroken = SIZE_MAX) {
        B head(aLead + aSize * aCount, 0xFF);
        for (std::size_t i = 0; i < aCount; ++i) {
            head[aLead + i * aSize + aSyncAt] = i == aBroken ? 0x48 : 0x47;
        }
        return head;
    };
    // A tracker module's signature at its place, after zeros.
    const auto at = [&](std::size_t aAt, std::string_view aId) {
        B head(aAt, 0);
        head.insert(head.end(), aId.begin(), aId.end());
        return head;
    };
    B waveWithTag = at(1080, "M.K.");
    const B waveHead = bytes("RIFF\x24\0\0\0WAVEfmt "sv);
    std::copy(waveHead.begin(), waveHead.end(), waveWithTag.begin());
    const struct {
        const char* name;
        B head;
        const char* row;
        pellmar::TDecoderKind decoder;
    } cases[] = {
        {"wave", bytes("RIFF\x24\0\0\0WAVEfmt "sv), "wave", pellmar::TDecoderKind::Wave},
        {"AIFF", bytes("FORM\0\0\0\0AIFF"sv), "AIFF", pellmar::TDecoderKind::Either},
        {"FLAC", flac, "FLAC", pellmar::TDecoderKind::Either},
        {"FLAC behind an ID3 tag", id3Flac, "FLAC", pellmar::TDecoderKind::Either},
        {"Ogg Vorbis", oggPage("\x01vorbis"), "Ogg Vorbis", pellmar::TDecoderKind::Either},
        {"Ogg Opus", oggPage("OpusHead"), "Ogg Opus", pellmar::TDecoderKind::Ffmpeg},
        {"Ogg Speex", oggPage("Speex   "), "Ogg Speex", pellmar::TDecoderKind::Ffmpeg},
        {"Ogg FLAC",
         oggPage("\x7F"
                 "FLAC"),
         "Ogg", pellmar::TDecoderKind::Either},
        {"AVI", avi, "AVI", pellmar::TDecoderKind::Ffmpeg},
        {"MP3 behind an ID3 tag", id3Mp3, "MP3", pellmar::TDecoderKind::Ffmpeg},
        {"MP3", {0xFF, 0xFB, 0x90, 0x64}, "MP3", pellmar::TDecoderKind::Ffmpeg},
        {"MP3 behind an ID3 tag with a footer", id3Footer, "MP3", pellmar::TDecoderKind::Ffmpeg},
        {"MP2",
         {0xFF, 0xFD, 0x90, 0x64},
         "MPEG audio layer I or II",
         pellmar::TDecoderKind::Ffmpeg},
        {"MPEG audio layer I",
         {0xFF, 0xFF, 0x90, 0x64},
         "MPEG audio layer I or II",
         pellmar::TDecoderKind::Ffmpeg},
        {"ADTS", {0xFF, 0xF1, 0x50, 0x80}, "AAC in ADTS", pellmar::TDecoderKind::Ffmpeg},
        {"M4A", m4a, "MP4, M4A or 3GP", pellmar::TDecoderKind::Ffmpeg},
        {"Matroska", {0x1A, 0x45, 0xDF, 0xA3}, "Matroska or WebM", pellmar::TDecoderKind::Ffmpeg},
        {"WavPack", bytes("wvpk"), "WavPack", pellmar::TDecoderKind::Ffmpeg},
        {"AC-3", {0x0B, 0x77, 0, 0}, "AC-3 or E-AC-3", pellmar::TDecoderKind::Ffmpeg},
        {"DSF", bytes("DSD \x1C\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0fmt "sv), "DSF",
         pellmar::TDecoderKind::Ffmpeg},
        {"DSDIFF", bytes("FRM8\0\0\0\0\0\0\0\0DSD FVER"sv), "DSDIFF",
         pellmar::TDecoderKind::Ffmpeg},
        {"MOD", at(1080, "M.K."), "a tracker module", pellmar::TDecoderKind::Ffmpeg},
        {"MOD of 16 channels", at(1080, "16CH"), "a tracker module", pellmar::TDecoderKind::Ffmpeg},
        {"S3M", at(44, "SCRM"), "a tracker module", pellmar::TDecoderKind::Ffmpeg},
        {"XM", bytes("Extended Module: tune"), "a tracker module", pellmar::TDecoderKind::Ffmpeg},
        {"IT", bytes("IMPMtune"), "a tracker module", pellmar::TDecoderKind::Ffmpeg},
        // The kinds before it keep their files, whatever lies where a module's tag would.
        {"wave with a module's tag", waveWithTag, "wave", pellmar::TDecoderKind::Wave},
        {"a MOD's tag without its digits", at(1080, "1xCH"), "anything else",
         pellmar::TDecoderKind::Either},
        {"CAF", bytes("caff\0\x01\0\0desc"sv), "CAF", pellmar::TDecoderKind::Either},
        {"AMR-NB", bytes("#!AMR\n\x3C"), "AMR-NB", pellmar::TDecoderKind::Ffmpeg},
        {"AMR-WB", bytes("#!AMR-WB\n\x44"), "AMR-WB", pellmar::TDecoderKind::Ffmpeg},
        {"RealMedia", bytes(".RMF\0\0\0\x12"sv), "RealMedia", pellmar::TDecoderKind::Ffmpeg},
        {"RealAudio", bytes(".ra\xFD\0\x03"sv), "RealMedia", pellmar::TDecoderKind::Ffmpeg},
        {"a RealMedia pointer", bytes("rtsp://example.org/voice.rm\n"), "a pointer at a stream",
         pellmar::TDecoderKind::None},
        {"a pointer after a blank line", bytes("\r\n  pnm://example.org/a.ra\r\n"),
         "a pointer at a stream", pellmar::TDecoderKind::None},
        {"a playlist", bytes("#EXTM3U\n"), "anything else", pellmar::TDecoderKind::Either},
        {"MPEG-TS", packets(188, 0, 8), "MPEG transport stream", pellmar::TDecoderKind::Ffmpeg},
        {"M2TS", packets(192, 4, 8), "MPEG transport stream", pellmar::TDecoderKind::Ffmpeg},
        {"MPEG-TS cut within a packet", packets(188, 0, 9, 100), "MPEG transport stream",
         pellmar::TDecoderKind::Ffmpeg},
        {"a short file of seven packets", packets(188, 0, 7), "MPEG transport stream",
         pellmar::TDecoderKind::Ffmpeg},
        {"seven packets of a longer file",
         [&] {
             B head = packets(188, 0, 7);
             head.resize(4096, 0);
             return head;
         }(),
         "anything else", pellmar::TDecoderKind::Either},
        {"two packets", packets(188, 0, 2), "anything else", pellmar::TDecoderKind::Either},
        {"a packet without its sync", packets(188, 0, 12, 0, 5), "anything else",
         pellmar::TDecoderKind::Either},
        {"FLV", bytes("FLV\x01\x04\0\0\0\x09"sv), "Flash video (FLV)",
         pellmar::TDecoderKind::Ffmpeg},
        {"FLV of another version", bytes("FLV\x02\x04\0\0\0\x09"sv), "anything else",
         pellmar::TDecoderKind::Either},
        {"nothing", {}, "anything else", pellmar::TDecoderKind::Either},
        {"DTS", {0x7F, 0xFE, 0x80, 0x01}, "DTS", pellmar::TDecoderKind::Ffmpeg},
        {"DTS in swapped words", {0xFE, 0x7F, 0x01, 0x80}, "DTS", pellmar::TDecoderKind::Ffmpeg},
        {"DTS in 14-bit words",
         {0x1F, 0xFF, 0xE8, 0x00, 0x07, 0xF1},
         "DTS",
         pellmar::TDecoderKind::Ffmpeg},
        {"DTS in swapped 14-bit words",
         {0xFF, 0x1F, 0x00, 0xE8, 0xF1, 0x07},
         "DTS",
         pellmar::TDecoderKind::Ffmpeg},
        {"TrueHD",
         {0x50, 0x7C, 0, 0, 0xF8, 0x72, 0x6F, 0xBA},
         "TrueHD",
         pellmar::TDecoderKind::Ffmpeg},
        {"MLP", {0x50, 0x7C, 0, 0, 0xF8, 0x72, 0x6F, 0xBB}, "MLP", pellmar::TDecoderKind::Ffmpeg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = pellmar::MemorySource(c.head);
        const pellmar::TDecoderRow& row = pellmar::ChooseDecoder(*source);
        EXPECT_STREQ(row.Name, c.row);
        EXPECT_EQ(row.Decoder, c.decoder);
        EXPECT_GT(std::string(row.Reason).size(), 10u);
    }
}

// A wave file's 16-bit stereo samples are taken for a carried stream only where several of its
// frames follow in step, each with its codec's sync where the one before says it lies: loud PCM
// holds a burst's or a frame's marks by chance, never several in step.
TEST_F(PellmarDecoders, AWaveFileCarriesAStreamOnlyWhereItsFramesFollowInStep) {
    using Words = std::vector<std::uint16_t>;
    const Words ac3Burst = {0xF872, 0x4E1F, 0x0001, 768 * 8, 0x0B77};
    const Words dtsBurst = {0xF872, 0x4E1F, 0x000B, 1000 * 8, 0x7FFE, 0x8001};
    // A frame of 512 samples and 2,048 bytes, in 16-bit words.
    const Words dtsFrame = {0x7FFE, 0x8001, 0xFC3C, 0x7FF0};
    const struct {
        const char* name;
        Words frame;
        long from; // bytes into the sound data
        long every;
        int count;
        int channels;
        const char* carried;
    } cases[] = {
        {"loud noise", {}, 0, 0, 0, 2, nullptr},
        {"one AC-3 burst", ac3Burst, 4000, 6144, 1, 2, nullptr},
        {"three AC-3 bursts in step", ac3Burst, 0, 6144, 3, 2, nullptr},
        {"four AC-3 bursts in step", ac3Burst, 0, 6144, 4, 2, "AC-3 in a wave file"},
        {"four DTS bursts in step, from the second channel", dtsBurst, 1002, 2048, 4, 2,
         "DTS in a wave file"},
        {"four DTS bursts at AC-3's spacing", dtsBurst, 0, 6144, 4, 2, nullptr},
        {"DTS frames in step", dtsFrame, 100, 2048, 6, 2, "DTS in a wave file"},
        {"DTS frames off their header's step", dtsFrame, 100, 2052, 6, 2, nullptr},
        {"AC-3 bursts in step in a mono file", ac3Burst, 0, 6144, 4, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Half a second of full-scale noise at 48 kHz, the frames laid over it.
        std::vector<std::uint8_t> data(48000 * 2 * static_cast<std::size_t>(c.channels));
        std::uint32_t state = 12345;
        for (std::uint8_t& byte : data) {
            state = state * 1664525 + 1013904223;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        for (int k = 0; k < c.count; ++k) {
            for (std::size_t w = 0; w < c.frame.size(); ++w) {
                const std::size_t at = static_cast<std::size_t>(c.from + k * c.every) + 2 * w;
                data[at] = static_cast<std::uint8_t>(c.frame[w]);
                data[at + 1] = static_cast<std::uint8_t>(c.frame[w] >> 8);
            }
        }
        const auto le = [](std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
        };
        const std::string_view riff = "RIFF----WAVEfmt ";
        std::vector<std::uint8_t> file(riff.begin(), riff.end());
        le(file, 16, 4);
        le(file, 1, 2);
        le(file, static_cast<std::uint32_t>(c.channels), 2);
        le(file, 48000, 4);
        le(file, 48000 * 2 * static_cast<std::uint32_t>(c.channels), 4);
        le(file, 2 * static_cast<std::uint32_t>(c.channels), 2);
        le(file, 16, 2);
        file.insert(file.end(), {'d', 'a', 't', 'a'});
        le(file, static_cast<std::uint32_t>(data.size()), 4);
        file.insert(file.end(), data.begin(), data.end());

        auto source = pellmar::MemorySource(file);
        pellmar::TSourceStream stream(*source);
        const openal::TWaveDescription wave = openal::DescribeWaveStream(stream);
        ASSERT_TRUE(wave.HasData);
        const char* carried = pellmar::CarriedStreamIn(*source, wave).Kind;
        EXPECT_STREQ(carried != nullptr ? carried : "PCM",
                     c.carried != nullptr ? c.carried : "PCM");
    }
}

// DTS in 14-bit words reads as the stream that they hold, in either byte order, from any byte and
// in reads of any length, and a file cut inside a group of four words gives the groups it holds
// whole.
TEST_F(PellmarDecoders, DtsIn14BitWordsReadsAsTheStreamTheyHold) {
    // 700 bytes of a stream, in 400 words after 6 bytes of something else.
    std::vector<std::uint8_t> stream(700);
    std::uint32_t state = 99;
    for (std::uint8_t& byte : stream) {
        state = state * 1664525 + 1013904223;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    for (const bool bigEndian : {false, true}) {
        std::vector<std::uint8_t> file(6, 0xEE);
        for (std::size_t bit = 0; bit < stream.size() * 8; bit += 14) {
            unsigned word = 0;
            for (std::size_t b = bit; b < bit + 14; ++b) {
                word = word << 1 | ((stream[b / 8] >> (7 - b % 8)) & 1);
            }
            word |= (word & 0x2000) != 0 ? 0xC000 : 0;
            const auto high = static_cast<std::uint8_t>(word >> 8);
            const auto low = static_cast<std::uint8_t>(word);
            file.insert(file.end(), {bigEndian ? high : low, bigEndian ? low : high});
        }
        auto source = pellmar::MemorySource(file);
        for (const std::int64_t end : {6 + 800, 6 + 797}) {
            SCOPED_TRACE(std::string(bigEndian ? "high" : "low") + " bytes first, the words end " +
                         "at byte " + std::to_string(end));
            pellmar::TDtsWordsView view(*source, 6, end, bigEndian);
            const std::int64_t length = end == 806 ? 700 : 693;
            ASSERT_EQ(view.Length(), length);
            for (const auto& [from, count] : std::vector<std::pair<std::int64_t, std::int64_t>>{
                     {0, 700}, {1, 6}, {6, 2}, {7, 7}, {13, 300}, {690, 50}, {699, 1}, {700, 5}}) {
                SCOPED_TRACE(std::to_string(count) + " bytes from byte " + std::to_string(from));
                std::vector<std::uint8_t> out(static_cast<std::size_t>(count), 0);
                view.Position = from;
                const std::int64_t read = view.ReadAt(out.data(), count);
                ASSERT_EQ(read, std::clamp<std::int64_t>(length - from, 0, count));
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + read, stream.begin() + from));
            }
        }
    }
}

// What FFmpeg cannot play is refused in words that name the container and what is in it.
TEST_F(PellmarDecoders, RefusalsSayWhatTheFileIs) {
    const struct {
        const char* name;
        std::string arguments;
        const char* file;
        const char* refusal;
    } cases[] = {
        {"video only", "-f lavfi -i testsrc=d=1:s=64x48 -c:v mpeg4", "video.mkv",
         "it is a Matroska container in which its first stream is video, and it holds no sound"},
        {"a codec outside the fence", "-f lavfi -i sine=d=1 -c:a adpcm_yamaha", "yamaha.mkv",
         "it is ADPCM Yamaha in a Matroska container, which this program does not decode"},
        {"an MP4 cut before its index", "", "cut.m4a",
         "its first bytes are those of MP4, M4A or 3GP, but its container cannot be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (c.arguments.empty()) {
            // The first kilobyte of an M4A file: its sound is not there.
            const std::string whole = Ffmpeg("-f lavfi -i sine=d=1 -c:a aac", "whole.m4a");
            path = (fDir.Path() / c.file).string();
            std::filesystem::copy_file(whole, path);
            std::filesystem::resize_file(path, 1024);
        } else {
            path = Ffmpeg(c.arguments, c.file);
        }
        const std::string raised = Raised([&] { TSoundFile::Open(path); });
        EXPECT_NE(raised.find(c.refusal), std::string::npos) << raised;
        EXPECT_NE(raised.find(path), std::string::npos) << raised;
    }
}

// A file that names another file (a playlist saved under a sound file's name, a list of files to
// join) is refused without the other file being opened: it is a FIFO, whose opening would wait
// for a writer that never comes.
TEST_F(PellmarDecoders, AFileThatNamesAnotherIsRefusedWithoutOpeningIt) {
    const std::string named = (fDir.Path() / "named.wav").string();
    ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0);
    const struct {
        const char* file;
        std::string text;
    } cases[] = {
        {"playlist.m4a",
         "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + named + "\n#EXT-X-ENDLIST\n"},
        {"joined.m4a", "ffconcat version 1.0\nfile '" + named + "'\n"},
        {"absolute.m4a", "#EXTM3U\n#EXTINF:10,\nfile:" + named + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (fDir.Path() / c.file).string();
        std::ofstream(path) << c.text;
        auto refused =
            std::async(std::launch::async, [&] { return Raised([&] { TSoundFile::Open(path); }); });
        if (refused.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Let the blocked open go, so that the test can end and say what happened.
            ::close(::open(named.c_str(), O_WRONLY));
            ADD_FAILURE() << "the file that " << c.file << " names was opened";
        }
        // Named as what FFmpeg's probe takes it for, where it is sure: a playlist, a list.
        const std::string refusal = refused.get();
        EXPECT_TRUE(refusal.find("it is in no sound format that this program reads") !=
                        std::string::npos ||
                    refusal.find(", which this program does not read") != std::string::npos)
            << refusal;
    }
}

// A read that fails while the file is opened is told as a read error with its reason, not as a
// file that is no sound; one that fails partway ends the sound after the last frame handed out,
// named in the report, and nothing is read past it even once the disk is back.
TEST_F(PellmarDecoders, AFailedReadKeepsItsReason) {
    // Long enough that the compressed ones are not read whole while they are opened.
    const std::string wav = fDir.Write("tone.wav", pellmar_test::ToneFile(2.0));
    // Without an ID3v2 tag, FFmpeg looks for one of version 1 at the file's end at each open:
    // a read that fails there, while the decoder goes back, is got over.
    const std::string mp3 =
        Ffmpeg(Tone(44100, 12) + " -c:a libmp3lame -b:a 320k -id3v2_version 0", "tone.mp3");
    const std::string m4a = Ffmpeg(Tone(44100, 12) + " -c:a aac -b:a 320k", "tone.m4a");
    const std::string flac = Ffmpeg(Tone(44100, 12) + " -c:a flac", "tone.flac");
    for (const std::string& path : {wav, mp3, m4a, flac}) {
        SCOPED_TRACE(path);
        // Opening: the reads fail past the first 12 bytes.
        FailFrom = 12;
        std::string raised = Raised([&] { TSoundFile::Open(path); });
        FailFrom = -1;
        EXPECT_NE(raised.find("could not be read: Input/output error"), std::string::npos)
            << raised;
        // Partway: the reads fail from the middle of the file on.
        TSoundFile file = TSoundFile::Open(path);
        FailFrom = static_cast<long long>(std::filesystem::file_size(path) / 2);
        const std::size_t frames = ReadAll(file).size() / 2;
        FailFrom = -1;
        EXPECT_GT(frames, 0u);
        EXPECT_NE(file.Damage().find("could not be read after frame " + std::to_string(frames) +
                                     ": Input/output error"),
                  std::string::npos)
            << file.Damage();
        std::vector<float> chunk(4096 * 2);
        EXPECT_EQ(file.Read(chunk.data(), 4096), 0);
        // Rewound while the disk still fails, read whole once it is back: a read that failed
        // while the decoder went back to the start is no reason for the end of the next play.
        FailFrom = static_cast<long long>(std::filesystem::file_size(path) / 2);
        const std::string again = Raised([&] { file.Rewind(); });
        FailFrom = -1;
        if (!again.empty()) {
            // A decoder that read past the failure to go back says so, and goes back once the
            // disk is.
            EXPECT_NE(again.find("could not be read again: Input/output error"), std::string::npos)
                << again;
            file.Rewind();
        }
        EXPECT_EQ(file.Damage(), "");
        // The whole play, to its end: a failed read that the decoder got over while it went
        // back (an MP3's tag at the file's end, looked for at each open) must not end it with a
        // report.
        const std::size_t readAgain = ReadAll(file).size() / 2;
        EXPECT_GT(readAgain, frames) << "the rewound file reads past where it failed";
        EXPECT_EQ(file.Damage(), "");
    }
}

// A file that is as it was but holds less than it announces (cut before it was opened) ends where
// its decoder stops, not as a file made shorter under the reader.
TEST_F(PellmarDecoders, AFileCutBeforeItWasOpenedEndsWhereItsDecoderStops) {
    for (const char* kind : {"flac", "ogg"}) {
        SCOPED_TRACE(kind);
        const std::string path =
            Ffmpeg(Tone(44100, 20) + (std::string(kind) == "ogg" ? " -c:a libvorbis" : ""),
                   std::string("cut.") + kind);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        TSoundFile file = TSoundFile::Open(path);
        std::vector<float> chunk(4096 * 2);
        std::int64_t frames = 0;
        // The decoder may stop quietly or name what it found; either way the file is as it was.
        for (std::int64_t n; (n = file.Read(chunk.data(), 4096)) > 0;) {
            frames += n;
        }
        EXPECT_EQ(file.Damage().find("made shorter"), std::string::npos) << file.Damage();
        EXPECT_GT(frames, 44100 * 5);
    }
}

// A file that cannot seek is opened again for each play: a changed file is refused in words, and
// one made shorter between plays is told as such at the frame it ends on.
TEST_F(PellmarDecoders, AFileChangedBetweenPlaysIsToldAsSuch) {
    {
        const std::string path = Ffmpeg(Tone(44100) + " -c:a libmp3lame", "changed.mp3");
        const std::string other = Ffmpeg(Tone(22050) + " -c:a libmp3lame", "other.mp3");
        TSoundFile file = TSoundFile::Open(path);
        ReadAll(file);
        // Written over in place, as an editor that saves into the same file does.
        std::ifstream in(other, std::ios::binary);
        std::ofstream(path, std::ios::binary | std::ios::in | std::ios::trunc) << in.rdbuf();
        const std::string raised = Raised([&] { file.Rewind(); });
        EXPECT_NE(raised.find("could not be read again: it was changed while it was open: it "
                              "now holds 2 channels at 22050 Hz, where it held 2 at 44100 Hz"),
                  std::string::npos)
            << raised;
    }
    {
        // GSM 6.10 in a wave file: libsndfile cannot seek in it, and opens it afresh.
        const std::string path = (fDir.Path() / "gsm.wav").string();
        SF_INFO info{0, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_GSM610, 0, 0};
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr);
        std::vector<short> tone(16000);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            tone[i] = static_cast<short>(8000 * std::sin(i * 0.3));
        }
        sf_write_short(out, tone.data(), static_cast<sf_count_t>(tone.size()));
        sf_close(out);
        TSoundFile file = TSoundFile::Open(path);
        ReadAll(file);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        file.Rewind();
        ReadAll(file);
        EXPECT_NE(file.Damage().find("was made shorter while it played"), std::string::npos)
            << file.Damage();
    }
}

// ADPCM data that ends inside a block: the samples of the part that is there play, the same as
// they decode from the whole file.
TEST_F(PellmarDecoders, ThePartialLastBlockOfAnAdpcmFilePlays) {
    const struct {
        const char* name;
        int format;
        int channels;
    } cases[] = {
        {"IMA ADPCM, mono", SF_FORMAT_IMA_ADPCM, 1},
        {"MS ADPCM, stereo", SF_FORMAT_MS_ADPCM, 2},
        // Read by our own reader, since libsndfile reads no IMA ADPCM beyond two channels.
        {"IMA ADPCM, 5.1", 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (fDir.Path() / "adpcm.wav").string();
        if (c.format == 0) {
            std::filesystem::copy_file(std::string(TEST_SOURCE_DIR) +
                                           "/fuzz/pellmar-regressions/ima-adpcm-51.wav",
                                       path, std::filesystem::copy_options::overwrite_existing);
        } else {
            SF_INFO info{0, 8000, c.channels, SF_FORMAT_WAV | c.format, 0, 0};
            SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(out, nullptr);
            std::vector<short> tone(8000 * static_cast<std::size_t>(c.channels));
            for (std::size_t i = 0; i < tone.size(); ++i) {
                tone[i] = static_cast<short>(9000 * std::sin(static_cast<double>(i) * 0.05));
            }
            sf_write_short(out, tone.data(), static_cast<sf_count_t>(tone.size()));
            sf_close(out);
        }
        std::vector<float> whole;
        {
            TSoundFile file = TSoundFile::Open(path);
            whole = ReadAll(file);
        }
        // The data chunk ends 100 bytes into its second block (the file's last chunk is data).
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        const std::string text(bytes.begin(), bytes.end());
        const std::size_t data = text.find("data");
        const int blockAlign =
            static_cast<unsigned char>(bytes[32]) | static_cast<unsigned char>(bytes[33]) << 8;
        const std::uint32_t size = static_cast<std::uint32_t>(blockAlign + 100);
        for (int i = 0; i < 4; ++i) {
            bytes[data + 4 + static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
        }
        bytes.resize(data + 8 + size);
        const std::string cut = (fDir.Path() / "cut.wav").string();
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));

        TSoundFile file = TSoundFile::Open(cut);
        const std::vector<float> part = ReadAll(file);
        const bool ima = c.format != SF_FORMAT_MS_ADPCM;
        const int perBlock = ima ? 1 + (blockAlign / (4 * c.channels) - 1) * 8
                                 : 2 + (blockAlign - 7 * c.channels) * 2 / c.channels;
        const int inPart = ima ? 1 + (100 / (4 * c.channels) - 1) * 8
                               : 2 + (100 - 7 * c.channels) * 2 / c.channels;
        ASSERT_EQ(part.size(), static_cast<std::size_t>((perBlock + inPart) * c.channels));
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
    }
}

// Floating-point samples beyond full scale, stored in 16-bit buffers, stay at full scale of their
// own sign.
TEST_F(PellmarDecoders, FloatBeyondFullScaleClampsBeforeItRounds) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {inf,  -inf,  1e20f, -1e20f,
                                       1.0f, -1.0f, 0.5f,  std::numeric_limits<float>::quiet_NaN()};
    const std::vector<std::int16_t> expected = {32767, -32768, 32767, -32768,
                                                32767, -32768, 16384, 0};
    wave::Bytes samples;
    for (const float value : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        wave::PutLE32(samples, bits);
    }
    const wave::Bytes bytes = wave::Builder(1, 32, 44100, 3).Data(samples).Build();
    TSoundFile file = TSoundFile::OpenMemory(bytes, "float.wav");
    pellmar::TUpload upload;
    upload.Channels = 1;
    upload.Decoded = pellmar::TSampleType::Float;
    upload.Stored = pellmar::TSampleType::Short;
    std::vector<std::byte> out;
    ASSERT_EQ(pellmar::DecodeFrames(file, upload, 16, out), 8);
    std::vector<std::int16_t> got(8);
    std::memcpy(got.data(), out.data(), 16);
    EXPECT_EQ(got, expected);
    static_assert(!std::is_move_assignable_v<TSoundFile>,
                  "an assignment would free the source that the decoder reads");
}

// The encoder's delay and padding that a file declares (an MP3's LAME tag, an MP4's edit list,
// Opus' pre-skip) are trimmed, so that what plays has the original's length, and again after a
// rewind, which opens the file afresh.
TEST_F(PellmarDecoders, TheDeclaredDelayAndPaddingAreTrimmedAtEveryPlay) {
    const struct {
        const char* file;
        const char* codec;
        std::size_t frames;
    } cases[] = {
        {"tone.mp3", "libmp3lame", 88200},
        {"tone.m4a", "aac", 88200},
        {"tone.opus", "libopus", 96000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TSoundFile file = TSoundFile::Open(
            Ffmpeg(Tone(static_cast<int>(c.frames / 2)) + " -c:a " + c.codec, c.file));
        const std::vector<float> first = ReadAll(file);
        file.Rewind();
        const std::vector<float> again = ReadAll(file);
        EXPECT_EQ(first.size(), c.frames * 2);
        EXPECT_TRUE(first == again) << "the second play differs from the first";
        // In step with the original tone (an eighth of full scale) in the middle: a delay left in
        // would shift its phase.
        const double rate = static_cast<double>(c.frames) / 2;
        for (std::size_t i = c.frames / 2; i < c.frames / 2 + 40 && i * 2 < first.size(); i += 7) {
            EXPECT_NEAR(first[i * 2], 0.125 * std::sin(2 * M_PI * 1000 * i / rate), 0.01)
                << "frame " << i;
        }
    }
}

// An MP4 or MOV file's edit list says where in its track the sound starts and how long it plays.
// One plain edit is read from the file's boxes and applied by the decoder itself, whatever the
// codec; any other list FFmpeg reads in full. Either way what plays is what the ffmpeg program's
// full reading of the list gives, sample for sample, up to the edit's end (the program plays the
// last packet whole). The rows vary the codec, the container, the edit and what surrounds it.
TEST_F(PellmarDecoders, AnMp4EditListTrimsAsTheFullReadingOfItDoes) {
    const std::string tone = "-f lavfi -i 'sine=f=1000:r=44100:d=1,pan=stereo|c0=c0|c1=c0'";
    const std::string longTone = "-f lavfi -i 'sine=f=1000:r=44100:d=12,pan=stereo|c0=c0|c1=c0'";
    // Fragments of a fifth of a second after the movie's header, which holds one edit.
    const std::string fragments =
        "-c:a aac -movflags +frag_keyframe -frag_duration 200000 -use_editlist 1";
    const std::string opus = "-ar 48000 -c:a libopus";
    using pellmar_test::Mp4Edit;
    const struct {
        const char* name;
        std::string input; // ffmpeg's input options; empty for the tone
        std::string output;
        const char* extension;
        std::vector<Mp4Edit> edits; // in place of the file's own; none keeps them
        std::size_t frames;
        bool finerTime = false; // the track's units made half a frame
    } cases[] = {
        // The codecs, each with the one edit that ffmpeg writes: its encoder's delay skipped.
        {"AAC in MP4", "", "-c:a aac", "mp4", {}, 44100},
        {"AAC in MOV", "", "-c:a aac", "mov", {}, 44100},
        {"ALAC in MP4", "", "-c:a alac", "mp4", {}, 44100},
        {"ALAC in MOV", "", "-c:a alac", "mov", {}, 44100},
        {"MP3 in MP4", "", "-c:a libmp3lame", "mp4", {}, 44100},
        {"MP3 in MOV", "", "-c:a libmp3lame", "mov", {}, 44100},
        {"AC-3 in MP4", "", "-c:a ac3", "mp4", {}, 44288},
        {"AC-3 in MOV", "", "-c:a ac3", "mov", {}, 44288},
        {"E-AC-3 in MP4", "", "-c:a eac3", "mp4", {}, 44288},
        {"E-AC-3 in MOV", "", "-c:a eac3", "mov", {}, 44288},
        {"Opus in MP4", "", "-ar 48000 -c:a libopus", "mp4", {}, 48000},
        {"FLAC in MP4", "", "-c:a flac -strict -2", "mp4", {}, 44100},
        // The edit itself.
        {"one edit that starts inside a packet", "", "-c:a aac", "mp4", {{1000, 1500}}, 44100},
        {"one edit that starts two packets in", "", "-c:a aac", "mp4", {{1000, 2112}}, 43968},
        {"one edit from the track's start", "", "-c:a aac", "mp4", {{1000, 0}}, 44100},
        {"one edit that ends inside the sound", "", "-c:a aac", "mp4", {{500, 1024}}, 22050},
        {"MP3, one edit that starts and ends inside packets",
         "",
         "-c:a libmp3lame",
         "mp4",
         {{700, 1500}},
         30870},
        // Left to FFmpeg's full reading, which seeks to it.
        {"one edit that starts eleven seconds in",
         longTone,
         "-c:a aac",
         "mp4",
         {{1000, 11 * 44100 + 1024}},
         44100},
        // FFmpeg reads it in full, and plays the last packet of each edit whole.
        {"two edits", "", "-c:a aac", "mp4", {{250, 1024}, {250, 23074}}, 22050},
        {"no edit list", "", "-c:a aac -use_editlist 0", "mp4", {}, 45124},
        {"an empty edit before the sound",
         "-itsoffset 0.5 " + tone,
         "-c:a aac -output_ts_offset 0.5",
         "mp4",
         {},
         45124},
        // Heard against the same track counted in frames: FFmpeg's full reading skips the start
        // of AAC's edit in the track's units as if they were frames, twice too much.
        {"AAC in a track counted in half frames", "", "-c:a aac", "mp4", {}, 44100, true},
        {"MP3 in a track counted in half frames", "", "-c:a libmp3lame", "mp4", {}, 44100, true},
        // Opus, whose header declares its pre-skip of 312 frames besides the edit: skipped where
        // the edit starts at the track's start, which then plays that much less; the edit's own
        // start otherwise. FFmpeg reads two edits in full, and 312 frames fewer than they hold.
        {"Opus, one edit from the track's start", "", opus, "mp4", {{1000, 0}}, 47688},
        {"Opus, one edit from the pre-skip", "", opus, "mp4", {{1000, 312}}, 48000},
        {"Opus, one edit that starts inside the sound", "", opus, "mp4", {{500, 1312}}, 24000},
        {"Opus, one edit that ends early", "", opus, "mp4", {{500, 312}}, 24000},
        {"Opus, one edit from the start that ends early", "", opus, "mp4", {{500, 0}}, 23688},
        {"Opus, two edits", "", opus, "mp4", {{250, 312}, {250, 24312}}, 23688},
        // What surrounds it.
        {"fragments", "", "-c:a aac -movflags +frag_keyframe+empty_moov", "mp4", {}, 45124},
        {"fragments after one edit shorter than they are",
         "",
         fragments,
         "mp4",
         {{500, 1024}},
         45056},
        {"the sound after a video track",
         "-f lavfi -i color=s=64x48:d=1 " + tone,
         "-map 0 -map 1 -c:v mpeg4 -c:a aac",
         "mp4",
         {},
         44100},
    };
    // Each file written once, in one run of ffmpeg for each input; each row's edited copy of it,
    // and a reference copy for the full reading, all of which one run of ffmpeg reads.
    std::map<std::string, std::string> outputs, made; // by input, and by input and output
    std::vector<std::string> played, references;
    for (const auto& c : cases) {
        const std::string input = c.input.empty() ? tone : c.input;
        const std::string key = input + "\n" + c.output + " ." + c.extension;
        if (made.count(key) == 0) {
            const std::string path = Path("made" + std::to_string(made.size()), c.extension);
            made[key] = path;
            outputs[input] += " " + c.output + " '" + path + "'";
        }
    }
    for (const auto& [input, written] : outputs) {
        Run("ffmpeg -nostdin -v error -y " + input + written);
    }
    std::string inputs, maps;
    for (const auto& c : cases) {
        const std::size_t i = played.size();
        const std::string input = c.input.empty() ? tone : c.input;
        played.push_back(Path("edits" + std::to_string(i), c.extension));
        references.push_back(Path("reference" + std::to_string(i), c.extension));
        std::filesystem::copy_file(made[input + "\n" + c.output + " ." + c.extension],
                                   played.back());
        if (!c.edits.empty()) {
            pellmar_test::SetEditList(played.back(), c.edits);
        }
        std::filesystem::copy_file(played.back(), references.back());
        if (c.finerTime) {
            pellmar_test::DoubleTimeScale(played.back());
        }
        inputs += " -i '" + references.back() + "'";
        maps += " -map " + std::to_string(i) + ":a:0 -f f32le '" + references.back() + ".f32'";
    }
    Run("ffmpeg -nostdin -v error -y" + inputs + maps);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        TSoundFile file = TSoundFile::Open(played[i]);
        const auto channels = static_cast<std::size_t>(file.Info().Channels);
        const std::vector<float> samples = ReadAll(file);
        EXPECT_EQ(samples.size(), c.frames * channels);
        file.Rewind();
        EXPECT_TRUE(ReadAll(file) == samples) << "the second play differs from the first";
        if (std::string_view(c.name).substr(0, 4) == "Opus") {
            // A jump counts the pre-skip as the read does: 312 frames off is the tone's phase
            // turned over.
            constexpr std::int64_t Read = 1024;
            const auto middle = static_cast<std::int64_t>(c.frames / 2);
            EXPECT_EQ(file.Seek(middle), middle);
            std::vector<float> after(static_cast<std::size_t>(Read) * channels);
            EXPECT_EQ(file.Read(after.data(), Read), Read);
            double worst = 0;
            for (std::size_t k = 0; k < after.size(); ++k) {
                const float read = samples[static_cast<std::size_t>(middle) * channels + k];
                worst = std::max(worst, std::abs(double{after[k]} - double{read}));
            }
            EXPECT_LE(worst, 1e-3) << "after a jump to frame " << middle;
        }

        const std::vector<float> full = FloatFile(references[i] + ".f32");
        const long offset = Offset(samples, full, channels);
        EXPECT_EQ(offset, 0) << "frames the play lies behind the full reading";
        const std::size_t both = std::min(samples.size(), full.size());
        EXPECT_GE(full.size(), samples.size());
        const auto differs = std::mismatch(samples.begin(), samples.begin() + both, full.begin());
        EXPECT_EQ(differs.first, samples.begin() + both)
            << "frame " << (differs.first - samples.begin()) / static_cast<long>(channels);
        std::cout << "[ measured ] " << c.name << ": " << samples.size() / channels
                  << " frames played, offset " << offset << "; " << full.size() / channels
                  << " in the full reading\n";
    }
}

// On the library's null output.
class PellmarDecodersPlaying : public PellmarDecoders, protected pellmar_test::OnTheNullOutput {};

// A short VBR MP3 without a Xing header announces a length that is an estimate: the one buffer
// takes the whole sound all the same.
TEST_F(PellmarDecodersPlaying, AVbrMp3WithoutAXingHeaderPlaysToItsLastFrame) {
    const std::string path = Ffmpeg(Tone() + " -c:a libmp3lame -q:a 4 -write_xing 0", "vbr.mp3");
    pellmar_test::Probe sound(path);
    sound.Load();
    EXPECT_EQ(sound.Streaming(), nullptr);
    const ALint bytes = pellmar_test::BufferValue(sound.Buffer(), AL_SIZE);
    // 2 s at 44100 Hz, stereo floating point or 16-bit.
    const ALint frameBytes = 2 * pellmar_test::BufferValue(sound.Buffer(), AL_BITS) / 8;
    EXPECT_GE(bytes / frameBytes, 88200);
    sound.Release();
}

// The channels of one frame as the buffer holds them, as floating point.
std::vector<float> BufferFrame(const pellmar::TUpload& aUpload, const std::vector<std::byte>& aOut,
                               std::int64_t aFrame) {
    std::vector<float> frame;
    for (int c = 0; c < aUpload.Channels; ++c) {
        const std::size_t at = static_cast<std::size_t>(aFrame) * aUpload.FrameBytes();
        if (aUpload.Stored == pellmar::TSampleType::Float) {
            float value;
            std::memcpy(&value, aOut.data() + at + static_cast<std::size_t>(c) * 4, 4);
            frame.push_back(value);
        } else {
            std::int16_t value;
            std::memcpy(&value, aOut.data() + at + static_cast<std::size_t>(c) * 2, 2);
            frame.push_back(value / 32768.0f);
        }
    }
    return frame;
}

// A layout that the library has no format for plays on the nearest one it has, each channel on
// its own speaker: 5.0 as 5.1 with a silent low-frequency channel, whichever decoder reads it; and
// channels that come in an order which is not its own inverse land each on its speaker.
TEST_F(PellmarDecodersPlaying, EachChannelLandsOnItsOwnSpeaker) {
    // Each channel its own level, so that each can be found where it lands.
    const std::string mka = Ffmpeg(
        "-f lavfi -i 'aevalsrc=0.1|0.2|0.3|0.4|0.5:s=48000:d=0.5:c=5.0' -c:a flac", "five.mka");
    wave::Bytes fiveSamples, sixSamples;
    for (int f = 0; f < 1000; ++f) {
        for (int c = 1; c <= 5; ++c) {
            wave::PutLE16(fiveSamples, static_cast<std::uint16_t>(3277 * c));
        }
    }
    // 5.0 as a wave file's mask names it: front left, front right, centre, the pair behind.
    const std::string five = PellmarDecoders::fDir.Write(
        "five.wav", wave::Builder(5, 16, 48000)
                        .Extensible(wave::StandardSubFormat(1), 16, 0x1 | 0x2 | 0x4 | 0x10 | 0x20)
                        .Data(fiveSamples)
                        .Build());
    const std::string caf = (PellmarDecoders::fDir.Path() / "six.caf").string();
    {
        SF_INFO info{0, 48000, 6, SF_FORMAT_CAF | SF_FORMAT_PCM_16, 0, 0};
        SNDFILE* out = sf_open(caf.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr);
        int map[] = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_CENTER,     SF_CHANNEL_MAP_RIGHT,
                     SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_LFE};
        ASSERT_EQ(sf_command(out, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map), SF_TRUE);
        std::vector<short> frames;
        for (int f = 0; f < 1000; ++f) {
            for (int c = 1; c <= 6; ++c) {
                frames.push_back(static_cast<short>(3277 * c));
            }
        }
        sf_writef_short(out, frames.data(), 1000);
        sf_close(out);
    }
    const struct {
        const char* name;
        std::string path;
        std::vector<float> expected; // front left, front right, centre, LFE, the pair behind
    } cases[] = {
        {"5.0 FLAC in Matroska", mka, {0.1f, 0.2f, 0.3f, 0.0f, 0.4f, 0.5f}},
        {"5.0 wave", five, {0.1f, 0.2f, 0.3f, 0.0f, 0.4f, 0.5f}},
        {"CAF in the order L, C, R, Ls, Rs, LFE", caf, {0.1f, 0.3f, 0.2f, 0.6f, 0.4f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSoundFile file = TSoundFile::Open(c.path);
        ASSERT_EQ(file.Info().Channels, 6);
        const pellmar::TUploadChoice choice =
            pellmar::ChooseUpload(file.Info(), pellmar::TLibraryOffer());
        ASSERT_TRUE(choice.Upload) << choice.Refusal;
        std::vector<std::byte> out;
        ASSERT_GT(pellmar::DecodeFrames(file, *choice.Upload, 1000, out), 100);
        const std::vector<float> frame = BufferFrame(*choice.Upload, out, 100);
        for (std::size_t ch = 0; ch < 6; ++ch) {
            EXPECT_NEAR(frame[ch], c.expected[ch], 1e-3) << "channel " << ch;
        }
    }
}

// A chunk of the queue holds a quarter second, but never more than a megabyte, whatever the
// channels and the rate.
TEST(PellmarChunks, AChunkStaysWithinItsCapAtEveryRateAndWidth) {
    const struct {
        int channels;
        pellmar::TSampleType stored;
        int rate;
        std::int64_t frames;
    } cases[] = {
        {1, pellmar::TSampleType::Short, 8000, 2000},
        {2, pellmar::TSampleType::Float, 48000, 12000},
        {8, pellmar::TSampleType::Short, 192000, 48000},
        {8, pellmar::TSampleType::Float, 192000, 32768},
        {8, pellmar::TSampleType::Float, 768000, 32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        pellmar::TUpload upload;
        upload.Channels = c.channels;
        upload.Stored = c.stored;
        upload.SampleRate = c.rate;
        const std::int64_t frames = pellmar::TSoundStream::ChunkFramesFor(upload);
        EXPECT_EQ(frames, c.frames);
        EXPECT_LE(frames * static_cast<std::int64_t>(upload.FrameBytes()), 1 << 20);
    }
}

} // namespace
