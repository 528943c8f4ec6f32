// Writes the tune that pellmar plays: a short melody over a soft bass, as a 16-bit stereo wave
// file. Runs at build time; the same build always writes the same file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int SampleRate = 44100;
constexpr int Channels = 2;
constexpr double BeatSeconds = 0.32;
// How long a note rings on after its written length, and how it fades at both ends.
constexpr double RingSeconds = 0.45;
constexpr double AttackSeconds = 0.012;
constexpr double FadeSeconds = 0.06;
constexpr double DecaySeconds = 0.55;
constexpr double PeakLevel = 0.6; // of full scale, for headroom

struct Note {
    double startBeat;
    double beats;
    int midi;
    double gain;
    double pan; // -1 left, +1 right
};

// A rising phrase in D major that climbs to the sixth and settles back on the tonic.
constexpr Note Tune[] = {
    {0.0, 1.0, 74, 1.0, 0.25},
    {1.0, 0.5, 78, 0.9, 0.25},
    {1.5, 0.5, 81, 0.9, 0.25},
    {2.0, 1.0, 83, 1.0, 0.25},
    {3.0, 1.0, 81, 0.9, 0.25},
    {4.0, 0.5, 78, 0.85, 0.25},
    {4.5, 0.5, 76, 0.85, 0.25},
    {5.0, 2.0, 74, 1.0, 0.25},
    // The bass under it.
    {0.0, 3.0, 50, 0.6, -0.3},
    {3.0, 2.0, 57, 0.55, -0.3},
    {5.0, 2.0, 50, 0.6, -0.3},
};

double Frequency(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A soft, bell-like voice: the fundamental with two quiet overtones.
double Voice(double phase) {
    return std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase);
}

double Envelope(double t, double length) {
    if (t < 0 || t >= length) {
        return 0;
    }
    const double attack =
        t < AttackSeconds ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / AttackSeconds) : 1;
    const double fade = length - t < FadeSeconds ? (length - t) / FadeSeconds : 1;
    return attack * fade * std::exp(-t / DecaySeconds);
}

void PutLE(std::vector<char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.wav\n", argv[0]);
        return 2;
    }
    double endSeconds = 0;
    for (const Note& note : Tune) {
        endSeconds =
            std::max(endSeconds, (note.startBeat + note.beats) * BeatSeconds + RingSeconds);
    }
    const auto frames = static_cast<std::size_t>(endSeconds * SampleRate);
    std::vector<double> mix(frames * Channels, 0.0);
    for (const Note& note : Tune) {
        const double start = note.startBeat * BeatSeconds;
        const double length = note.beats * BeatSeconds + RingSeconds;
        const double step = 2 * std::numbers::pi * Frequency(note.midi) / SampleRate;
        // Equal-power panning keeps the loudness the same across the field.
        const double angle = (note.pan + 1) * std::numbers::pi / 4;
        const double gains[Channels] = {std::cos(angle), std::sin(angle)};
        const auto first = static_cast<std::size_t>(start * SampleRate);
        const auto count = static_cast<std::size_t>(length * SampleRate);
        for (std::size_t i = 0; i < count && first + i < frames; ++i) {
            const double value =
                note.gain * Envelope(static_cast<double>(i) / SampleRate, length) * Voice(step * i);
            for (int c = 0; c < Channels; ++c) {
                mix[(first + i) * Channels + c] += value * gains[c];
            }
        }
    }
    double peak = 0;
    for (double value : mix) {
        peak = std::max(peak, std::abs(value));
    }
    const double scale = peak > 0 ? PeakLevel * 32767 / peak : 0;

    const auto dataBytes = static_cast<std::uint32_t>(mix.size() * 2);
    std::vector<char> file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    PutLE(file, 36 + dataBytes, 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(file, 16, 4);
    PutLE(file, 1, 2); // PCM
    PutLE(file, Channels, 2);
    PutLE(file, SampleRate, 4);
    PutLE(file, SampleRate * Channels * 2, 4);
    PutLE(file, Channels * 2, 2);
    PutLE(file, 16, 2);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    PutLE(file, dataBytes, 4);
    for (double value : mix) {
        const auto sample = static_cast<std::int16_t>(std::lround(value * scale));
        PutLE(file, static_cast<std::uint16_t>(sample), 2);
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
