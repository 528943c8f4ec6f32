// The samples of the tone that the player streams.
#pragma once

#include <cstdint>

// Sample n of the tone that a frequency value and a volume give: sin(2 pi F n / 88200) times the
// volume, in extended precision, rounded to nearest-even, the low 16 bits kept.
std::int16_t ToneSample(int frequency, int volume, std::int64_t n);
