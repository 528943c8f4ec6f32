// A tracker module written by the tests themselves: a four-channel MOD of one pattern, a note a
// row on two channels over one short looped waveform, at ten rows a second (five ticks of 960
// frames at 48 kHz), so that its length is known to the frame.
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

} // namespace module_writer
