// The rows of codecs and containers that pellmar reads beyond the wave family, each written at test
// time by a program other than ours from a sweep (a different one on each channel, so that any
// offset in time or a swapped channel shows), with the other decoder that each is heard against;
// and the test folder, the samples as sox reads them and the lag between two decodings.
#pragma once

#include "loopback_output.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace codec_rows {

using pellmar_test::RunProgram;

using Command = std::vector<std::string>;

// What a row's played samples are held against.
enum class Oracle {
    Written,  // a lossless codec: the samples written, each one exactly
    Lossless, // a lossless codec with a decoder of its own: that decoder's samples, which are the
              // samples written, each one exactly
    Decoder,  // a lossy one with a decoder of its own: that decoder's samples, within a tolerance
    ToneOnly, // a lossy one that nothing else here decodes: each channel's pitch and level
    Reading,  // one that only FFmpeg decodes here: the ffmpeg program's full reading of the file,
              // its length and place as well as its samples, within a tolerance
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
    // Besides the other decoder: as long as the ffmpeg program's full reading of the file, and in
    // the same place.
    bool asFullReading = false;
    // The ffmpeg program's options for its full reading, where the sound plays at another rate
    // than its decoder's (DSD's): the same rate, by the same converter.
    std::vector<std::string> reading = {};
};

inline void PrintTo(const Codec& c, std::ostream* out) {
    *out << c.name;
}

inline Command Ffmpeg(const std::string& in, const std::vector<std::string>& options,
                      const std::string& out) {
    Command command = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", in};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(out);
    return command;
}

// The same packets in another container.
inline Command Remux(const std::string& in, const std::string& out) {
    return Ffmpeg(in, {"-c", "copy"}, out);
}

// FFmpeg's Opus decoder is not libopus, and differs from it by up to 2.4e-3 in a stereo sweep.
constexpr double OpusTolerance = 4e-3;
// DSD against the ffmpeg program's reading by the same decoder and converter: 3.0e-8 apart at
// most (measured), the rounding of floats fed to the converter in other chunks.
constexpr double DsdTolerance = 1e-6;
// A module against openmpt123's rendering by the same library: 8.4e-7 apart at most (measured).
constexpr double ModuleTolerance = 2e-6;
// libdca, which writes 16-bit samples, and FFmpeg's DTS decoder: 7.5e-4 apart at most on the
// rows' sweeps (measured).
constexpr double DtsTolerance = 2e-3;

// jmac, a Java encoder of Monkey's Audio at a compression level from 1 (fast) to 5 (insane), which
// reads only a wave header of plain PCM: sox writes 24 bits with the extensible one unless told.
inline std::vector<Command> Jmac(int level, const std::string& out) {
    return {{"sox", "-D", "@source.wav", "-t", "wavpcm", "@plain.wav"},
            {"jmac", "c" + std::to_string(level), "@plain.wav", out}};
}

inline const Command JmacDecoder = {"jmac", "d", "@sound", "@oracle.wav"};

// A camera's or screen capture's clip: the sound in AVI beside a picture stream of aVideo, which
// comes first (so it does in a RealMedia clip).
inline std::vector<std::string> Avi(const std::string& aCodec,
                                    const std::string& aVideo = "mjpeg") {
    return {"-f",        "lavfi", "-i",   "testsrc=s=64x48:r=10",
            "-map",      "1:v",   "-map", "0:a",
            "-shortest", "-c:v",  aVideo, "-c:a",
            aCodec};
}

// The sound of an AVI clip taken out into a file of its own, the same packets, for the other
// decoder.
inline Command SoundOfAvi(const std::string& aOut) {
    return Ffmpeg("@sound.avi", {"-map", "0:a", "-c:a", "copy"}, aOut);
}

// The ffmpeg program's full reading of the played file's first sound stream, in floats.
inline const Command FullReading = {"ffmpeg", "-v",   "error",     "-nostdin",
                                    "-y",     "-i",   "@sound",    "-map",
                                    "0:a:0",  "-c:a", "pcm_f32le", "@oracle-full.wav"};

// The sound of a clip taken out into a file of its own, the same packets, for the other decoder.
inline Command SoundOf(const std::string& aClip, const std::string& aOut) {
    return Ffmpeg(aClip, {"-map", "0:a", "-c:a", "copy"}, aOut);
}

// A clip with a picture of aVideo beside its sound of aAudio, and the muxer's aMore options.
inline std::vector<std::string> Clip(const std::string& aVideo, const std::string& aAudio,
                                     const std::vector<std::string>& aMore) {
    std::vector<std::string> options = {"-f",        "lavfi", "-i",   "testsrc=s=64x48:r=10",
                                        "-map",      "1:v",   "-map", "0:a",
                                        "-shortest", "-c:v",  aVideo, "-c:a",
                                        aAudio};
    options.insert(options.end(), aMore.begin(), aMore.end());
    return options;
}

// The full reading of row c, with the row's own options.
inline Command FullReadingOf(const Codec& c) {
    Command command = FullReading;
    command.insert(command.end() - 1, c.reading.begin(), c.reading.end());
    return command;
}

// The tests' own writer of the kinds that nothing in Debian writes: "dsf", "dsf-msb" or "dff"
// (DSD at 64 times the source's rate, or at the rate given after the file) and "mod".
inline const std::string WriteTestSound = WRITE_TEST_SOUND_PATH;

// The rate and converter that the decoder brings DSD to: 44.1 or 48 kHz, by soxr at 28 bits.
inline std::vector<std::string> DsdReading(int rate) {
    return {"-af", "aresample=resampler=soxr:precision=28", "-ar", std::to_string(rate)};
}

// openmpt123 renders a module once, at 48 kHz in stereo floats, as FFmpeg's demuxer asks of the
// same library.
inline const Command Openmpt123 = {"openmpt123", "--quiet",     "--batch", "--force",
                                   "-o",         "@oracle.wav", "@sound"};
// A copy of aIn without its first aBytes bytes.
inline Command WithoutMagic(const std::string& aIn, int aBytes, const std::string& aOut) {
    return {"python3",
            "-c",
            "import sys; open(sys.argv[3], 'wb').write(open(sys.argv[1], "
            "'rb').read()[int(sys.argv[2]):])",
            aIn,
            std::to_string(aBytes),
            aOut};
}

// Against the ffmpeg program's reading, by the same decoders: only the conversion to floating
// point lies between them.
constexpr double ReadingTolerance = 1e-5;

inline const Command Faad = {"faad", "-q", "-b", "4", "-o", "@oracle.wav", "@sound"};
inline const Command Mpg123 = {"mpg123", "-q", "-e", "f32", "-w", "@oracle.wav", "@sound"};

// libdca's decoder, which writes 16-bit samples; it reads DTS in each of its four forms, a wave
// file's header passed over.
inline Command Dcadec(const std::string& in) {
    return {"sh", "-c", "dcadec -o wav \"$0\" > \"$1\"", in, "@oracle.wav"};
}

// A DTS stream's bits in 14-bit words, the two bits above each its 14th again, as DTS CDs hold
// them: frames of a multiple of 7 bytes, 4 words from every 7 bytes.
inline const std::string FourteenBitWords = R"(import sys
d = open(sys.argv[1], 'rb').read()
out = bytearray()
for i in range(0, len(d) - 6, 7):
    v = int.from_bytes(d[i:i + 7], 'big')
    for shift in (42, 28, 14, 0):
        w = v >> shift & 0x3FFF
        out += (w | 0xC000 * (w >> 13)).to_bytes(2, 'little')
open(sys.argv[2], 'wb').write(out))";

// Bytes laid in the samples of a 16-bit stereo wave file at aRate.
inline Command AsWaveSamples(const std::string& in, int aRate, const std::string& out) {
    return {"sox", "-D", "-t", "raw", "-r", std::to_string(aRate), "-e", "signed", "-b",
            "16",  "-c", "2",  in,    out};
}

inline std::vector<Codec> Codecs() {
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
        // MPEG transport streams: the other decoders hear the same packets taken out of the
        // stream; a stream declares no delay or padding, and its clock starts where its writer
        // chose. A streaming segment of AAC, as the segmenter writes it.
        {"AacInHlsSegment",
         2,
         44100,
         {Ffmpeg(src,
                 {"-c:a", "aac", "-b:a", "160k", "-f", "hls", "-hls_flags", "single_file",
                  "-hls_segment_filename", "@sound.ts"},
                 "@list.m3u8"),
          SoundOf("@sound.ts", "@inner.aac")},
         Oracle::Decoder,
         {"faad", "-q", "-b", "4", "-o", "@oracle.wav", "@inner.aac"},
         2e-3,
         std::nullopt,
         1.0,
         0,
         true},
        // A radio recording, whose clock starts an hour in.
        {"Mp2InTsFromAnHour",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "mp2", "-b:a", "256k", "-output_ts_offset", "3600"}, "@sound.ts"),
          SoundOf("@sound.ts", "@inner.mp2")},
         Oracle::Decoder,
         {"mpg123", "-q", "-e", "f32", "-w", "@oracle.wav", "@inner.mp2"},
         2e-3,
         std::nullopt,
         1.0,
         0,
         true},
        // A recording whose 33-bit clock of 90 kHz wraps a third of a second into the sound.
        {"Mp2InTsWhoseClockWraps",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "mp2", "-b:a", "256k", "-output_ts_offset", "95442"}, "@sound.ts"),
          SoundOf("@sound.ts", "@inner.mp2")},
         Oracle::Decoder,
         {"mpg123", "-q", "-e", "f32", "-w", "@oracle.wav", "@inner.mp2"},
         2e-3,
         std::nullopt,
         1.0,
         0,
         true},
        // AAC in LATM, as digital radio carries it; faad reads no LATM.
        {"AacLatmInTs",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "aac", "-b:a", "160k", "-mpegts_flags", "latm"}, "@sound.ts")},
         Oracle::Reading,
         {},
         1e-6,
         std::nullopt},
        {"Mp3InTs",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "libmp3lame", "-b:a", "192k"}, "@sound.ts"),
          Ffmpeg("@sound.ts", {"-map", "0:a", "-c:a", "copy", "-write_xing", "0"}, "@inner.mp3")},
         Oracle::Decoder,
         {"mpg123", "-q", "-e", "f32", "-w", "@oracle.wav", "@inner.mp3"},
         2e-3,
         std::nullopt,
         1.0,
         0,
         true},
        {"Ac3InTs",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "ac3", "-b:a", "192k"}, "@sound.ts")},
         Oracle::Reading,
         {},
         1e-6,
         std::nullopt},
        {"EAc3InTs",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "eac3", "-b:a", "192k"}, "@sound.ts")},
         Oracle::Reading,
         {},
         1e-6,
         std::nullopt},
        // DTS as broadcasts and discs carry it; ffmpeg's DTS encoder is experimental.
        {"DtsInTs",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "dca", "-strict", "-2", "-b:a", "768k"}, "@sound.ts")},
         Oracle::Reading,
         {},
         1e-6,
         std::nullopt},
        // A camcorder's clip: H.264 and AC-3 in packets of 192 bytes.
        {"Ac3InMtsWithVideo",
         2,
         48000,
         {Ffmpeg(src, Clip("libx264", "ac3", {"-mpegts_m2ts_mode", "1"}), "@sound.mts")},
         Oracle::Reading,
         {},
         1e-6,
         std::nullopt},
        // A Blu-ray disc's LPCM, every sample as written.
        {"LpcmInM2ts",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "pcm_bluray", "-mpegts_m2ts_mode", "1"}, "@sound.m2ts")},
         Oracle::Written},
        // Flash video: MP3 and AAC as their own decoders hear the same packets taken out of it;
        // the speech codecs, which nothing else here decodes, as the full reading.
        {"Mp3InFlv",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "libmp3lame", "-b:a", "192k"}, "@sound.flv"),
          Ffmpeg("@sound.flv", {"-map", "0:a", "-c:a", "copy", "-write_xing", "0"}, "@inner.mp3")},
         Oracle::Decoder,
         {"mpg123", "-q", "-e", "f32", "-w", "@oracle.wav", "@inner.mp3"},
         2e-3,
         std::nullopt,
         1.0,
         0,
         true},
        {"AacInFlv",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "aac", "-b:a", "160k"}, "@sound.flv"),
          SoundOf("@sound.flv", "@inner.aac")},
         Oracle::Decoder,
         {"faad", "-q", "-b", "4", "-o", "@oracle.wav", "@inner.aac"},
         2e-3,
         std::nullopt,
         1.0,
         0,
         true},
        // speexdec reads no Flash video, nor can its packets be put in Ogg (FLV keeps no Speex
        // header): the reference decoder, through the ffmpeg program. Its full reading is as long
        // but by FFmpeg's own Speex decoder, which differs from the reference by up to 0.31 in a
        // sweep and so matches it best a frame off.
        {"SpeexInFlv",
         1,
         16000,
         {Ffmpeg(src, {"-c:a", "libspeex"}, "@sound.flv")},
         Oracle::Decoder,
         {"ffmpeg", "-v", "error", "-nostdin", "-y", "-c:a", "libspeex", "-i", "@sound", "-map",
          "0:a:0", "-c:a", "pcm_f32le", "@oracle.wav"},
         1e-6,
         std::nullopt},
        {"NellymoserInFlv",
         1,
         22050,
         {Ffmpeg(src, {"-c:a", "nellymoser"}, "@sound.flv")},
         Oracle::Reading,
         {},
         1e-6,
         std::nullopt},
        {"AdpcmSwfInFlv",
         2,
         22050,
         {Ffmpeg(src, {"-c:a", "adpcm_swf"}, "@sound.flv")},
         Oracle::Reading,
         {},
         1e-6,
         std::nullopt},
        {"PcmInFlv", 2, 44100, {Ffmpeg(src, {"-c:a", "pcm_s16le"}, "@sound.flv")}, Oracle::Written},
        {"MuLawInFlv",
         1,
         8000,
         {Ffmpeg(src, {"-c:a", "pcm_mulaw"}, "@sound.flv")},
         Oracle::Reading,
         {},
         1e-6,
         std::nullopt},
        // DSD, which nothing in Debian writes: the test's own second-order modulator writes the
        // sweep into DSF (one bit a sample, and eight, mono) and DSDIFF, at 64 and 128 times
        // 44.1 kHz. Heard against the ffmpeg program's full reading at the same rate by the same
        // converter. As long as the source; FFmpeg's DSD decoder, a filter over 96 one-bit
        // samples, delays the sound by 48 of them, which is a frame at 44.1 kHz from DSD64 and
        // none from DSD128 (measured), in the full reading as here.
        {"DsfDsd64",
         2,
         44100,
         {{WriteTestSound, "dsf", src, "@sound.dsf"}},
         Oracle::Reading,
         {},
         DsdTolerance,
         std::nullopt,
         1.0,
         0,
         false,
         DsdReading(44100)},
        {"DsfDsd64MonoMsbFirst",
         1,
         44100,
         {{WriteTestSound, "dsf-msb", src, "@sound.dsf"}},
         Oracle::Reading,
         {},
         DsdTolerance,
         std::nullopt,
         1.0,
         0,
         false,
         DsdReading(44100)},
        {"DsfDsd128",
         2,
         44100,
         {{WriteTestSound, "dsf", src, "@sound.dsf", "5644800"}},
         Oracle::Reading,
         {},
         DsdTolerance,
         std::nullopt,
         1.0,
         0,
         false,
         DsdReading(44100)},
        // DSD of the 48 kHz family, at 3.072 MHz, plays at 48 kHz.
        {"DsfDsd64At48k",
         2,
         48000,
         {{WriteTestSound, "dsf", src, "@sound.dsf"}},
         Oracle::Reading,
         {},
         DsdTolerance,
         std::nullopt,
         1.0,
         0,
         false,
         DsdReading(48000)},
        {"DsdiffDsd64",
         2,
         44100,
         {{WriteTestSound, "dff", src, "@sound.dff"}},
         Oracle::Reading,
         {},
         DsdTolerance,
         std::nullopt,
         1.0,
         0,
         false,
         DsdReading(44100)},
        // A MOD of the test's own, ten notes a second on two channels, whose last row jumps back
        // to its start: it plays once. libopenmpt renders a tenth of a second past its last row
        // (measured: openmpt123 and the ffmpeg program alike, whether the song ends or loops), so
        // the module is a row shorter than the source. openmpt123 renders the same library's
        // sound, and the full reading is as long.
        {"TrackerModuleMod",
         2,
         48000,
         {{WriteTestSound, "mod", src, "@sound.mod"}},
         Oracle::Decoder,
         Openmpt123,
         ModuleTolerance,
         std::nullopt,
         1.0,
         0,
         true},
        // The same tune in S3M, its samples unsigned and its speed in its header.
        {"TrackerModuleS3m",
         2,
         48000,
         {{WriteTestSound, "s3m", src, "@sound.s3m"}},
         Oracle::Decoder,
         Openmpt123,
         ModuleTolerance,
         std::nullopt,
         1.0,
         0,
         true},
        // Phone voice memos: AMR-NB as sox writes it (at 12.2 kbit/s), AMR-WB as the VisualOn
        // encoder writes it (at 23.85 kbit/s), raw and in 3GP. Neither file says how long the
        // sound is: it plays whole frames of 20 ms. Heard against the full reading, by the same
        // decoders: sox's decoding of the raw files (opencore's decoders) is as long and in the
        // same place (40 frames of AMR-NB's delay, 94 of AMR-WB's), but FFmpeg 5.1's decoders
        // play quieter than it and the original (measured on a steady tone: AMR-NB by 1.2 dB,
        // AMR-WB by 2.5 dB), up to 0.12 and 0.30 of full scale apart in the sweep.
        {"AmrNb",
         1,
         8000,
         {{"sox", "-D", src, "-t", "amr-nb", "-C", "7", "@sound.amr"}},
         Oracle::Reading,
         {},
         ReadingTolerance,
         std::nullopt},
        {"AmrNbIn3gp",
         1,
         8000,
         {{"sox", "-D", src, "-t", "amr-nb", "-C", "7", "@amr.amr"},
          Remux("@amr.amr", "@sound.3gp")},
         Oracle::Reading,
         {},
         ReadingTolerance,
         std::nullopt},
        // Without the file's magic: only FFmpeg's probe knows it, from its frames (two seconds of
        // them were too few, measured).
        {"AmrNbWithoutItsMagic",
         1,
         8000,
         {{"sox", "-D", src, "-t", "amr-nb", "-C", "7", "@amr.amr"},
          WithoutMagic("@amr.amr", 6, "@sound.amr")},
         Oracle::Reading,
         {},
         ReadingTolerance,
         std::nullopt,
         4.0},
        {"AmrWb",
         1,
         16000,
         {{"sox", "-D", src, "-t", "s16", "@speech.raw"},
          {AMRWB_ENCODE_PATH, "8", "@speech.raw", "@sound.awb"}},
         Oracle::Reading,
         {},
         ReadingTolerance,
         std::nullopt},
        {"AmrWbIn3gp",
         1,
         16000,
         {{"sox", "-D", src, "-t", "s16", "@speech.raw"},
          {AMRWB_ENCODE_PATH, "8", "@speech.raw", "@amr.awb"},
          Remux("@amr.awb", "@sound.3gp")},
         Oracle::Reading,
         {},
         ReadingTolerance,
         std::nullopt},
        // RealAudio 14.4 in RealMedia, which only FFmpeg decodes here: alone, and after a
        // RealVideo stream, as a .rm clip holds it.
        {"RealAudio144",
         1,
         8000,
         {Ffmpeg(src, {"-c:a", "real_144"}, "@sound.ra")},
         Oracle::Reading,
         {},
         ReadingTolerance,
         std::nullopt},
        {"RealAudio144AfterVideo",
         1,
         8000,
         {Ffmpeg(src, Avi("real_144", "rv10"), "@sound.rm")},
         Oracle::Reading,
         {},
         ReadingTolerance,
         std::nullopt},
        // Files that libsndfile refuses and FFmpeg reads: ALAC in CAF as FFmpeg writes it (its
        // format flags 0), every sample as written.
        {"AlacInCaf", 2, 44100, {Ffmpeg(src, {"-c:a", "alac"}, "@sound.caf")}, Oracle::Written},
        // AAC in CAF, which FFmpeg's CAF writer does not write: the ADTS file's frames put into
        // one by a script of the tests', against faad on the ADTS file. FFmpeg 5.1 reads no
        // encoder's delay from CAF's packet table: the delay plays, as the full reading plays it.
        {"AacInCaf",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "aac", "-b:a", "160k"}, "@aac.aac"),
          {"python3", TEST_SOURCE_DIR "/pellmar/adts_to_caf.py", "@aac.aac", "@sound.caf"}},
         Oracle::Decoder,
         {"faad", "-q", "-b", "4", "-o", "@oracle.wav", "@aac.aac"},
         2e-3,
         std::nullopt,
         1.0,
         0,
         true},
        // The other codecs that libsndfile refuses in CAF: IMA4, which only FFmpeg decodes here;
        // GSM 6.10, which sox decodes (libgsm) from the same frames in a file of their own; MP3,
        // which mpg123 decodes from the same frames in an MP3 file without a tag of the encoder's
        // delay (nor does CAF declare it to FFmpeg).
        {"ImaInCaf",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "adpcm_ima_qt"}, "@sound.caf")},
         Oracle::Reading,
         {},
         ReadingTolerance,
         std::nullopt},
        {"GsmInCaf",
         1,
         8000,
         {Ffmpeg(src, {"-c:a", "libgsm"}, "@sound.caf"),
          Ffmpeg("@sound.caf", {"-c", "copy", "-f", "gsm"}, "@inner.gsm")},
         Oracle::Decoder,
         {"sox", "-D", "@inner.gsm", "-e", "floating-point", "-b", "32", "@oracle.wav"},
         1e-4,
         std::nullopt,
         1.0,
         0,
         true},
        {"Mp3InCaf",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "libmp3lame", "-b:a", "192k"}, "@sound.caf"),
          Ffmpeg("@sound.caf", {"-c", "copy", "-write_xing", "0"}, "@inner.mp3")},
         Oracle::Decoder,
         {"mpg123", "-q", "-e", "f32", "-w", "@oracle.wav", "@inner.mp3"},
         2e-3,
         std::nullopt,
         1.0,
         0,
         true},
        // Opus and AMR-NB in CAF, the same packets as in Ogg and raw AMR. FFmpeg 5.1's CAF
        // demuxer skips no pre-skip: Opus's 312 frames play first, as the full reading plays them.
        {"OpusInCaf",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "libopus"}, "@opus.opus"), Remux("@opus.opus", "@sound.caf")},
         Oracle::Decoder,
         {"opusdec", "--quiet", "--float", "@opus.opus", "@oracle.wav"},
         OpusTolerance,
         std::nullopt,
         1.0,
         0,
         true},
        {"AmrNbInCaf",
         1,
         8000,
         {{"sox", "-D", src, "-t", "amr-nb", "-C", "7", "@amr.amr"},
          Remux("@amr.amr", "@sound.caf")},
         Oracle::Reading,
         {},
         ReadingTolerance,
         std::nullopt},
        // AC-3 in a wave file (format tag 0x2000), which libsndfile refuses too.
        {"Ac3InWave",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "ac3", "-b:a", "192k"}, "@sound.wav")},
         Oracle::Reading,
         {},
         ReadingTolerance,
         std::nullopt},
        // DTS, against libdca's decoding of the same frames; its lossless kin, every sample as
        // written. The encoder writes whole frames of 512 samples and declares no padding.
        {"DtsRaw",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "dca", "-strict", "-2"}, "@sound.dts")},
         Oracle::Decoder,
         Dcadec("@sound"),
         DtsTolerance,
         std::nullopt,
         1.0,
         0,
         true},
        {"DtsInMatroska",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "dca", "-strict", "-2"}, "@dts.dts"),
          Remux("@dts.dts", "@sound.mka")},
         Oracle::Decoder,
         Dcadec("@dts.dts"),
         DtsTolerance,
         std::nullopt,
         1.0,
         0,
         true},
        {"DtsInMp4",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "dca", "-strict", "-2"}, "@dts.dts"),
          Ffmpeg("@dts.dts", {"-c", "copy", "-strict", "-2"}, "@sound.mp4")},
         Oracle::Decoder,
         Dcadec("@dts.dts"),
         DtsTolerance,
         std::nullopt,
         1.0,
         0,
         true},
        {"TrueHd",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "truehd", "-strict", "-2"}, "@sound.thd")},
         Oracle::Written},
        {"TrueHdInMatroska",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "truehd", "-strict", "-2"}, "@sound.mka")},
         Oracle::Written},
        {"Mlp",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "mlp", "-strict", "-2"}, "@sound.mlp")},
         Oracle::Written},
        // Wave files whose samples carry a compressed stream: as a DTS CD holds it, in 14-bit words
        // without the bursts' preamble; and in bursts as an S/PDIF link carries DTS and AC-3. Each
        // is the music, never the noise that its bytes make as samples.
        {"DtsCdWave",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "dca", "-strict", "-2", "-b:a", "1234800"}, "@dts.dts"),
          {"python3", "-c", FourteenBitWords, "@dts.dts", "@words.raw"},
          AsWaveSamples("@words.raw", 44100, "@sound.wav")},
         Oracle::Decoder,
         Dcadec("@dts.dts"),
         DtsTolerance,
         std::nullopt,
         1.0,
         0,
         true},
        // The same words in a raw file, as DTS CDs' streams are kept taken out of their wave
        // files.
        {"DtsIn14BitWords",
         2,
         44100,
         {Ffmpeg(src, {"-c:a", "dca", "-strict", "-2", "-b:a", "1234800"}, "@dts.dts"),
          {"python3", "-c", FourteenBitWords, "@dts.dts", "@sound.cpt"}},
         Oracle::Decoder,
         Dcadec("@dts.dts"),
         DtsTolerance,
         std::nullopt,
         1.0,
         0,
         true},
        {"DtsBurstsInWave",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "dca", "-strict", "-2", "-b:a", "768000"}, "@dts.dts"),
          Ffmpeg("@dts.dts", {"-c", "copy", "-f", "spdif"}, "@bursts.spdif"),
          AsWaveSamples("@bursts.spdif", 48000, "@sound.wav")},
         Oracle::Decoder,
         Dcadec("@dts.dts"),
         DtsTolerance,
         std::nullopt,
         1.0,
         0,
         true},
        // No other AC-3 decoder here: the ffmpeg program's reading of the same file.
        {"Ac3BurstsInWave",
         2,
         48000,
         {Ffmpeg(src, {"-c:a", "ac3", "-b:a", "192k"}, "@ac3.ac3"),
          Ffmpeg("@ac3.ac3", {"-c", "copy", "-f", "spdif"}, "@bursts.spdif"),
          AsWaveSamples("@bursts.spdif", 48000, "@sound.wav")},
         Oracle::Reading,
         {},
         1e-6,
         std::nullopt},
        // Loud noise, the original itself, which the search for a carried stream must leave as the
        // samples it is.
        {"FullScaleNoiseWave",
         2,
         44100,
         {{"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "@source.wav", "synth", "1",
           "whitenoise", "gain", "-n"},
          {"cp", "@source.wav", "@sound.wav"}},
         Oracle::Written},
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
inline std::vector<float> Samples(const std::string& path, int channels = 0) {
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
// with tones (for rows heard by pitch), a steady tone of its own on each channel; in 16 bits, or in
// 24 or 8 where the row's name says so.
inline Command Source(const Codec& c, const std::string& path, double seconds, bool tones) {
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
                    {"sine", tones ? std::to_string(low + 240)
                                   : std::to_string(low) + "-" + std::to_string(low * 8)});
    }
    make.insert(make.end(), {"fade", "0.01", std::to_string(seconds), "0.01", "gain", "-6"});
    return make;
}

// The lag, in frames, at which channel 0 of b best matches a stretch of Window frames of channel 0
// of a from frame `from` on: b[i + lag] is a[i]. A sweep matches itself at one lag only.
inline long Lag(const std::vector<float>& a, const std::vector<float>& b, int channels,
                std::size_t from, long maxLag, std::size_t Window = 4096) {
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
inline double Pitch(const std::vector<float>& v, int channels, int ch, std::size_t first,
                    std::size_t count, int rate) {
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + count; ++i) {
        crossings += (v[i * channels + ch] >= 0) != (v[(i - 1) * channels + ch] >= 0);
    }
    return crossings / 2.0 * rate / static_cast<double>(count);
}

inline double Level(const std::vector<float>& v, int channels, int ch, std::size_t first,
                    std::size_t count) {
    double sum = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        sum += double{v[i * channels + ch]} * v[i * channels + ch];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// Raises unless the command left something in the file: jmac says that it failed only on its
// standard error, and ends with a status of 0 all the same.
inline void ExpectWritten(const std::string& path, const Command& by) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) == 0 || error) {
        std::string line;
        for (const std::string& word : by) {
            line += word + " ";
        }
        throw std::runtime_error(line + "wrote nothing to " + path);
    }
}

// Writes the source of row c, seconds long (steady tones where tones is set), and the row's file,
// in aFolder; gives the file's path, which "@sound" then names.
inline std::string MakeFile(Folder& aFolder, const Codec& c, double seconds, bool tones) {
    RunProgram(aFolder.Resolve(Source(c, "@source.wav", seconds, tones)));
    for (const Command& command : c.make) {
        RunProgram(aFolder.Resolve(command));
    }
    const Command& last = c.make.back();
    const auto sound = std::find_if(last.begin(), last.end(), [](const std::string& word) {
        return word.rfind("@sound.", 0) == 0;
    });
    aFolder.SetSound(aFolder.Resolve({*sound})[0]);
    const std::string path = aFolder.Resolve({"@sound"})[0];
    ExpectWritten(path, aFolder.Resolve(last));
    return path;
}

} // namespace codec_rows
