// The tone's samples as they are defined, with the C library's own sine: what the player's faster
// numerics are held to.
#pragma once

#include <cmath>
#include <cstdint>

namespace tone_reference {

// Sample n: extended precision, nearest-even, low 16 bits.
inline std::int16_t Expected(int frequency, int volume, std::int64_t n) {
    const long double phase = ((frequency * 6.2831853L) * n) / 88200.0L;
    const auto v = static_cast<double>(sinl(phase) * volume);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(std::llrint(v)));
}

} // namespace tone_reference
