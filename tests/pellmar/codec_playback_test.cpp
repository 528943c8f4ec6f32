// What the real library plays of each codec and container that pellmar reads beyond the wave
// family, heard against another program's decoding of the same file. Each file is written at test
// time from a sweep (a different one on each channel, so that any offset in time or a swapped
// channel shows) by a program other than ours; the library renders into memory through its
// loopback device, each channel of the buffer straight to the output channel of the same place.
#include "loopback_output.h"
#include "sound_probe.h"
#include "toolkit/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

using pellmar_test::BufferValue;
using pellmar_test::DirectChannels;
using pellmar_test::LoopbackOutput;
using pellmar_test::Probe;
using pellmar_test::RunProgram;
using pellmar_test::StreamEveryFile;

using Command = std::vector<std::string>;

// What a row's played samples are held against.
enum class Oracle {
    Written,  // a lossless codec: the samples written, each one exactly
    Lossless, // a lossless codec with a decoder of its own: that decoder's samples, which are the
              // samples written, each one exactly
    Decoder,  // a lossy one with a decoder of its own: that decoder's samples, within a tolerance
    ToneOnly, // a lossy one that nothing else here decodes: each channel's pitch and level
};

struct Codec {
    std::string name;
    int channels;
    int rate;
    // Commands run in turn to write "@sound.FORMAT" from "@source.wav" (a word that begins with @
    // names a file of the test's folder); the file that the last one names "@sound.…" is played.
    std::vector<Command> make;
    Oracle oracle;
    // The other decoder's command, which writes "@oracle.wav", and how far its samples may lie
    // from the played ones.
    Command decode = {};
    double tolerance = 0;
    // Frames that play beyond the original's length, where the file declares its encoder's delay
    // and padding: none. Unset where the file does not say; then they are reported, and bounded
    // by a few of the codec's frames.
    std::optional<long> extraFrames = 0;
    double seconds = 1.0;
    // Where the length is not declared: the fewest frames that may play beyond the original's.
    long fewestExtra = 0;
};

void PrintTo(const Codec& c, std::ostream* out) {
    *out << c.name;
}

Command Ffmpeg(const std::string& in, const std::vector<std::string>& options,
               const std::string& out) {
    Command command = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", in};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(out);
    return command;
}

// The same packets in another container.
Command Remux(const std::string& in, const std::string& out) {
    return Ffmpeg(in, {"-c", "copy"}, out);
}

// FFmpeg's Opus decoder is not libopus, and differs from it by up to 2.4e-3 in a stereo sweep.
constexpr double OpusTolerance = 4e-3;

// jmac, a Java encoder of Monkey's Audio at a compression level from 1 (fast) to 5 (insane), which
// reads only a wave header of plain PCM: sox writes 24 bits with the extensible one unless told.
std::vector<Command> Jmac(int level, const std::string& out) {
    return {{"sox", "-D", "@source.wav", "-t", "wavpcm", "@plain.wav"},
            {"jmac", "c" + std::to_string(level), "@plain.wav", out}};
}

const Command JmacDecoder = {"jmac", "d", "@sound", "@oracle.wav"};

// A camera's or screen capture's clip: the sound in AVI beside a picture stream of aVideo.
std::vector<std::string> Avi(const std::string& aCodec, const std::string& aVideo = "mjpeg") {
    return {"-f",        "lavfi", "-i",   "testsrc=s=64x48:r=10",
            "-map",      "1:v",   "-map", "0:a",
            "-shortest", "-c:v",  aVideo, "-c:a",
            aCodec};
}

// The sound of an AVI clip taken out into a file of its own, the same packets, for the other
// decoder.
Command SoundOfAvi(const std::string& aOut) {
    return Ffmpeg("@sound.avi", {"-map", "0:a", "-c:a", "copy"}, aOut);
}

const Command Faad = {"faad", "-q", "-b", "4", "-o", "@oracle.wav", "@sound"};
const Command Mpg123 = {"mpg123", "-q", "-e", "f32", "-w", "@oracle.wav", "@sound"};

std::vector<Codec> Codecs() {
    const std::string src = "@source.wav";
    return {
        // Lossless: every sample as written.
        {"AlacInM4a", 2, 44100, {Ffmpeg(src, {"-c:a", "alac"}, "@sound.m4a")}, Oracle::Written},
        {"Alac24InM4a",
         2,
         96000,
         {Ffmpeg(src, {"-c:a", "alac", "-sample_fmt", "s32p"}, "@sound.m4a")},
         Oracle::Written},
        // FLAC's own decoder reads the same frames in a FLAC file.
        {"FlacInMp4",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "flac"}, "@flac.flac"),
          Ffmpeg("@flac.flac", {"-c", "copy", "-strict", "-2"}, "@sound.mp4")},
         Oracle::Lossless,
         {"flac", "-d", "-s", "-f", "-o", "@oracle.wav", "@flac.flac"}},
        {"WavPack", 2, 44100, {Ffmpeg(src, {"-c:a", "wavpack"}, "@sound.wv")}, Oracle::Written},
        {"WavPackByItsOwnEncoder",
         2,
         48000,
         {{"wavpack", "-q", "-y", src, "-o", "@sound.wv"}},
         Oracle::Written},
        {"Tta", 2, 44100, {Ffmpeg(src, {"-c:a", "tta"}, "@sound.tta")}, Oracle::Written},
        {"FlacInMatroska",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "flac"}, "@sound.mka")},
         Oracle::Written},
        // Monkey's Audio, which FFmpeg cannot write: jmac writes it at each of its levels, in 8,
        // 16 and 24 bits, mono and stereo (nothing more), and its own decoder reads it back. The
        // lower three levels put 73,728 frames into a packet, and the two seconds at the fast one
        // take two. No row for 24-bit stereo at the insane level: in a loud sweep FFmpeg 5.1's
        // samples go astray part way and fail the file's own checksum, where jmac's decoder gives
        // back every sample written.
        {"ApeFast", 2, 44100, Jmac(1, "@sound.ape"), Oracle::Lossless, JmacDecoder, 0, 0, 2.0},
        {"ApeNormal", 2, 48000, Jmac(2, "@sound.ape"), Oracle::Lossless, JmacDecoder},
        {"ApeMonoHigh", 1, 44100, Jmac(3, "@sound.ape"), Oracle::Lossless, JmacDecoder},
        {"ApeExtraHigh", 2, 48000, Jmac(4, "@sound.ape"), Oracle::Lossless, JmacDecoder},
        // The insane level, whose filter is the longest, on half a second: jmac takes seconds
        // over it.
        {"ApeInsane", 2, 44100, Jmac(5, "@sound.ape"), Oracle::Lossless, JmacDecoder, 0, 0, 0.5},
        {"Ape24ExtraHigh", 2, 96000, Jmac(4, "@sound.ape"), Oracle::Lossless, JmacDecoder},
        {"Ape24MonoInsane", 1, 48000, Jmac(5, "@sound.ape"), Oracle::Lossless, JmacDecoder, 0, 0,
         0.5},
        {"Ape8BitNormal", 2, 22050, Jmac(2, "@sound.ape"), Oracle::Lossless, JmacDecoder},
        // AAC: faad hears the same packets, from the MP4 family and from ADTS alike.
        {"AacInM4a",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "aac", "-b:a", "160k"}, "@sound.m4a")},
         Oracle::Decoder,
         Faad,
         2e-3},
        {"AacInMp4",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "aac", "-b:a", "160k"}, "@sound.mp4")},
         Oracle::Decoder,
         Faad,
         2e-3},
        // faad does not read AAC in a QuickTime file: it hears the same packets in M4A.
        {"AacInMov",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "aac", "-b:a", "160k"}, "@aac.m4a"),
          Remux("@aac.m4a", "@sound.mov")},
         Oracle::Decoder,
         {"faad", "-q", "-b", "4", "-o", "@oracle.wav", "@aac.m4a"},
         2e-3},
        // Above 24 kHz, where faad takes no AAC for half-rate SBR.
        {"AacIn3gp",
         1,
         32000,
         {Ffmpeg(src, {"-c:a", "aac", "-b:a", "48k"}, "@sound.3gp")},
         Oracle::Decoder,
         Faad,
         2e-3},
        {"AacInAdts",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "aac", "-b:a", "160k"}, "@sound.aac")},
         Oracle::Decoder,
         Faad,
         2e-3,
         std::nullopt},
        // Vorbis and Opus in Matroska and WebM: their own decoders hear the same packets in Ogg.
        {"VorbisInOgg",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "libvorbis"}, "@sound.ogg")},
         Oracle::Decoder,
         {"oggdec", "-Q", "-o", "@oracle.wav", "@sound"},
         2e-3},
        // The Ogg file in pages of a tenth of a second. ffmpeg 5.1 reads the padding of a Vorbis
        // stream whose sound lies all on its last page as 128 frames too long (it counts the
        // first packet, which no Vorbis decoder turns into sound) and writes that into the
        // Matroska file; from several pages it takes the first packet's place from the first
        // page and writes the padding right.
        {"VorbisInMatroska",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "libvorbis", "-page_duration", "100000"}, "@vorbis.ogg"),
          Remux("@vorbis.ogg", "@sound.mka")},
         Oracle::Decoder,
         {"oggdec", "-Q", "-o", "@oracle.wav", "@vorbis.ogg"},
         2e-3},
        {"VorbisInWebm",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "libvorbis", "-page_duration", "100000"}, "@vorbis.ogg"),
          Remux("@vorbis.ogg", "@sound.webm")},
         Oracle::Decoder,
         {"oggdec", "-Q", "-o", "@oracle.wav", "@vorbis.ogg"},
         2e-3},
        // mkvmerge declares no padding for Vorbis: the decoder's last frames play, none lost.
        {"VorbisInMatroskaByMkvmerge",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "libvorbis"}, "@vorbis.ogg"),
          {"mkvmerge", "--quiet", "-o", "@sound.mka", "@vorbis.ogg"}},
         Oracle::Decoder,
         {"oggdec", "-Q", "-o", "@oracle.wav", "@vorbis.ogg"},
         2e-3,
         std::nullopt},
        {"Opus",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "libopus"}, "@sound.opus")},
         Oracle::Decoder,
         {"opusdec", "--quiet", "--float", "@sound", "@oracle.wav"},
         OpusTolerance},
        {"OpusInWebm",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "libopus"}, "@opus.opus"), Remux("@opus.opus", "@sound.webm")},
         Oracle::Decoder,
         {"opusdec", "--quiet", "--float", "@opus.opus", "@oracle.wav"},
         OpusTolerance},
        {"OpusInMp4",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "libopus"}, "@opus.opus"), Remux("@opus.opus", "@sound.mp4")},
         Oracle::Decoder,
         {"opusdec", "--quiet", "--float", "@opus.opus", "@oracle.wav"},
         OpusTolerance},
        {"OpusInMatroska",
         1,
         48000,
         {Ffmpeg(src, {"-c:a", "libopus"}, "@opus.opus"), Remux("@opus.opus", "@sound.mka")},
         Oracle::Decoder,
         {"opusdec", "--quiet", "--float", "@opus.opus", "@oracle.wav"},
         OpusTolerance},
        // MPEG audio: MP3 with the encoder's tag of its delay and padding, MP2 without one.
        {"Mp3Cbr",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "libmp3lame", "-b:a", "192k"}, "@sound.mp3")},
         Oracle::Decoder,
         Mpg123,
         2e-3},
        {"Mp3Vbr",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "libmp3lame", "-q:a", "2"}, "@sound.mp3")},
         Oracle::Decoder,
         Mpg123,
         2e-3},
        {"Mp2",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "mp2", "-b:a", "256k"}, "@sound.mp2")},
         Oracle::Decoder,
         Mpg123,
         2e-3,
         std::nullopt},
        // In MP4 and MOV, where an edit list declares the delay and the length: mpg123 hears the
        // same encoder's frames in an MP3 file, whose tag declares them.
        {"Mp3InMp4",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "libmp3lame", "-b:a", "192k"}, "@mp3.mp3"),
          Ffmpeg(src, {"-c:a", "libmp3lame", "-b:a", "192k"}, "@sound.mp4")},
         Oracle::Decoder,
         {"mpg123", "-q", "-e", "f32", "-w", "@oracle.wav", "@mp3.mp3"},
         2e-3},
        {"Mp3InMov",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "libmp3lame", "-q:a", "2"}, "@mp3.mp3"),
          Ffmpeg(src, {"-c:a", "libmp3lame", "-q:a", "2"}, "@sound.mov")},
         Oracle::Decoder,
         {"mpg123", "-q", "-e", "f32", "-w", "@oracle.wav", "@mp3.mp3"},
         2e-3},
        // Its stream header declares the decoder's delay, which mpcdec trims and FFmpeg 5.1 does
        // not: 481 frames of it lead.
        {"Musepack",
         2,
         44100,
         {{"mpcenc", "--silent", "--overwrite", src, "@sound.mpc"}},
         Oracle::Decoder,
         {"mpcdec", "@sound", "@oracle.wav"},
         2e-3,
         std::nullopt},
        // No header that counts its frames: the decoder's count is all there is, so a short file
        // must play to its last frame.
        {"Mp3VbrWithoutXingHeader",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}, "@sound.mp3")},
         Oracle::Decoder,
         Mpg123,
         2e-3,
         std::nullopt,
         2.0},
        // The sound of AVI clips: PCM as written; MP3 as mpg123 and IMA and MS ADPCM as sox
        // decode the same packets taken out of the clip. Their lengths are the packets' (the
        // last ADPCM block whole, no tag of the encoder's delay).
        {"AviPcm", 2, 44100, {Ffmpeg(src, Avi("pcm_s16le"), "@sound.avi")}, Oracle::Written},
        {"AviMp3",
         2,
         44100,
         {Ffmpeg(src, Avi("libmp3lame", "mpeg4"), "@sound.avi"), SoundOfAvi("@inner.mp3")},
         Oracle::Decoder,
         {"mpg123", "-q", "-e", "f32", "-w", "@oracle.wav", "@inner.mp3"},
         2e-3,
         std::nullopt},
        // FFmpeg's IMA ADPCM decoder computes a step's difference by multiplying where the
        // format's reference adds shifted steps: up to 149 steps of 16 bits apart (measured).
        {"AviImaAdpcm",
         2,
         44100,
         {Ffmpeg(src, Avi("adpcm_ima_wav"), "@sound.avi"), SoundOfAvi("@inner.wav")},
         Oracle::Decoder,
         {"sox", "-D", "@inner.wav", "-e", "floating-point", "-b", "32", "@oracle.wav"},
         5e-3,
         std::nullopt},
        {"AviMsAdpcm",
         2,
         22050,
         {Ffmpeg(src, Avi("adpcm_ms"), "@sound.avi"), SoundOfAvi("@inner.wav")},
         Oracle::Decoder,
         {"sox", "-D", "@inner.wav", "-e", "floating-point", "-b", "32", "@oracle.wav"},
         2e-3,
         std::nullopt},
        // Speex in Ogg, by its own encoder, against its own decoder.
        {"SpeexInOgg",
         1,
         16000,
         {{"speexenc", "--quiet", src, "@sound.ogg"}},
         Oracle::Decoder,
         {"speexdec", "--quiet", "@sound", "@oracle.wav"},
         1e-4,
         std::nullopt},
        // Nothing else here decodes these.
        // ffmpeg's WMA encoder leaves out the last part of a frame of the sound, as its own decoder
        // shows.
        {"WmaV2",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "wmav2", "-b:a", "128k"}, "@sound.wma")},
         Oracle::ToneOnly,
         {},
         0,
         std::nullopt,
         1.0,
         -2048},
        {"Ac3",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "ac3", "-b:a", "192k"}, "@sound.ac3")},
         Oracle::ToneOnly,
         {},
         0,
         std::nullopt},
        {"EAc3",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "eac3", "-b:a", "192k"}, "@sound.eac3")},
         Oracle::ToneOnly,
         {},
         0,
         std::nullopt},
        {"AviAc3",
         2,
         48000,
         {Ffmpeg(src, Avi("ac3"), "@sound.avi")},
         Oracle::ToneOnly,
         {},
         0,
         std::nullopt},
    };
}

// A test's folder, with the @ names of a command turned into its paths; "@sound" alone is the
// played file, whatever its extension.
class Folder {
public:
    std::string Path(const std::string& name) const { return (fDir.Path() / name).string(); }

    Command Resolve(Command command) const {
        for (std::string& word : command) {
            if (word == "@sound") {
                word = fSound;
            } else if (!word.empty() && word[0] == '@') {
                word = Path(word.substr(1));
            }
        }
        return command;
    }

    void SetSound(const std::string& path) { fSound = path; }

private:
    support::TempDir fDir;
    std::string fSound;
};

// The samples of a file as sox reads them, interleaved floats; with channels, mixed to that many
// (faad writes mono AAC as two alike channels).
std::vector<float> Samples(const std::string& path, int channels = 0) {
    Command read = {"sox", "-D", path, "-t", "f32"};
    if (channels != 0) {
        read.insert(read.end(), {"-c", std::to_string(channels)});
    }
    read.push_back("-");
    const std::string bytes = RunProgram(read);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The source: a sweep on each channel over a range of its own, with a short fade in and out, or
// for rows heard by pitch, a steady tone of its own on each channel; in 16 bits, or in 24 or 8
// where the row's name says so.
Command Source(const Codec& c, const std::string& path, double seconds) {
    const auto named = [&](const char* word) { return c.name.find(word) != std::string::npos; };
    const std::string bits = named("24") ? "24" : named("8Bit") ? "8" : "16";
    // A wave file's 8-bit samples are unsigned.
    const std::string encoding = bits == "8" ? "unsigned" : "signed";
    Command make = {"sox",
                    "-D",
                    "-n",
                    "-r",
                    std::to_string(c.rate),
                    "-c",
                    std::to_string(c.channels),
                    "-e",
                    encoding,
                    "-b",
                    bits,
                    path,
                    "synth",
                    std::to_string(seconds)};
    for (int ch = 0; ch < c.channels; ++ch) {
        const int low = 200 + 150 * ch;
        make.insert(make.end(),
                    {"sine", c.oracle == Oracle::ToneOnly
                                 ? std::to_string(low + 240)
                                 : std::to_string(low) + "-" + std::to_string(low * 8)});
    }
    make.insert(make.end(), {"fade", "0.01", std::to_string(seconds), "0.01", "gain", "-6"});
    return make;
}

// The lag, in frames, at which channel 0 of b best matches a stretch of channel 0 of a from
// frame `from` on: b[i + lag] is a[i]. A sweep matches itself at one lag only.
long Lag(const std::vector<float>& a, const std::vector<float>& b, int channels, std::size_t from,
         long maxLag) {
    constexpr std::size_t Window = 4096;
    const auto frames = [&](const std::vector<float>& v) { return v.size() / channels; };
    long best = 0;
    double bestSum = -1;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        if (static_cast<long>(from) + lag < 0 ||
            static_cast<long>(from + Window) + lag > static_cast<long>(frames(b))) {
            continue;
        }
        double sum = 0;
        for (std::size_t i = from; i < from + Window && i < frames(a); ++i) {
            sum += double{a[i * channels]} * b[(i + lag) * channels];
        }
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// Zero crossings per second and the RMS level of channel ch over frames [first, first + count).
double Pitch(const std::vector<float>& v, int channels, int ch, std::size_t first,
             std::size_t count, int rate) {
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + count; ++i) {
        crossings += (v[i * channels + ch] >= 0) != (v[(i - 1) * channels + ch] >= 0);
    }
    return crossings / 2.0 * rate / static_cast<double>(count);
}

double Level(const std::vector<float>& v, int channels, int ch, std::size_t first,
             std::size_t count) {
    double sum = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        sum += double{v[i * channels + ch]} * v[i * channels + ch];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// Raises unless the command left something in the file: jmac says that it failed only on its
// standard error, and ends with a status of 0 all the same.
void ExpectWritten(const std::string& path, const Command& by) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) == 0 || error) {
        std::string line;
        for (const std::string& word : by) {
            line += word + " ";
        }
        throw std::runtime_error(line + "wrote nothing to " + path);
    }
}

class PellmarCodec : public testing::TestWithParam<Codec> {
protected:
    // Writes the source and the file, and gives the played file's path.
    std::string Make(const Codec& c, double seconds) {
        RunProgram(fFolder.Resolve(Source(c, "@source.wav", seconds)));
        for (const Command& command : c.make) {
            RunProgram(fFolder.Resolve(command));
        }
        const Command& last = c.make.back();
        const auto sound = std::find_if(last.begin(), last.end(), [](const std::string& word) {
            return word.rfind("@sound.", 0) == 0;
        });
        fFolder.SetSound(fFolder.Resolve({*sound})[0]);
        const std::string path = fFolder.Resolve({"@sound"})[0];
        ExpectWritten(path, fFolder.Resolve(last));
        return path;
    }

    Folder fFolder;
};

// The frames that a buffer holds.
long BufferFrames(ALuint buffer) {
    return BufferValue(buffer, AL_SIZE) /
           (BufferValue(buffer, AL_CHANNELS) * BufferValue(buffer, AL_BITS) / 8);
}

TEST_P(PellmarCodec, PlaysAsAnotherDecoderHearsIt) {
    const Codec& c = GetParam();
    const std::string path = Make(c, c.seconds);
    const std::vector<float> source = Samples(fFolder.Path("source.wav"));
    const auto sourceFrames = static_cast<long>(source.size() / c.channels);

    LoopbackOutput output(c.channels, c.rate);
    Probe sound(path);
    sound.Load();
    ASSERT_EQ(sound.Streaming(), nullptr) << "a short file goes into one buffer";
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_CHANNELS), c.channels);
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_FREQUENCY), c.rate);
    const long frames = BufferFrames(sound.Buffer());
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    sound.Play();
    const std::vector<float> played = output.Render(static_cast<std::size_t>(frames + c.rate / 4));
    sound.Release();

    // Nothing plays after the buffer's last frame: it does not loop.
    const auto loud = std::find_if(played.begin() + frames * c.channels, played.end(),
                                   [](float v) { return v != 0.0f; });
    EXPECT_EQ(loud, played.end()) << "sound at frame " << (loud - played.begin()) / c.channels;

    // In time with the original, and as long as it where the file says how long that is.
    const long extra = frames - sourceFrames;
    const std::size_t middle = static_cast<std::size_t>(c.rate) / 3;
    const long playedLag =
        c.oracle == Oracle::ToneOnly ? 0 : Lag(source, played, c.channels, middle, 4096);
    std::cout << "[ measured ] " << c.name << ": " << frames << " frames for " << sourceFrames
              << " (" << (extra >= 0 ? "+" : "") << extra << "), offset " << playedLag << "\n";
    if (c.extraFrames) {
        EXPECT_EQ(extra, *c.extraFrames) << frames << " frames played of " << sourceFrames;
        EXPECT_EQ(playedLag, 0) << "the encoder's delay is left in";
    } else {
        // A few of the codec's frames of delay and padding at most.
        EXPECT_GE(extra, c.fewestExtra);
        EXPECT_LE(extra, 4096);
    }

    if (c.oracle == Oracle::ToneOnly) {
        // Each tenth of a second from the end of the fade in to the start of the fade out.
        const std::size_t step = static_cast<std::size_t>(c.rate) / 10;
        for (int ch = 0; ch < c.channels; ++ch) {
            const double hertz = 200 + 150 * ch + 240;
            for (std::size_t first = static_cast<std::size_t>(extra) + step / 2;
                 first + step < static_cast<std::size_t>(sourceFrames); first += step) {
                SCOPED_TRACE("channel " + std::to_string(ch) + ", frame " + std::to_string(first));
                EXPECT_NEAR(Pitch(played, c.channels, ch, first, step, c.rate), hertz,
                            hertz * 0.02);
                EXPECT_NEAR(Level(played, c.channels, ch, first, step),
                            Level(source, c.channels, ch, first - extra, step), 0.02);
            }
        }
        return;
    }

    std::vector<float> oracle = source;
    long oracleLag = 0;
    if (c.oracle == Oracle::Decoder || c.oracle == Oracle::Lossless) {
        RunProgram(fFolder.Resolve(c.decode));
        ExpectWritten(fFolder.Path("oracle.wav"), fFolder.Resolve(c.decode));
        oracle = Samples(fFolder.Path("oracle.wav"), c.channels);
        oracleLag = Lag(source, oracle, c.channels, middle, 4096);
    }
    if (c.oracle == Oracle::Lossless) {
        // The other decoder gives back what was written, so that the two decoders could not agree
        // on a wrong file.
        const auto differs =
            std::mismatch(source.begin(), source.end(), oracle.begin(), oracle.end());
        EXPECT_TRUE(differs.first == source.end() && differs.second == oracle.end())
            << "the other decoder's " << oracle.size() / c.channels << " frames differ from the "
            << sourceFrames << " written at frame "
            << (differs.first - source.begin()) / c.channels;
    }
    // Sample for sample, over the original's length, the other decoder's own delay set aside.
    double worst = 0;
    long worstAt = 0;
    long compared = 0;
    for (long i = 0; i < sourceFrames; ++i) {
        const long p = i + playedLag, o = i + oracleLag;
        if (p < 0 || o < 0 || p >= frames || o * c.channels >= static_cast<long>(oracle.size())) {
            continue;
        }
        ++compared;
        for (int ch = 0; ch < c.channels; ++ch) {
            const double error =
                std::abs(double{played[p * c.channels + ch]} - double{oracle[o * c.channels + ch]});
            if (error > worst) {
                worst = error;
                worstAt = i * c.channels + ch;
            }
        }
    }
    std::cout << "[ measured ] " << c.name << ": the other decoder's offset " << oracleLag
              << ", largest difference " << worst << " over " << compared << " frames\n";
    EXPECT_GE(compared, sourceFrames - 4096);
    EXPECT_LE(worst, c.oracle == Oracle::Decoder ? c.tolerance : 1e-6)
        << "frame " << worstAt / c.channels << ", channel " << worstAt % c.channels;
}

// The same file streamed through the queue, a chunk a quarter of a second: what plays is what one
// buffer holds, every chunk decoded from where the last one ended and after the rewinds.
TEST_P(PellmarCodec, StreamsWhatOneBufferHolds) {
    const Codec& c = GetParam();
    const std::string path = Make(c, c.seconds);
    LoopbackOutput output(c.channels, c.rate);

    Probe whole(path);
    whole.Load();
    const long frames = BufferFrames(whole.Buffer());
    openal::alSourcei(whole.Source(), DirectChannels, AL_TRUE);
    whole.Play();
    const std::vector<float> expected = output.Render(static_cast<std::size_t>(frames));
    whole.Release();

    const StreamEveryFile streamed;
    Probe sound(path);
    sound.Load();
    ASSERT_NE(sound.Streaming(), nullptr);
    openal::alSourcei(sound.Source(), DirectChannels, AL_TRUE);
    sound.Play();
    std::vector<float> played;
    const auto tick = static_cast<std::size_t>(c.rate / 10);
    while (played.size() < expected.size() + tick * 5 * c.channels) {
        const std::vector<float> part = output.Render(tick);
        played.insert(played.end(), part.begin(), part.end());
        if (sound.Streaming()->IsStreaming()) {
            sound.Streaming()->Update(nullptr);
        }
    }
    EXPECT_FALSE(sound.IsPlaying());
    sound.Release();
    const auto differs = std::mismatch(expected.begin(), expected.end(), played.begin());
    EXPECT_EQ(differs.first, expected.end())
        << "frame " << (differs.first - expected.begin()) / c.channels << " of " << frames;
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<long>(expected.size()), played.end(),
                            [](float v) { return v == 0.0f; }))
        << "sound after the last frame";
}

INSTANTIATE_TEST_SUITE_P(PellmarCodec, PellmarCodec, testing::ValuesIn(Codecs()),
                         [](const auto& info) { return info.param.name; });

// A file whose header counts more frames than its data holds, the file itself unchanged: a FLAC
// file cut at three fifths of its bytes, an Ogg Vorbis file cut in its last page. What plays, in
// one buffer and streamed (the cut past what the queue first holds), is every frame that another
// decoder reads of it; the decoder's stop is told once, with the last frame that played, and
// never as a file that changed while it played.
struct CutShort {
    std::string name;
    Command make; // writes "@sound.FORMAT" from "@source.wav", four seconds of it
    // The other decoder's command, which writes "@oracle.wav" from the cut file, through the
    // damage.
    Command decode;
    double tolerance;
};

void PrintTo(const CutShort& c, std::ostream* out) {
    *out << c.name;
}

class PellmarCutShort : public testing::TestWithParam<CutShort> {
protected:
    static constexpr int Rate = 44100;

    ~PellmarCutShort() override { TPellmarFromFile::OneBufferLimit = fLimit; }

    const std::size_t fLimit = TPellmarFromFile::OneBufferLimit;
    Folder fFolder;
};

TEST_P(PellmarCutShort, PlaysEveryFrameThatDecodesAndTellsTheStopOnce) {
    const CutShort& c = GetParam();
    RunProgram(fFolder.Resolve({"sox", "-D", "-n", "-r", std::to_string(Rate), "-c", "2", "-b",
                                "16", "@source.wav", "synth", "4", "sine", "200-1600", "sine",
                                "350-2800", "gain", "-6"}));
    RunProgram(fFolder.Resolve(c.make));
    const auto sound = std::find_if(c.make.begin(), c.make.end(), [](const std::string& word) {
        return word.rfind("@sound.", 0) == 0;
    });
    const std::string path = fFolder.Resolve({*sound})[0];
    // Cut where a page or frame of sound is under way: three fifths of the bytes, or half way
    // into the last page of an Ogg file.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t lastPage = bytes.rfind("OggS");
    const std::size_t cut = lastPage != std::string::npos && lastPage > 0
                                ? (lastPage + bytes.size()) / 2
                                : bytes.size() * 3 / 5;
    std::filesystem::resize_file(path, cut);

    fFolder.SetSound(path);
    RunProgram(fFolder.Resolve(c.decode));
    const std::vector<float> oracle = Samples(fFolder.Path("oracle.wav"));
    const std::size_t oracleFrames = oracle.size() / 2;
    ASSERT_GT(oracleFrames, static_cast<std::size_t>(Rate));

    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in one buffer");
        // Four seconds in one buffer, or streamed with the cut past what the queue first holds.
        TPellmarFromFile::OneBufferLimit = streamed ? 0 : 4 << 20;
        LoopbackOutput output(2, Rate);
        pellmar_test::CaughtReports reports;
        Probe player(path);
        ASSERT_NO_THROW(player.Load());
        // An Ogg file without its last page announces no length, and streams whatever the limit.
        if (c.name != "OggVorbis") {
            EXPECT_EQ(player.Streaming() != nullptr, streamed);
        }
        openal::alSourcei(player.Source(), DirectChannels, AL_TRUE);
        // The second press meets the damage again, told already.
        const std::vector<float> first = pellmar_test::PlayThrough(player, output, Rate, 6 * Rate);
        const std::size_t toldAfterFirst = reports.Messages.size();
        const std::vector<float> second = pellmar_test::PlayThrough(player, output, Rate, 6 * Rate);
        player.Release();

        ASSERT_LE(reports.Messages.size(), 1u) << reports.Messages.back();
        EXPECT_EQ(toldAfterFirst, reports.Messages.size());
        // A decoder that stops at the cut without a word ends the sound there as at its end.
        const std::string report = reports.Messages.empty() ? "" : reports.Messages[0];
        const long named = report.empty() ? -1 : pellmar_test::FrameNamed(report);
        const std::size_t frames = named < 0 ? oracleFrames : static_cast<std::size_t>(named);
        std::cout << "[ measured ] " << c.name << (streamed ? ", streamed: " : ", one buffer: ")
                  << frames << " frames played of the other decoder's " << oracleFrames
                  << (report.empty() ? "" : ", reported: " + report) << "\n";
        if (!report.empty()) {
            EXPECT_NE(report.find("could not be read after frame"), std::string::npos) << report;
            EXPECT_NE(report.find(path), std::string::npos) << report;
        }
        EXPECT_EQ(report.find("made shorter"), std::string::npos) << report;
        // Every frame that the other decoder gets out of the cut file, the cut one aside.
        EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(oracleFrames), 4608);
        EXPECT_EQ(pellmar_test::PlayedOnlyTheFirst(first, oracle, frames, 2, c.tolerance), "");
        EXPECT_EQ(pellmar_test::PlayedOnlyTheFirst(second, oracle, frames, 2, c.tolerance), "")
            << "the second press";
    }
}

INSTANTIATE_TEST_SUITE_P(
    PellmarCutShort, PellmarCutShort,
    testing::Values(CutShort{"Flac",
                             {"flac", "-s", "-f", "-o", "@sound.flac", "@source.wav"},
                             {"flac", "-d", "-s", "-F", "-f", "-o", "@oracle.wav", "@sound"},
                             1e-6},
                    CutShort{"OggVorbis",
                             {"oggenc", "-Q", "-o", "@sound.ogg", "@source.wav"},
                             {"oggdec", "-Q", "-o", "@oracle.wav", "@sound"},
                             2e-3}),
    [](const auto& info) { return info.param.name; });

} // namespace
