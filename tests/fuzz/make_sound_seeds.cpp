// Writes seeds of pellmar's load fuzz target into a folder: a short tone in each container and
// encoding that the decoder reads, written by the decoder's own library, and the multichannel
// IMA ADPCM wave file that pellmar reads itself.
#include "support/wave_builder.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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
    return 0;
}
