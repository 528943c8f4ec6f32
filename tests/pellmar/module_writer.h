// Tracker modules written by the tests themselves: one tune as a four-channel MOD and as an S3M,
// of one pattern, a note a row on two channels over one short looped waveform, at ten rows a
// second (five ticks of 960 frames at 48 kHz), so that its length is known to the frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace module_writer {

// The notes' periods, the scale from C upwards, and the waveform's bytes (a cycle of it).
constexpr int Periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
constexpr int WaveBytes = 32;
constexpr int PatternRows = 64;

inline void PutBig16(std::string& aOut, int aValue) {
    aOut.push_back(static_cast<char>((aValue >> 8) & 0xFF));
    aOut.push_back(static_cast<char>(aValue & 0xFF));
}

// One cell: the sample's number, the note's period (0: none), an effect and its parameter.
inline void PutCell(std::string& aOut, int aSample, int aPeriod, int aEffect, int aParameter) {
    aOut.push_back(static_cast<char>((aSample & 0xF0) | ((aPeriod >> 8) & 0x0F)));
    aOut.push_back(static_cast<char>(aPeriod & 0xFF));
    aOut.push_back(static_cast<char>(((aSample & 0x0F) << 4) | (aEffect & 0x0F)));
    aOut.push_back(static_cast<char>(aParameter & 0xFF));
}

// aRows rows (1 to 64), a tenth of a second each: the first sets five ticks a row at the usual
// tempo, the last jumps back to the song's start, so that the song would play for ever were it
// repeated.
inline std::string Mod(int aRows) {
    std::string out(20, '\0');
    out.replace(0, 9, "test tune");
    for (int s = 0; s < 31; ++s) {
        std::string name(22, '\0');
        if (s == 0) {
            name.replace(0, 4, "wave");
        }
        out += name;
        PutBig16(out, s == 0 ? WaveBytes / 2 : 0); // length in words
        out.push_back('\0');                       // no finetune
        out.push_back(static_cast<char>(s == 0 ? 48 : 0));
        PutBig16(out, 0);                          // the loop from the start
        PutBig16(out, s == 0 ? WaveBytes / 2 : 1); // over the whole waveform
    }
    out.push_back(1);    // one position in the song
    out.push_back(0x7F); // no restart
    out += std::string(128, '\0');
    out += "M.K.";
    for (int row = 0; row < PatternRows; ++row) {
        const bool sounds = row < aRows;
        PutCell(out, sounds ? 1 : 0, sounds ? Periods[row % 8] : 0, 0, 0);
        PutCell(out, sounds ? 1 : 0, sounds ? Periods[(row * 3 + 5) % 8] : 0, 0, 0);
        PutCell(out, 0, 0, row == 0 ? 0xF : 0, row == 0 ? 5 : 0);
        PutCell(out, 0, 0, row == aRows - 1 ? 0xB : 0, 0);
    }
    for (int i = 0; i < WaveBytes; ++i) {
        // A sine with its third harmonic, so that a note's pitch and its timbre both show.
        const double phase = 2 * M_PI * i / WaveBytes;
        out.push_back(static_cast<char>(
            static_cast<int>(std::lround(80 * std::sin(phase) + 30 * std::sin(3 * phase)))));
    }
    return out;
}

inline void PutLittle(std::string& aOut, std::uint32_t aValue, int aBytes) {
    for (int i = 0; i < aBytes; ++i) {
        aOut.push_back(static_cast<char>((aValue >> (8 * i)) & 0xFF));
    }
}

// The same tune as an S3M module: its header sets five ticks a row, its notes an octave's scale
// from C-4 on two channels, its last row jumps back to the start; the waveform is unsigned.
inline std::string S3m(int aRows) {
    constexpr int Instrument = 0x70, Pattern = 0xC0; // where they lie, in bytes
    std::string out = "test tune";
    out.resize(28, '\0');
    out += "\x1A\x10";
    out += std::string(2, '\0');
    PutLittle(out, 2, 2); // orders
    PutLittle(out, 1, 2); // instruments
    PutLittle(out, 1, 2); // patterns
    PutLittle(out, 0, 2);
    PutLittle(out, 0x1320, 2);
    PutLittle(out, 2, 2); // unsigned samples
    out += "SCRM";
    out += std::string("\x40\x05\x7D\xB0\x10\x00", 6); // volume, speed, tempo, stereo
    out += std::string(10, '\0');
    std::string channels(32, '\xFF');
    channels[0] = 0; // left
    channels[1] = 8; // right
    channels[2] = 1; // silent, for the jump
    out += channels;
    out += std::string("\x00\xFF", 2); // the pattern, then the end
    PutLittle(out, Instrument / 16, 2);
    PutLittle(out, Pattern / 16, 2);
    out.resize(Instrument, '\0');
    std::string data;
    for (int i = 0; i < WaveBytes; ++i) {
        const double phase = 2 * M_PI * i / WaveBytes;
        data.push_back(static_cast<char>(
            128 + static_cast<int>(std::lround(80 * std::sin(phase) + 30 * std::sin(3 * phase)))));
    }
    std::string pattern(2, '\0');
    for (int row = 0; row < PatternRows; ++row) {
        if (row < aRows) {
            for (int ch = 0; ch < 2; ++ch) {
                const int step = ch == 0 ? row % 8 : (row * 3 + 5) % 8;
                constexpr int Scale[] = {0, 2, 4, 5, 7, 9, 11, 12};
                const int note = Scale[step];
                pattern.push_back(static_cast<char>(0x20 | ch));
                pattern.push_back(static_cast<char>(((4 + note / 12) << 4) | (note % 12)));
                pattern.push_back(1);
            }
        }
        if (row == aRows - 1) {
            pattern += std::string("\x82\x02\x00", 3); // B00: back to the first order
        }
        pattern.push_back('\0');
    }
    pattern[0] = static_cast<char>(pattern.size() & 0xFF);
    pattern[1] = static_cast<char>(pattern.size() >> 8);
    const int sound = (Pattern + static_cast<int>(pattern.size()) + 15) / 16;
    out.push_back(1); // a sample
    out += std::string(12, '\0');
    out.push_back(static_cast<char>(sound >> 16));
    PutLittle(out, static_cast<std::uint32_t>(sound & 0xFFFF), 2);
    PutLittle(out, WaveBytes, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, WaveBytes, 4);
    out += std::string("\x30\x00\x00\x01", 4); // volume, packing, looped
    PutLittle(out, 8363, 4);
    out += std::string(12, '\0');
    std::string name = "wave";
    name.resize(28, '\0');
    out += name + "SCRS";
    out.resize(Pattern, '\0');
    out += pattern;
    out.resize(static_cast<std::size_t>(sound) * 16, '\0');
    return out + data;
}

} // namespace module_writer
