// Files of the kinds people have that FFmpeg's decoder reads, written at test time by ffmpeg and
// the codecs' own tools: a stream whose rate and layout change midway, songs with cover art and
// the sound of videos, PCM of every kind that camera and editor files hold; the refusals, in
// words, of the files that cannot play; and the fence of the newer demuxers, which open nothing
// but the file.
#include "loopback_output.h"
#include "pellmar/decoders/sound_file.h"
#include "read_all.h"
#include "support/temp_dir.h"

#include "toolkit/exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Every file that the test binary opens while the record is armed: the decoders' byte sources and
// whatever a demuxer would open besides them.
namespace {
std::atomic<bool> Recording{false};
std::mutex RecordLock;
std::set<std::string> Opened;

void Record(const char* aPath) {
    if (Recording && aPath != nullptr) {
        const std::lock_guard lock(RecordLock);
        Opened.insert(aPath);
    }
}

template <typename Open> Open Next(const char* aName) {
    return reinterpret_cast<Open>(::dlsym(RTLD_NEXT, aName));
}
} // namespace

extern "C" int open(const char* aPath, int aFlags, ...) {
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    va_list list;
    va_start(list, aFlags);
    const mode_t mode = (aFlags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(list, mode_t) : 0;
    va_end(list);
    Record(aPath);
    return real(aPath, aFlags, mode);
}

extern "C" int open64(const char* aPath, int aFlags, ...) {
    static const auto real = Next<int (*)(const char*, int, ...)>("open64");
    va_list list;
    va_start(list, aFlags);
    const mode_t mode = (aFlags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(list, mode_t) : 0;
    va_end(list);
    Record(aPath);
    return real(aPath, aFlags, mode);
}

extern "C" int openat(int aFolder, const char* aPath, int aFlags, ...) {
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    va_list list;
    va_start(list, aFlags);
    const mode_t mode = (aFlags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(list, mode_t) : 0;
    va_end(list);
    Record(aPath);
    return real(aFolder, aPath, aFlags, mode);
}

namespace {

using pellmar::TSoundFile;
using pellmar_test::RunProgram;
using Command = std::vector<std::string>;

std::vector<float> Floats(const std::string& aBytes) {
    std::vector<float> samples(aBytes.size() / sizeof(float));
    std::memcpy(samples.data(), aBytes.data(), samples.size() * sizeof(float));
    return samples;
}

using pellmar_test::ReadAll;

// The first sound stream of a file as the ffmpeg program reads it, in the first format it meets.
std::vector<float> FfmpegReads(const std::string& aPath) {
    return Floats(RunProgram(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", aPath, "-map", "0:a:0", "-f", "f32le", "-"}));
}

// The largest difference between two runs of samples over the shorter; their lengths apart.
double Largest(const std::vector<float>& aOne, const std::vector<float>& aOther) {
    double worst = 0;
    for (std::size_t i = 0; i < std::min(aOne.size(), aOther.size()); ++i) {
        worst = std::max(worst, std::abs(double{aOne[i]} - double{aOther[i]}));
    }
    return worst;
}

class PellmarFiles : public testing::Test {
protected:
    // Runs ffmpeg with aArguments to write aName in the test's folder.
    std::string Ffmpeg(const Command& aArguments, const std::string& aName) {
        return pellmar_test::WriteByFfmpeg(aArguments, Path(aName));
    }
    std::string Path(const std::string& aName) const { return (fDir.Path() / aName).string(); }
    // aSeconds of a tone that sox writes, with aFormat's options before aName.
    std::string Sox(const Command& aFormat, const std::string& aName,
                    const std::string& aSeconds = "1") {
        Command command = {"sox", "-D", "-n"};
        command.insert(command.end(), aFormat.begin(), aFormat.end());
        command.insert(command.end(), {Path(aName), "synth", aSeconds, "sine", "440"});
        RunProgram(command);
        return Path(aName);
    }
    // AMR-WB, which only our test's own writer writes.
    std::string AmrWb(const std::string& aName, const std::string& aSeconds = "1") {
        const std::string raw =
            Sox({"-r", "16000", "-c", "1", "-t", "s16"}, aName + ".raw", aSeconds);
        RunProgram({AMRWB_ENCODE_PATH, "8", raw, Path(aName)});
        return Path(aName);
    }
    // A copy of aIn without its first aBytes bytes, as aName.
    std::string WithoutMagic(const std::string& aIn, std::size_t aBytes, const std::string& aName) {
        std::ifstream in(aIn, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::ofstream(Path(aName), std::ios::binary) << bytes.substr(aBytes);
        return Path(aName);
    }

    support::TempDir fDir;
};

// AAC in ADTS whose rate and layout change midway, as radio recordings joined from two streams
// are: every frame plays, counted, converted to the format the file opened with (the resampler's
// last frames before the change and at the end included), as the ffmpeg program reads it.
TEST_F(PellmarFiles, EveryFrameOfAStreamWhoseFormatChangesPlays) {
    const std::string stereo = Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=44100:d=1", "-af",
                                       "pan=stereo|c0=c0|c1=0.5*c0", "-c:a", "aac"},
                                      "stereo.aac");
    const std::string mono =
        Ffmpeg({"-f", "lavfi", "-i", "sine=f=330:r=22050:d=1", "-c:a", "aac"}, "mono.aac");
    const std::size_t stereoFrames = FfmpegReads(stereo).size() / 2;
    const std::size_t monoFrames = FfmpegReads(mono).size();
    // The ffmpeg program sets its resampler up anew at a change and drops what the old one held
    // (32 frames of 22.05 kHz sound converted to 44.1 kHz, in FFmpeg 5.1): where a converted part
    // is followed by another, it is matched before that change and over the last part, aligned at
    // the end, and the count is the parts'.
    const struct {
        const char* name;
        std::vector<std::string> parts;
        int channels;
        int rate;
        std::size_t frames;
        std::size_t lastFrames; // the last part's, converted
        bool ffmpegWhole;       // the ffmpeg program's reading holds every frame
    } cases[] = {
        {"44.1 kHz stereo, then 22.05 kHz mono",
         {stereo, mono},
         2,
         44100,
         stereoFrames + 2 * monoFrames,
         2 * monoFrames,
         true},
        {"22.05 kHz mono, then 44.1 kHz stereo",
         {mono, stereo},
         1,
         22050,
         monoFrames + stereoFrames / 2,
         stereoFrames / 2,
         true},
        // The middle part is converted: what the resampler holds of it at the second change plays
        // before the last part.
        {"44.1 kHz stereo, 22.05 kHz mono, then 44.1 kHz stereo again",
         {stereo, mono, stereo},
         2,
         44100,
         2 * stereoFrames + 2 * monoFrames,
         stereoFrames,
         false},
    };
    constexpr std::size_t HeldByTheResampler = 64; // frames, more than a filter's length
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string joined = Path("joined.aac");
        {
            std::ofstream out(joined, std::ios::binary | std::ios::trunc);
            for (const std::string& part : c.parts) {
                out << std::ifstream(part, std::ios::binary).rdbuf();
            }
        }
        TSoundFile file = TSoundFile::Open(joined);
        ASSERT_EQ(file.Info().Channels, c.channels);
        ASSERT_EQ(file.Info().SampleRate, c.rate);
        const std::vector<float> played = ReadAll(file);
        const std::vector<float> oracle = FfmpegReads(joined);
        const auto channels = static_cast<std::size_t>(c.channels);
        EXPECT_EQ(played.size(), c.frames * channels);
        double largest = Largest(played, oracle);
        if (c.ffmpegWhole) {
            EXPECT_EQ(played.size(), oracle.size());
        } else {
            ASSERT_GT(played.size(), (c.lastFrames + HeldByTheResampler) * channels);
            const std::size_t last = c.lastFrames * channels;
            const std::size_t before = played.size() - last - HeldByTheResampler * channels;
            largest = std::max(
                Largest({played.begin(), played.begin() + before}, oracle),
                Largest({played.end() - last, played.end()}, {oracle.end() - last, oracle.end()}));
        }
        std::cout << "[ measured ] " << c.name << ": " << played.size() / channels
                  << " frames, the parts' " << c.frames << ", the ffmpeg program's "
                  << oracle.size() / channels << "; largest difference " << largest << "\n";
        EXPECT_LE(largest, 1e-4);
        EXPECT_EQ(file.Damage(), "");
    }
}

} // namespace

// The sound of a file that holds more than one sound stream: cover art (an ID3 picture, a FLAC
// PICTURE block, an M4A's covr, an Ogg picture block), a phone's H.264 video, a VP9 WebM clip,
// a camcorder's transport stream, two sound tracks (the first plays); and PCM of the kinds that MOV
// and Matroska files of cameras and editors hold. Each plays as the ffmpeg program reads its first
// sound stream, every frame and sample; the PCM kinds as the samples written.
TEST_F(PellmarFiles, TheFirstSoundStreamPlaysWhateverElseTheFileHolds) {
    const std::string sound =
        Ffmpeg({"-f", "lavfi", "-i", "sine=f=500:r=44100:d=1", "-af", "pan=stereo|c0=c0|c1=0.5*c0"},
               "sound.wav");
    const std::string cover =
        Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1"}, "cover.png");
    const Command picture = {"-i", sound, "-i", cover, "-map", "0", "-map", "1"};
    const Command video = {"-i",   sound, "-f",   "lavfi", "-i", "testsrc=s=64x48:r=10:d=1",
                           "-map", "1:v", "-map", "0:a"};
    const auto with = [](Command aFirst, const Command& aMore) {
        aFirst.insert(aFirst.end(), aMore.begin(), aMore.end());
        return aFirst;
    };
    RunProgram({"opusenc", "--quiet", "--picture", cover, sound, Path("cover.opus")});
    enum Oracle {
        Program,    // every frame as the ffmpeg program reads it
        EditsApply, // MP4: the same up to its edit's end, which the ffmpeg program plays past
        Written,    // PCM: the samples written
    };
    const struct {
        const char* name;
        std::string path;
        Oracle oracle;
    } cases[] = {
        {"MP3 with an ID3 picture",
         Ffmpeg(with(picture, {"-c:a", "libmp3lame", "-c:v", "copy", "-id3v2_version", "3"}),
                "cover.mp3"),
         Program},
        {"FLAC with a PICTURE block",
         Ffmpeg(with(picture, {"-c:a", "flac", "-c:v", "copy", "-disposition:v", "attached_pic"}),
                "cover.flac"),
         Program},
        {"AAC in M4A with its cover",
         Ffmpeg(with(picture, {"-c:a", "aac", "-c:v", "copy", "-disposition:v", "attached_pic"}),
                "cover.m4a"),
         EditsApply},
        {"Opus in Ogg with a picture block", Path("cover.opus"), Program},
        {"a phone's H.264 and AAC in MP4",
         Ffmpeg(with(video, {"-c:v", "libx264", "-c:a", "aac"}), "phone.mp4"), EditsApply},
        {"VP9 and Opus in WebM",
         Ffmpeg(with(video, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"}),
                "clip.webm"),
         Program},
        {"two sound tracks in Matroska",
         Ffmpeg({"-i", sound, "-f", "lavfi", "-i", "sine=f=900:r=48000:d=1", "-map", "0", "-map",
                 "1", "-c:a", "flac"},
                "two.mka"),
         Program},
        {"24-bit big-endian PCM in MOV", Ffmpeg({"-i", sound, "-c:a", "pcm_s24be"}, "in24.mov"),
         Written},
        {"32-bit big-endian float in MOV", Ffmpeg({"-i", sound, "-c:a", "pcm_f32be"}, "fl32.mov"),
         Written},
        {"64-bit float in Matroska", Ffmpeg({"-i", sound, "-c:a", "pcm_f64le"}, "f64.mka"),
         Written},
        {"8-bit PCM in Matroska", Ffmpeg({"-i", sound, "-c:a", "pcm_u8"}, "u8.mka"), Written},
        {"a camcorder's H.264 and AC-3 in MTS",
         Ffmpeg(with(video, {"-c:v", "libx264", "-c:a", "ac3", "-mpegts_m2ts_mode", "1"}),
                "camera.mts"),
         Program},
        {"two sound tracks in a transport stream",
         Ffmpeg({"-i", sound, "-f", "lavfi", "-i", "sine=f=900:r=48000:d=1", "-map", "0", "-map",
                 "1", "-c:a", "mp2"},
                "two.ts"),
         Program},
    };
    const std::vector<float> written = Floats(RunProgram({"sox", "-D", sound, "-t", "f32", "-"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSoundFile file = TSoundFile::Open(c.path);
        const std::vector<float> played = ReadAll(file);
        EXPECT_EQ(file.Damage(), "");
        if (c.oracle == Written) {
            EXPECT_EQ(played.size(), written.size());
            // 8 bits keep a 256th of the 16 written.
            EXPECT_LE(Largest(played, written), 1.0 / 128);
            continue;
        }
        const std::vector<float> oracle = FfmpegReads(c.path);
        if (c.oracle == EditsApply) {
            EXPECT_EQ(played.size(), written.size());
            EXPECT_GE(oracle.size(), played.size());
        } else {
            EXPECT_EQ(played.size(), oracle.size());
        }
        EXPECT_EQ(Largest(played, oracle), 0.0);
    }
}

// Files that cannot play, each refused with words that say what the file is and why: never a
// library's text alone.
TEST_F(PellmarFiles, EachRefusalSaysWhatTheFileIs) {
    const std::string sine = "sine=f=500:r=44100:d=1";
    const std::string text = Path("notes.mp3");
    std::ofstream(text) << "Not a sound: a shopping list.\n";
    const std::string aiff = Path("broken.aiff");
    {
        const char bytes[] = "FORM\0\0\0\x20"
                             "AIFFCOMM\0\0\0\x02xx";
        std::ofstream(aiff, std::ios::binary).write(bytes, sizeof bytes - 1);
    }
    const std::string speex =
        Ffmpeg({"-f", "lavfi", "-i", "sine=r=16000:d=1", "-c:a", "libspeex"}, "speex.ogg");
    const std::string cut = Path("cut.spx");
    {
        std::ifstream in(speex, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // Inside its headers, before the first packet of sound.
        bytes.resize(bytes.find("OggS", 4) + 40);
        std::ofstream(cut, std::ios::binary) << bytes;
    }
    // A streaming playlist names its parts: it holds no sound of its own.
    const std::string playlist = Path("radio.m3u8");
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                            << Ffmpeg({"-f", "lavfi", "-i", sine, "-c:a", "aac"}, "part.ts")
                            << "\n#EXT-X-ENDLIST\n";
    // An XM module's signature alone (a MOD's tag alone the module library reads as an empty
    // song), and a DSF file cut inside its header.
    const std::string module = Path("broken.xm");
    std::ofstream(module, std::ios::binary) << "Extended Module: ";
    const std::string dsf = Path("cut.dsf");
    RunProgram(
        {WRITE_TEST_SOUND_PATH, "dsf", Ffmpeg({"-f", "lavfi", "-i", sine}, "sine.wav"), dsf});
    std::filesystem::resize_file(dsf, 60);
    // ALAC in CAF with its codec's name made another's: libsndfile and FFmpeg both refuse it.
    const std::string qdm2 = Ffmpeg({"-f", "lavfi", "-i", sine, "-c:a", "alac"}, "qdm2.caf");
    {
        std::fstream file(qdm2, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(28);
        file.write("QDM2", 4);
    }
    const std::string ram = Path("radio.ram");
    std::ofstream(ram) << "rtsp://radio.example.org/live.rm\npnm://radio.example.org/live.ra\n";
    // The first bytes of a file, the rest lost.
    const auto first = [this](const std::string& aWhole, std::size_t aBytes,
                              const std::string& aName) {
        std::ifstream in(aWhole, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        bytes.resize(std::min(bytes.size(), aBytes));
        const std::string path = Path(aName);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string dts =
        Ffmpeg({"-f", "lavfi", "-i", "sine=r=48000:d=1", "-c:a", "dca", "-strict", "-2"}, "w.dts");
    const std::string thd = Ffmpeg(
        {"-f", "lavfi", "-i", "sine=r=48000:d=1", "-c:a", "truehd", "-strict", "-2"}, "w.thd");
    const struct {
        const char* name;
        std::string path;
        std::string reason;
    } cases[] = {
        {"MP2 in an MPEG program stream",
         Ffmpeg({"-f", "lavfi", "-i", sine, "-c:a", "mp2", "-f", "vob"}, "mp2.vob"),
         "it is an MPEG program stream, which this program does not read"},
        {"a transport stream with no sound",
         Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:d=1", "-c:v", "mpeg2video"}, "silent.ts"),
         "it is an MPEG transport stream in which its first stream is video, and it holds no "
         "sound"},
        {"an HLS playlist", playlist, "it is an HLS playlist, which this program does not read"},
        {"an XM module's signature alone", module,
         "its first bytes are those of a tracker module, but its container cannot be read: "},
        {"DSF cut inside its header", dsf,
         "its first bytes are those of DSF, but its container cannot be read: "},
        {"DTS cut inside its first frame", first(dts, 200, "cut.dts"),
         "its first bytes are those of DTS, but its container cannot be read: "},
        {"TrueHD cut inside its first access unit", first(thd, 30, "cut.thd"),
         "its first bytes are those of TrueHD, but its container cannot be read: "},
        {"AVI with no sound",
         Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:d=1", "-c:v", "mjpeg"}, "silent.avi"),
         "it is an AVI container in which its first stream is video, and it holds no sound"},
        {"AVI whose sound nothing here decodes",
         Ffmpeg({"-f", "lavfi", "-i", sine, "-c:a", "adpcm_yamaha"}, "yamaha.avi"),
         "it is ADPCM Yamaha in an AVI container, which this program does not decode"},
        {"Ogg with video alone",
         Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:d=1", "-c:v", "libtheora"}, "video.ogv"),
         "it is an Ogg container in which its first stream is video, and it holds no sound"},
        {"Speex in Ogg cut inside its headers", cut,
         "its first bytes are those of Ogg Speex, but its container cannot be read: "},
        {"an AIFF header that libsndfile refuses", aiff,
         "its first bytes are those of AIFF, but it cannot be read: "},
        {"text", text, "it is in no sound format that this program reads"},
        // A picture, which FFmpeg's demuxer of numbered pictures would take for the first of a
        // series of files.
        {"a picture under a sound file's name",
         Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1", "-c:v", "png", "-f",
                 "image2"},
                "cover.mp3"),
         "it is a picture, which this program does not read"},
        {"a CAF whose codec nothing here decodes", qdm2,
         "it is QDesign Music Codec 2 in a CAF file, which this program does not decode"},
        {"a RealMedia pointer", ram, "it is a text that only points at a stream elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        try {
            TSoundFile::Open(c.path);
        } catch (const toolkit::Exception& refusal) {
            message = refusal.Message();
        }
        std::cout << "[ refused ] " << c.name << ": " << message << "\n";
        const std::string lead = "The sound file " + c.path + " cannot be played: ";
        ASSERT_EQ(message.rfind(lead, 0), 0u) << message;
        const std::string reason = message.substr(lead.size());
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        EXPECT_TRUE(reason.rfind("it is ", 0) == 0 || reason.rfind("its first bytes are ", 0) == 0)
            << "a reason that does not say what the file is: " << reason;
    }
}

// The demuxers added for AVI clips, Speex in Ogg, transport streams and Flash video, and the rest
// of the fence's, open nothing
// but the file itself while it is opened and played whole, even where the file names another
// (an AVI's INFO list and an Ogg comment that name a file beside it); nor does libsndfile before
// them.
TEST_F(PellmarFiles, TheDemuxersOpenNothingButTheFile) {
    const std::string beside = Ffmpeg({"-f", "lavfi", "-i", "sine=d=1"}, "beside.wav");
    const Command named = {"-metadata", "title=" + beside, "-metadata", "comment=file:" + beside};
    const auto with = [&named](Command aFirst) {
        aFirst.insert(aFirst.end(), named.begin(), named.end());
        return aFirst;
    };
    std::vector<std::string> files = {
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=d=1", "-f", "lavfi", "-i",
                     "testsrc=s=64x48:r=10:d=1", "-c:v", "mjpeg", "-c:a", "adpcm_ms"}),
               "clip.avi"),
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=r=16000:d=1", "-c:a", "libspeex"}), "voice.ogg"),
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "pcm_s24be"}), "take.mov"),
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "mp2"}), "radio.ts"),
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac"}), "clip.flv"),
        // Raw AMR holds nothing but frames; RealMedia, CAF and a wave file of AC-3 (which reach
        // FFmpeg after libsndfile's refusal) carry the names.
        Sox({"-r", "8000", "-c", "1", "-t", "amr-nb"}, "memo.amr"),
        AmrWb("memo.awb"),
        // Without their magic, which only the probe of the raw demuxers knows, after libsndfile,
        // which looked for a resource fork beside a file that it did not know.
        WithoutMagic(Sox({"-r", "8000", "-c", "1", "-t", "amr-nb"}, "long.amr", "4"), 6,
                     "stream.amr"),
        WithoutMagic(AmrWb("long.awb", "4"), 9, "stream.awb"),
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=r=8000:d=1", "-c:a", "real_144"}), "voice.ra"),
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "alac"}), "song.caf"),
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=r=48000:d=1", "-c:a", "ac3"}), "film.wav"),
        // MP3 in W64, which libsndfile refuses ("unimplemented format").
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "libmp3lame", "-f", "w64"}),
               "take.w64"),
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=r=48000:d=1", "-ac", "2", "-c:a", "dca", "-strict",
                     "-2"}),
               "film.dts"),
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=r=48000:d=1", "-ac", "2", "-c:a", "truehd",
                     "-strict", "-2"}),
               "film.thd"),
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=r=48000:d=1", "-ac", "2", "-c:a", "mlp", "-strict",
                     "-2"}),
               "master.mlp"),
        // Bursts of AC-3 in a wave file's samples, which its demuxer finds there.
        Ffmpeg(with({"-f", "s16le", "-ar", "48000", "-ac", "2", "-i",
                     Ffmpeg({"-f", "lavfi", "-i", "sine=r=48000:d=1", "-c:a", "ac3", "-f", "spdif"},
                            "bursts.spdif"),
                     "-c", "copy"}),
               "bursts.wav"),
    };
    // DSD in its two containers and a tracker module, by the tests' own writer: the module's
    // library could otherwise look for samples beside it.
    for (const auto& [kind, name] : {std::pair{"dsf", "take.dsf"}, std::pair{"dff", "take.dff"},
                                     std::pair{"mod", "tune.mod"}, std::pair{"s3m", "tune.s3m"}}) {
        RunProgram({WRITE_TEST_SOUND_PATH, kind, beside, Path(name)});
        files.push_back(Path(name));
    }
    // The module of FFmpeg's decoder is loaded before the record starts: its libraries are no
    // file of the sound's.
    TSoundFile::Open(files[0]);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        Opened.clear();
        Recording = true;
        {
            TSoundFile file = TSoundFile::Open(path);
            EXPECT_GT(ReadAll(file).size(), 0u);
            file.Rewind();
            ReadAll(file);
        }
        Recording = false;
        EXPECT_EQ(Opened, std::set<std::string>{path});
    }
    // A streaming playlist is refused without a look at the part that it names, nor at any other
    // file: libsndfile, asked first of a file that no row knows, would look for a resource fork
    // by names made from an empty path ("._" and ".AppleDouble/" in the working folder).
    const std::string playlist = Path("radio.m3u8");
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                            << files[3] << "\n#EXT-X-ENDLIST\n";
    Opened.clear();
    Recording = true;
    EXPECT_THROW(TSoundFile::Open(playlist), toolkit::Exception);
    Recording = false;
    EXPECT_EQ(Opened, std::set<std::string>{playlist});
    // The demuxers of AU and AIFF-C, which open the files that libsndfile refuses and refuse
    // them in turn: G.722 in AU, and IMA4 in AIFF-C with its codec's name made MACE's.
    const std::string g722 =
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=r=16000:d=1", "-c:a", "g722"}), "g722.au");
    const std::string mace =
        Ffmpeg(with({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "adpcm_ima_qt"}), "mace.aiff");
    {
        std::ifstream in(mace, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        bytes.replace(bytes.find("ima4"), 4, "MAC3");
        std::ofstream(mace, std::ios::binary) << bytes;
    }
    for (const std::string& path : {g722, mace}) {
        SCOPED_TRACE(path);
        Opened.clear();
        Recording = true;
        std::string message;
        try {
            TSoundFile::Open(path);
        } catch (const toolkit::Exception& refusal) {
            message = refusal.Message();
        }
        Recording = false;
        EXPECT_NE(message.find("which this program does not decode"), std::string::npos) << message;
        EXPECT_EQ(Opened, std::set<std::string>{path});
    }
}
