// Wave files in a folder of their own for the sound object's and the window's tests.
#pragma once

#include "support/temp_dir.h"
#include "support/wave_builder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>

namespace pellmar_test {

// 16-bit stereo samples of a tone, as a data chunk holds them.
inline wave::Bytes ToneSamples(double seconds, double hertz = 440, int rate = 44100) {
    wave::Bytes bytes;
    const auto frames = static_cast<int>(seconds * rate);
    for (int i = 0; i < frames; ++i) {
        const auto value =
            static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * hertz * i / rate));
        wave::PutLE16(bytes, static_cast<std::uint16_t>(value)); // left
        wave::PutLE16(bytes, static_cast<std::uint16_t>(value)); // right
    }
    return bytes;
}

// A canonical file: 16-bit stereo at 44100 Hz, the format chunk followed by the data.
inline wave::Bytes ToneFile(double seconds) {
    return wave::Builder(2, 16, 44100).Data(ToneSamples(seconds)).Build();
}

} // namespace pellmar_test
