// A frame damaged partway through a file, the file's length unchanged. A lossless codec's frame
// that fails its own check, or does not decode, ends the sound before it with one report, as a
// read error does: none of its samples plays, however long the frame. A lossy stream's frame that
// its decoder rejects (a failed checksum of AC-3, a broken MP3 or ADTS frame) is passed over, as
// players pass over it, and the sound plays to its end without a word.
#include "loopback_output.h"
#include "sound_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using pellmar_test::CaughtReports;
using pellmar_test::DirectChannels;
using pellmar_test::LoopbackOutput;
using pellmar_test::PlayedOnlyTheFirst;
using pellmar_test::PlayThrough;
using pellmar_test::Probe;
using pellmar_test::RunProgram;

using Bytes = std::string;

std::vector<float> Floats(const std::string& aBytes) {
    std::vector<float> samples(aBytes.size() / sizeof(float));
    std::memcpy(samples.data(), aBytes.data(), samples.size() * sizeof(float));
    return samples;
}

Bytes ReadBytes(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& aPath, const Bytes& aBytes) {
    std::ofstream(aPath, std::ios::binary | std::ios::trunc) << aBytes;
}

// The first frame header at or after aFrom that another header follows where its length says:
// MPEG audio layer III at 44.1 kHz (aAdts false) or ADTS. npos where there is none.
std::size_t FrameAfter(const Bytes& aBytes, std::size_t aFrom, bool aAdts) {
    const auto byte = [&aBytes](std::size_t i) { return static_cast<unsigned char>(aBytes[i]); };
    const auto length = [&](std::size_t i) -> std::size_t {
        if (i + 7 > aBytes.size() || byte(i) != 0xFF) {
            return 0;
        }
        if (aAdts) {
            return (byte(i + 1) & 0xF6) == 0xF0
                       ? ((byte(i + 3) & 3) << 11) | (byte(i + 4) << 3) | (byte(i + 5) >> 5)
                       : 0;
        }
        constexpr int Kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
        const int index = byte(i + 2) >> 4;
        if ((byte(i + 1) & 0xFE) != 0xFA || index == 0 || index == 15) {
            return 0;
        }
        return 144000 * Kbps[index] / 44100 + ((byte(i + 2) >> 1) & 1);
    };
    for (std::size_t i = aFrom; i + 7 < aBytes.size(); ++i) {
        const std::size_t n = length(i);
        if (n > 7 && length(i + n) > 0) {
            return i;
        }
    }
    return std::string::npos;
}

struct Damage {
    std::string name;
    std::string file;                 // its extension tells ffmpeg the container
    std::vector<std::string> options; // ffmpeg's, to write it from the source; empty: jmac
    int rate;
    // Damages the file's bytes (a frame in the middle of the sound), told the file's path for a
    // check by the ffmpeg program where it needs one.
    std::function<void(Bytes&, const std::string&)> damage;
    // The frames that play before the damage, where it ends the sound; 0: it is passed over.
    long endsAfter = 0;
};

void PrintTo(const Damage& d, std::ostream* out) {
    *out << d.name;
}

// Whether the ffmpeg program, its checks on, says that aPath's damage is a failed checksum.
bool FailsItsChecksum(const std::string& aPath) {
    const std::string log = RunProgram({"sh", "-c",
                                        "ffmpeg -v error -nostdin -err_detect crccheck -i '" +
                                            aPath + "' -f null - 2>&1 || true"});
    return log.find("CRC mismatch") != std::string::npos &&
           log.find("Error decoding") == std::string::npos;
}

// Monkey's Audio: one bit of the last frame (of two, the first 73,728 frames long) changed where
// the frame still decodes, to samples that fail the frame's checksum: FFmpeg decodes such a frame
// in parts of 4,608 frames and checks it after the last.
void ChecksumFails(Bytes& aBytes, const std::string& aPath) {
    const Bytes whole = aBytes;
    for (std::size_t back = 64; back < 4096; back += 97) {
        aBytes = whole;
        aBytes[aBytes.size() - back] ^= 0x01;
        WriteBytes(aPath, aBytes);
        if (FailsItsChecksum(aPath)) {
            return;
        }
    }
    FAIL() << "no bit of the last frame fails only its checksum";
}

// A byte in the middle of the file.
void MiddleByte(Bytes& aBytes, const std::string&) {
    aBytes[aBytes.size() / 2] ^= 0x5A;
}

// AC-3: a byte of the frame that begins after the middle, which then fails its CRC.
void Ac3Frame(Bytes& aBytes, const std::string&) {
    aBytes[aBytes.find("\x0B\x77", aBytes.size() / 2) + 100] ^= 0x5A;
}

// MP3 and ADTS: the header of the frame after the middle, or the first byte of its sound.
void Mp3Header(Bytes& aBytes, const std::string&) {
    aBytes[FrameAfter(aBytes, aBytes.size() / 2, false) + 1] ^= 0x5A;
}
void AdtsSound(Bytes& aBytes, const std::string&) {
    aBytes[FrameAfter(aBytes, aBytes.size() / 2, true) + 7] ^= 0x5A;
}

// TrueHD and MLP: a byte in the middle of the 600th access unit, whose 40 frames at 48 kHz begin
// at frame 24,000. A unit's first two bytes give its length in 16-bit words in their low 12 bits.
void AccessUnit600(Bytes& aBytes, const std::string&) {
    const auto words = [&aBytes](std::size_t i) {
        return (static_cast<unsigned char>(aBytes[i]) & 0x0F) << 8 |
               static_cast<unsigned char>(aBytes[i + 1]);
    };
    std::size_t at = 0;
    for (int unit = 0; unit < 600; ++unit) {
        at += 2 * static_cast<std::size_t>(words(at));
    }
    aBytes[at + words(at)] ^= 0x5A;
}

// DTS: a byte in the middle of the frame of 512 after the middle.
void DtsFrame(Bytes& aBytes, const std::string&) {
    aBytes[aBytes.find("\x7F\xFE\x80\x01", aBytes.size() / 2) + 1000] ^= 0x5A;
}

class PellmarDamagedFrame : public testing::TestWithParam<Damage> {
protected:
    ~PellmarDamagedFrame() override { TPellmarFromFile::OneBufferLimit = fLimit; }

    const std::size_t fLimit = TPellmarFromFile::OneBufferLimit;
    support::TempDir fDir;
};

TEST_P(PellmarDamagedFrame, EndsBeforeALosslessOneAndPassesOverALossyOne) {
    const Damage& d = GetParam();
    const std::string source = (fDir.Path() / "source.wav").string();
    const std::string path = (fDir.Path() / d.file).string();
    RunProgram({"sox",      "-D",   "-n",       "-r",   std::to_string(d.rate),
                "-c",       "2",    "-b",       "16",   "-t",
                "wavpcm",   source, "synth",    "2",    "sine",
                "200-1600", "sine", "350-2800", "gain", "-6"});
    if (d.options.empty()) {
        RunProgram({"jmac", "c1", source, path});
    } else {
        std::vector<std::string> make = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source};
        make.insert(make.end(), d.options.begin(), d.options.end());
        make.push_back(path);
        RunProgram(make);
    }
    Bytes bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), 0u) << "nothing written to " << path;
    const auto read = [&path](bool aChecked) {
        return Floats(RunProgram({"ffmpeg", "-v", "quiet", "-nostdin", "-err_detect",
                                  aChecked ? "crccheck+explode" : "ignore_err", "-i", path, "-f",
                                  "f32le", "-"}));
    };
    const std::size_t whole = read(false).size() / 2;
    d.damage(bytes, path);
    WriteBytes(path, bytes);
    // Where the sound ends, the original's samples; where the frame is passed over, what the
    // ffmpeg program with the same checks on reads of the damaged file.
    const std::vector<float> expected =
        d.endsAfter > 0 ? Floats(RunProgram({"sox", "-D", source, "-t", "f32", "-"})) : read(true);
    const std::size_t frames =
        d.endsAfter > 0 ? static_cast<std::size_t>(d.endsAfter) : expected.size() / 2;
    std::cout << "[ measured ] " << d.name << ": " << frames << " frames play of the " << whole
              << " of the undamaged file\n";
    // A frame passed over is missing from what plays, and the rest plays.
    EXPECT_LT(frames, whole);
    EXPECT_GT(frames + 4608, whole * (d.endsAfter > 0 ? 0 : 1));

    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in one buffer");
        TPellmarFromFile::OneBufferLimit = streamed ? 0 : 4 << 20;
        LoopbackOutput output(2, d.rate);
        CaughtReports reports;
        Probe sound(path);
        ASSERT_NO_THROW(sound.Load());
        openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
        const std::vector<float> first = PlayThrough(sound, output, d.rate, 4 * d.rate);
        const std::vector<float> second = PlayThrough(sound, output, d.rate, 4 * d.rate);
        sound.Release();
        for (const std::string& report : reports.Messages) {
            std::cout << "[ reported ] " << report << "\n";
        }
        if (d.endsAfter > 0) {
            ASSERT_EQ(reports.Messages.size(), 1u);
            EXPECT_NE(reports.Messages[0].find(path + " could not be read after frame " +
                                               std::to_string(d.endsAfter) + ": its "),
                      std::string::npos)
                << reports.Messages[0];
            EXPECT_NE(reports.Messages[0].find(" sound is damaged there"), std::string::npos);
        } else {
            EXPECT_EQ(reports.Messages, std::vector<std::string>{});
        }
        for (const std::vector<float>* played : {&first, &second}) {
            EXPECT_EQ(PlayedOnlyTheFirst(*played, expected, frames, 2, 1e-4), "")
                << (played == &first ? "the first press" : "the second press");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    PellmarDamagedFrame, PellmarDamagedFrame,
    testing::Values(
        Damage{"ApeFailingItsChecksum", "sound.ape", {}, 44100, ChecksumFails, 73728},
        // Its frames are 4,608 long: the sound ends at the start of the damaged
        // one, the eleventh.
        Damage{"FlacInMatroska", "sound.mka", {"-c:a", "flac"}, 44100, MiddleByte, 4608 * 10},
        Damage{
            "Ac3FailingItsChecksum", "sound.ac3", {"-c:a", "ac3", "-b:a", "192k"}, 48000, Ac3Frame},
        Damage{"Mp3WithADamagedHeader",
               "sound.mp3",
               {"-c:a", "libmp3lame", "-b:a", "128k"},
               44100,
               Mp3Header},
        Damage{"AdtsWithADamagedFrame",
               "sound.aac",
               {"-c:a", "aac", "-b:a", "128k"},
               44100,
               AdtsSound},
        Damage{"TrueHdWithADamagedUnit",
               "sound.thd",
               {"-c:a", "truehd", "-strict", "-2"},
               48000,
               AccessUnit600,
               24000},
        Damage{"MlpWithADamagedUnit",
               "sound.mlp",
               {"-c:a", "mlp", "-strict", "-2"},
               48000,
               AccessUnit600,
               24000},
        Damage{"DtsWithADamagedFrame",
               "sound.dts",
               {"-c:a", "dca", "-strict", "-2"},
               48000,
               DtsFrame}),
    [](const auto& info) { return info.param.name; });

// Monkey's Audio of 24 bits at its highest level, which FFmpeg 5.1 decodes to full-scale noise
// partway through a loud sweep (its own checksum fails, where jmac's decoder gives back every
// sample written): not one frame plays, and the file is refused with the damage's report.
TEST(PellmarDamagedFrameAtTheStart, AFrameThatFfmpegMisdecodesIsNeverPlayed) {
    support::TempDir dir;
    const std::string source = (dir.Path() / "source.wav").string();
    const std::string path = (dir.Path() / "insane24.ape").string();
    RunProgram({"sox",  "-D",       "-n",     "-r",   "48000", "-c",   "2",    "-b",
                "24",   "-t",       "wavpcm", source, "synth", "0.5",  "sine", "200-1600",
                "sine", "350-2800", "fade",   "0.01", "0.5",   "0.01", "gain", "-6"});
    RunProgram({"jmac", "c5", source, path});
    ASSERT_TRUE(FailsItsChecksum(path));
    LoopbackOutput output(2, 48000);
    CaughtReports reports;
    Probe sound(path);
    std::string refusal;
    try {
        sound.Load();
    } catch (const std::exception& e) {
        refusal = e.what();
    }
    sound.Release();
    EXPECT_NE(refusal.find(path + " could not be read after frame 0: its Monkey's Audio sound is "
                                  "damaged there: the next frame fails its own check"),
              std::string::npos)
        << refusal;
    EXPECT_EQ(reports.Messages, std::vector<std::string>{}) << "told once, as the refusal";
}

} // namespace
