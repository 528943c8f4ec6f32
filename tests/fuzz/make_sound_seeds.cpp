// Writes seeds of pellmar's load fuzz target into a folder: a short tone in each container and
// encoding that libsndfile reads, written by libsndfile itself; the same tone in each container and
// codec that FFmpeg's libraries read, written by the ffmpeg program (and Musepack and Monkey's
// Audio by their own encoders, AMR-NB by sox, AMR-WB by hand, AAC in CAF by the tests' script); the
// multichannel IMA ADPCM wave file that pellmar reads itself; files with tags and covers in each
// kind of tag that pellmar reads; and DSD files and a tracker module by the tests' own writers.
#include "pellmar/dsd_writer.h"
#include "pellmar/module_writer.h"
#include "support/wave_builder.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

struct Seed {
    const char* name;
    int format;
    int channels;
    int rate;
};

constexpr Seed Seeds[] = {
    {"pcm16-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
    {"pcm24-51.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 48000},
    {"float-mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000},
    {"ulaw-mono.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000},
    {"ima-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 22050},
    {"msadpcm-mono.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, 22050},
    {"gsm-mono.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 8000},
    {"pcm16-stereo.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 44100},
    {"pcm16-stereo.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 44100},
    {"pcm16-stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100},
    {"pcm24-mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 96000},
    {"vorbis-stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100},
    {"opus-stereo.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000},
    {"mp3-stereo.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100},
    {"pcm16-stereo.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100},
    {"pcm16-mono.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, 8000},
    {"float-stereo.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 2, 44100},
};

// Seeds written from the mono tone: a tenth of a second at a low rate and rate of bits keeps each
// to a few KiB.
struct Encoded {
    const char* name;
    std::vector<std::string> options; // ffmpeg's output options
};

const std::vector<Encoded> EncodedSeeds = {
    {"aac-mono.m4a", {"-c:a", "aac", "-b:a", "24k"}},
    {"aac-mono.mp4", {"-c:a", "aac", "-b:a", "24k"}},
    {"aac-mono.3gp", {"-c:a", "aac", "-b:a", "24k"}},
    {"aac-mono.aac", {"-c:a", "aac", "-b:a", "24k"}},
    {"alac-mono.m4a", {"-c:a", "alac"}},
    {"wmav2-mono.wma", {"-c:a", "wmav2", "-b:a", "32k"}},
    {"vorbis-mono.mka", {"-c:a", "libvorbis", "-q:a", "0"}},
    {"opus-mono.webm", {"-c:a", "libopus", "-b:a", "16k"}},
    {"flac-mono.mka", {"-c:a", "flac"}},
    {"wavpack-mono.wv", {"-c:a", "wavpack"}},
    {"tta-mono.tta", {"-c:a", "tta"}},
    {"ac3-mono.ac3", {"-c:a", "ac3", "-b:a", "64k"}},
    {"eac3-mono.eac3", {"-c:a", "eac3", "-b:a", "64k"}},
    {"mp2-mono.mp2", {"-c:a", "mp2", "-b:a", "64k"}},
    {"ima-adpcm-mono.avi", {"-c:a", "adpcm_ima_wav"}},
    {"speex-mono.ogg", {"-c:a", "libspeex", "-ar", "16000"}},
    // Transport streams (a clock an hour in; packets of 192 bytes, Blu-ray's LPCM) and Flash
    // video with each of its codecs.
    {"aac-mono.ts", {"-c:a", "aac", "-b:a", "24k"}},
    {"mp2-mono-from-an-hour.ts", {"-c:a", "mp2", "-b:a", "64k", "-output_ts_offset", "3600"}},
    {"ac3-mono.mts", {"-c:a", "ac3", "-b:a", "64k", "-mpegts_m2ts_mode", "1"}},
    {"lpcm-mono.m2ts",
     {"-c:a", "pcm_bluray", "-ar", "48000", "-t", "0.04", "-mpegts_m2ts_mode", "1"}},
    {"mp3-mono.flv", {"-c:a", "libmp3lame", "-b:a", "32k"}},
    {"aac-mono.flv", {"-c:a", "aac", "-b:a", "24k"}},
    {"speex-mono.flv", {"-c:a", "libspeex", "-ar", "16000"}},
    {"nellymoser-mono.flv", {"-c:a", "nellymoser"}},
    {"adpcm-swf-mono.flv", {"-c:a", "adpcm_swf"}},
    {"mulaw-mono.flv", {"-c:a", "pcm_mulaw", "-ar", "8000"}},
    // RealMedia, and files that libsndfile refuses and FFmpeg reads: ALAC in CAF as FFmpeg writes
    // it, AC-3 in a wave file.
    {"ra144-mono.ra", {"-c:a", "real_144", "-ar", "8000"}},
    {"alac-mono.caf", {"-c:a", "alac"}},
    {"ac3-mono.wav", {"-c:a", "ac3", "-ar", "48000", "-b:a", "64k"}},
    {"dts-mono.dts", {"-c:a", "dca", "-strict", "-2", "-ar", "48000", "-b:a", "192k"}},
    {"dts-mono.mka", {"-c:a", "dca", "-strict", "-2", "-ar", "48000", "-b:a", "192k"}},
    {"dts-mono.mp4", {"-c:a", "dca", "-strict", "-2", "-ar", "48000", "-b:a", "192k"}},
    {"truehd-mono.thd", {"-c:a", "truehd", "-strict", "-2", "-ar", "48000"}},
    {"truehd-mono.mka", {"-c:a", "truehd", "-strict", "-2", "-ar", "48000"}},
    {"mlp-mono.mlp", {"-c:a", "mlp", "-strict", "-2", "-ar", "48000"}},
};

// AMR-WB, which nothing in Debian writes: its magic, then frames of its lowest rate (a table of
// contents byte and 17 bytes of bits), of codes that climb.
bool WriteAmrWb(const std::string& aPath) {
    constexpr int Frames = 10;
    constexpr int FrameBytes = 17;
    std::FILE* file = std::fopen(aPath.c_str(), "wb");
    bool written = file != nullptr && std::fputs("#!AMR-WB\n", file) >= 0;
    for (int frame = 0; written && frame < Frames; ++frame) {
        written = std::fputc(0x04, file) != EOF;
        for (int i = 0; written && i < FrameBytes; ++i) {
            written = std::fputc((frame * FrameBytes + i) * 37 & 0xFF, file) != EOF;
        }
    }
    return file != nullptr && std::fclose(file) == 0 && written;
}

// Runs a program to its end; false when it could not start or failed.
bool Run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
           ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Monkey's Audio by jmac at a compression level from 1 to 5, which fails with a status of 0 and
// leaves the file empty.
bool Jmac(int level, const std::string& in, const std::string& out) {
    std::error_code error;
    return Run({"jmac", "c" + std::to_string(level), in, out}) &&
           std::filesystem::file_size(out, error) > 0 && !error;
}

// DTS in bursts in a wave file's samples, five of them: one more than its search needs to know
// the stream.
bool WriteBurstsSeed(const std::filesystem::path& aFolder, const std::string& aSound) {
    const std::string bursts = (aFolder / "dts-bursts.spdif").string();
    const bool written =
        Run({"ffmpeg", "-v",   "error", "-nostdin", "-y",    "-i",   aSound, "-t",
             "0.045",  "-ac",  "2",     "-ar",      "48000", "-c:a", "dca",  "-strict",
             "-2",     "-b:a", "768k",  "-f",       "spdif", bursts}) &&
        Run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "s16le", "-ar", "48000", "-ac", "2",
             "-i", bursts, "-c", "copy", (aFolder / "dts-bursts.wav").string()});
    std::filesystem::remove(bursts);
    return written;
}

// DTS as a DTS CD holds it: the stream's bits in 14-bit words of a 16-bit stereo wave file, each
// word's top two bits copies of its 14th; frames of 1,792 bytes, four words from every 7 bytes;
// and the same words in a raw file.
bool WriteDtsCdSeed(const std::filesystem::path& aFolder, const std::string& aSound) {
    const std::string dts = (aFolder / "dts-cd.dts").string();
    bool written = Run({"ffmpeg", "-v",      "error", "-nostdin", "-y",      "-i",    aSound,
                        "-t",     "0.05",    "-ac",   "2",        "-ar",     "44100", "-c:a",
                        "dca",    "-strict", "-2",    "-b:a",     "1234800", dts});
    std::FILE* in = std::fopen(dts.c_str(), "rb");
    std::vector<std::uint8_t> stream;
    for (int c; in != nullptr && (c = std::fgetc(in)) != EOF;) {
        stream.push_back(static_cast<std::uint8_t>(c));
    }
    if (in != nullptr) {
        std::fclose(in);
    }
    wave::Bytes words;
    for (std::size_t i = 0; i + 7 <= stream.size(); i += 7) {
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < 7; ++k) {
            bits = bits << 8 | stream[i + k];
        }
        for (const int shift : {42, 28, 14, 0}) {
            const auto word = static_cast<std::uint16_t>(bits >> shift & 0x3FFF);
            wave::PutLE16(words, static_cast<std::uint16_t>(word | ((word & 0x2000) ? 0xC000 : 0)));
        }
    }
    written = written && !words.empty();
    wave::WriteFile((aFolder / "dts-cd.wav").string(),
                    wave::Builder(2, 16, 44100).Data(words).Build());
    // The same words in a raw file.
    wave::WriteFile((aFolder / "dts-14bit.cpt").string(), words);
    std::filesystem::remove(dts);
    return written;
}

// IMA ADPCM in 5.1, blocks of 1024 bytes: headers then words of codes that climb and fall.
wave::Bytes ImaSurround() {
    wave::Bytes extension;
    wave::PutLE16(extension, 2 * (1024 / 6 - 4) + 1);
    wave::Bytes data;
    for (int block = 0; block < 3; ++block) {
        for (int i = 0; i < 1024; ++i) {
            data.push_back(static_cast<std::uint8_t>(i < 24 ? (i % 4 == 2 ? 20 : 0) : i * 7));
        }
    }
    return wave::Builder(6, 4, 44100, 0x11)
        .BlockAlign(1020)
        .Extension(extension)
        .Data(data)
        .Build();
}

// A FLAC picture block of a front cover in aPicture, in base64, as Ogg's METADATA_BLOCK_PICTURE
// comment holds it.
std::string PictureComment(const std::string& aPicture) {
    std::FILE* file = std::fopen(aPicture.c_str(), "rb");
    std::vector<unsigned char> image;
    for (int c; file != nullptr && (c = std::fgetc(file)) != EOF;) {
        image.push_back(static_cast<unsigned char>(c));
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    std::vector<unsigned char> block;
    const auto word = [&block](std::size_t aValue) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            block.push_back(static_cast<unsigned char>(aValue >> shift));
        }
    };
    const std::string mime = "image/png";
    word(3); // the front cover
    word(mime.size());
    block.insert(block.end(), mime.begin(), mime.end());
    word(0); // no description
    word(16), word(16), word(24), word(0);
    word(image.size());
    block.insert(block.end(), image.begin(), image.end());
    constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < block.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, block.size() - i);
        const unsigned bits =
            block[i] << 16 | (n > 1 ? block[i + 1] << 8 : 0) | (n > 2 ? block[i + 2] : 0);
        for (std::size_t k = 0; k < 4; ++k) {
            text += k <= n ? Digits[bits >> (18 - 6 * k) & 63] : '=';
        }
    }
    return text;
}

// Files whose tags and covers pellmar reads, from the tone at aSound: an ID3v2.4 MP3 with a
// picture of 5 MB, an MP4 with covr, FLAC with a PICTURE block, Ogg Vorbis with comments and a
// METADATA_BLOCK_PICTURE, a wave file with an INFO list and bext, and AIFF with an ID3 chunk.
bool WriteTaggedSeeds(const std::filesystem::path& aFolder, const std::string& aSound) {
    const std::string small = (aFolder / "cover-small.png").string();
    const std::string large = (aFolder / "cover-5mb.png").string();
    const auto ffmpeg = [](std::vector<std::string> aArguments) {
        aArguments.insert(aArguments.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
        return Run(aArguments);
    };
    const std::vector<std::string> texts = {"-metadata", "title=Seed title",
                                            "-metadata", "artist=Seed artist",
                                            "-metadata", "album=Seed album"};
    const auto with = [&](std::vector<std::string> aFirst, const std::string& aOut) {
        aFirst.insert(aFirst.end(), texts.begin(), texts.end());
        aFirst.push_back((aFolder / aOut).string());
        return aFirst;
    };
    const auto cover = [&](const std::string& aPicture) {
        return std::vector<std::string>{"-i",
                                        aSound,
                                        "-i",
                                        aPicture,
                                        "-map",
                                        "0",
                                        "-map",
                                        "1",
                                        "-c:v",
                                        "copy",
                                        "-disposition:v",
                                        "attached_pic",
                                        "-metadata:s:v",
                                        "comment=Cover (front)"};
    };
    // Random bytes, which PNG cannot compress: 1,320 by 1,320 pixels of three bytes are 5.2 MB.
    bool written = ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=16x16", "-frames:v", "1", small}) &&
                   ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1320x1320", "-i",
                           "/dev/urandom", "-frames:v", "1", large});
    std::vector<std::string> mp3 = cover(large);
    mp3.insert(mp3.end(), {"-c:a", "libmp3lame", "-id3v2_version", "4"});
    std::vector<std::string> m4a = cover(small);
    m4a.insert(m4a.end(), {"-c:a", "aac", "-b:a", "24k"});
    std::vector<std::string> flac = cover(small);
    flac.insert(flac.end(), {"-c:a", "flac"});
    std::vector<std::string> aiff = cover(small);
    aiff.insert(aiff.end(), {"-write_id3v2", "1"});
    const std::string ogg = (aFolder / "tags-picture-vorbis.ogg").string();
    written = written && ffmpeg(with(mp3, "tags-5mb-cover-id3v24.mp3")) &&
              ffmpeg(with(m4a, "tags-covr.m4a")) && ffmpeg(with(flac, "tags-picture.flac")) &&
              ffmpeg(with(aiff, "tags-id3-chunk.aiff")) &&
              ffmpeg(with({"-i", aSound, "-write_bext", "1", "-metadata",
                           "description=Seed description", "-metadata", "originator=Seed desk"},
                          "tags-info-bext.wav")) &&
              ffmpeg({"-i", aSound, "-c:a", "libvorbis", "-q:a", "0", ogg}) &&
              Run({"vorbiscomment", "-w", "-t", "TITLE=Seed title", "-t", "ARTIST=Seed one", "-t",
                   "ARTIST=Seed two", "-t", "ALBUM=Seed album", "-t",
                   "METADATA_BLOCK_PICTURE=" + PictureComment(small), ogg});
    std::filesystem::remove(small);
    std::filesystem::remove(large);
    return written;
}

// DSD in DSF (one bit a sample in stereo, eight in mono) and in DSDIFF, a fiftieth of a second
// of a tone at 64 times 44.1 kHz, and tracker modules (MOD, S3M) of a few rows; nothing in
// Debian writes them.
bool WriteOwnSeeds(const std::filesystem::path& aFolder) {
    constexpr int Rate = 44100;
    std::vector<float> mono(Rate / 50), stereo(2 * mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        mono[i] = stereo[2 * i] = 0.4f * static_cast<float>(std::sin(0.05 * i));
        stereo[2 * i + 1] = 0.4f * static_cast<float>(std::sin(0.08 * i));
    }
    const struct {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"dsd64-stereo.dsf", dsd_writer::Dsf(stereo, 2, Rate, 64 * Rate)},
        {"dsd64-mono-msb-first.dsf", dsd_writer::Dsf(mono, 1, Rate, 64 * Rate, false)},
        {"dsd64-stereo.dff", dsd_writer::Dsdiff(stereo, 2, Rate, 64 * Rate)},
        {"tune.mod", module_writer::Mod(4)},
        {"tune.s3m", module_writer::S3m(4)},
    };
    bool written = true;
    for (const auto& seed : seeds) {
        std::ofstream out(aFolder / seed.name, std::ios::binary);
        out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
        written = written && static_cast<bool>(out);
    }
    return written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sound_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const Seed& seed : Seeds) {
        const int frames = seed.rate / 10;
        std::vector<float> tone(static_cast<std::size_t>(frames * seed.channels));
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < seed.channels; ++c) {
                tone[static_cast<std::size_t>(i * seed.channels + c)] =
                    0.5f * static_cast<float>(std::sin(0.05 * (c + 1) * i));
            }
        }
        SF_INFO info{};
        info.samplerate = seed.rate;
        info.channels = seed.channels;
        info.format = seed.format;
        const std::string path = (folder / seed.name).string();
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (file == nullptr) {
            std::fprintf(stderr, "make_sound_seeds: %s: %s\n", seed.name, sf_strerror(nullptr));
            return 1;
        }
        sf_writef_float(file, tone.data(), frames);
        sf_close(file);
    }
    wave::WriteFile((folder / "ima-51.wav").string(), ImaSurround());

    // The tone written above in 16-bit mono at 8 kHz is the others' source, and the 44.1 kHz
    // stereo one Musepack's, whose encoder takes no other rate.
    const std::string mono = (folder / "mono-source.wav").string();
    const std::string stereo = (folder / "pcm16-stereo.wav").string();
    bool written =
        Run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", (folder / "ulaw-mono.wav").string(),
             "-c:a", "pcm_s16le", "-ar", "22050", mono});
    for (const Encoded& seed : EncodedSeeds) {
        std::vector<std::string> command = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", mono};
        command.insert(command.end(), seed.options.begin(), seed.options.end());
        command.push_back((folder / seed.name).string());
        written = written && Run(command);
    }
    written = written && Run({"mpcenc", "--silent", "--overwrite", "--thumb", stereo,
                              (folder / "musepack-stereo.mpc").string()});
    // Monkey's Audio at its second level and at its last, whose filters differ.
    written = written && Jmac(2, mono, (folder / "ape-mono.ape").string()) &&
              Jmac(5, stereo, (folder / "ape-stereo-insane.ape").string());
    written = written && WriteTaggedSeeds(folder, mono);
    written = written && WriteOwnSeeds(folder);
    // AAC in CAF, from an ADTS file's frames.
    const std::string adts = (folder / "aac-mono-for-caf.aac").string();
    written = written &&
              Run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", mono, "-c:a", "aac", "-b:a",
                   "24k", adts}) &&
              Run({"python3", ADTS_TO_CAF_PATH, adts, (folder / "aac-mono.caf").string()});
    std::filesystem::remove(adts);
    // AMR-NB by sox, raw and in 3GP.
    const std::string amr = (folder / "amrnb-mono.amr").string();
    written = written && Run({"sox", "-D", mono, "-r", "8000", "-t", "amr-nb", amr}) &&
              Run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", amr, "-c", "copy",
                   (folder / "amrnb-mono.3gp").string()}) &&
              WriteAmrWb((folder / "amrwb-mono.awb").string());
    written = written && WriteBurstsSeed(folder, mono) && WriteDtsCdSeed(folder, mono);
    std::filesystem::remove(mono);

    // Texts that name other files, which the decoder must never open: a playlist and a list of
    // files to join, each under a sound file's name.
    std::FILE* playlist = std::fopen((folder / "playlist-names-another.m4a").string().c_str(), "w");
    std::FILE* joined = std::fopen((folder / "concat-names-another.wav").string().c_str(), "w");
    std::FILE* pointer = std::fopen((folder / "pointer-names-a-stream.ram").string().c_str(), "w");
    written = written && playlist != nullptr && joined != nullptr && pointer != nullptr &&
              std::fputs("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\naac-mono.m4a\n"
                         "#EXT-X-ENDLIST\n",
                         playlist) >= 0 &&
              std::fputs("ffconcat version 1.0\nfile pcm16-stereo.wav\n", joined) >= 0 &&
              std::fputs("rtsp://127.0.0.1/ra144-mono.ra\nfile://ra144-mono.ra\n", pointer) >= 0;
    // A streaming playlist that names a transport stream beside it.
    std::FILE* segments =
        std::fopen((folder / "playlist-names-segment.m3u8").string().c_str(), "w");
    written = written && segments != nullptr &&
              std::fputs("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\naac-mono.ts\n"
                         "#EXT-X-ENDLIST\n",
                         segments) >= 0;
    for (std::FILE* file : {playlist, joined, pointer, segments}) {
        if (file != nullptr) {
            written = std::fclose(file) == 0 && written;
        }
    }
    if (!written) {
        std::fprintf(stderr, "make_sound_seeds: a seed could not be written (ffmpeg, mpcenc, jmac "
                             "or vorbiscomment failed: are they installed? ./scripts/test installs "
                             "them)\n");
        return 1;
    }
    return 0;
}
