// The encodings and speaker layouts of the wave family, each a file that sox writes from a tone of
// its own on each channel, with sox's decoding of it.
#pragma once

#include "loopback_output.h"
#include "support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace encoding_rows {

using pellmar_test::RunProgram;

struct Case {
    std::string name;
    std::vector<std::string> encoding; // sox's output options for the file
    int channels;
    int rate;
};

inline void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

inline std::vector<Case> Cases() {
    const std::vector<std::string> s16 = {"-e", "signed", "-b", "16"};
    return {
        {"Pcm8Mono", {"-e", "unsigned", "-b", "8"}, 1, 22050},
        {"Pcm16Stereo", s16, 2, 44100},
        {"Pcm24Stereo", {"-e", "signed", "-b", "24"}, 2, 48000},
        {"Pcm32Mono", {"-e", "signed", "-b", "32"}, 1, 44100},
        {"Float32Stereo", {"-e", "floating-point", "-b", "32"}, 2, 44100},
        {"Float64Stereo", {"-e", "floating-point", "-b", "64"}, 2, 44100},
        {"MuLawMono", {"-e", "u-law"}, 1, 8000},
        {"MuLawStereo", {"-e", "u-law"}, 2, 44100},
        {"ALawMono", {"-e", "a-law"}, 1, 8000},
        {"ALawStereo", {"-e", "a-law"}, 2, 44100},
        {"ImaAdpcmMono", {"-e", "ima-adpcm"}, 1, 22050},
        {"ImaAdpcmStereo", {"-e", "ima-adpcm"}, 2, 44100},
        {"MsAdpcmMono", {"-e", "ms-adpcm"}, 1, 22050},
        {"MsAdpcmStereo", {"-e", "ms-adpcm"}, 2, 44100},
        // Read afresh at a rewind: libsndfile cannot seek in it.
        {"GsmMono", {"-e", "gsm-full-rate"}, 1, 8000},
        {"Pcm16Quad", s16, 4, 44100},
        {"Pcm16X51", s16, 6, 44100},
        {"Pcm16X61", s16, 7, 44100},
        {"Pcm16X71", s16, 8, 44100},
        {"Pcm8X51", {"-e", "unsigned", "-b", "8"}, 6, 44100},
        {"Float32X51", {"-e", "floating-point", "-b", "32"}, 6, 48000},
        {"Pcm24X71", {"-e", "signed", "-b", "24"}, 8, 48000},
        {"MuLawX51", {"-e", "u-law"}, 6, 44100},
        {"ImaAdpcmX51", {"-e", "ima-adpcm"}, 6, 44100},
    };
}

// A tone of its own on each channel, a little below full scale, and a fade, so that a channel
// out of place, a sample out of place or a wrong scale shows.
inline std::vector<std::string> Signal(int channels, double seconds) {
    std::vector<std::string> words = {"synth", std::to_string(seconds)};
    for (int c = 0; c < channels; ++c) {
        words.insert(words.end(), {"sine", std::to_string(220 + 97 * c)});
    }
    words.insert(words.end(), {"fade", "0", std::to_string(seconds), "0.2", "gain", "-1"});
    return words;
}

// A file written by sox, and sox's decoding of it.
struct Written {
    std::string path;
    std::vector<float> decoded;
};

inline Written Write(const std::filesystem::path& path, int rate, int channels,
                     const std::vector<std::string>& encoding, double seconds) {
    Written file{path.string(), {}};
    std::vector<std::string> make = {
        "sox", "-D", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels)};
    make.insert(make.end(), encoding.begin(), encoding.end());
    make.push_back(file.path);
    const std::vector<std::string> signal = Signal(channels, seconds);
    make.insert(make.end(), signal.begin(), signal.end());
    RunProgram(make);
    const std::string decoded = RunProgram({"sox", "-D", file.path, "-t", "f32", "-"});
    file.decoded.resize(decoded.size() / sizeof(float));
    std::memcpy(file.decoded.data(), decoded.data(), file.decoded.size() * sizeof(float));
    return file;
}

inline Written Write(const Case& c, const std::filesystem::path& folder, double seconds) {
    return Write(folder / "sound.wav", c.rate, c.channels, c.encoding, seconds);
}

} // namespace encoding_rows
