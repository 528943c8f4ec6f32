// The tone's samples: sin(2 pi F n / 88200) times the volume in extended precision, with a quick
// reduction of the phase for the processor's own sine.
#include "tone.h"

#include <cmath>

namespace {

// Twice the data's rate, so that a frequency value F sounds at F/2 Hz.
constexpr long double PhaseDivisor = 88200.0L;
// 2 pi to eight digits, not to full precision: the tone's samples are defined with this value.
constexpr long double TwoPi = 6.2831853L;

static_assert(sizeof(long double) > sizeof(double),
              "the samples are defined in extended precision");

#if defined(__x86_64__) || defined(__i386__)
// pi/2 in three parts: the first two have 32 significant bits, so their products with a multiple k
// below 2^31 are exact, and the third carries the rest to well beyond extended precision.
constexpr long double PiHalf1 = 0xc.90fdaa2p-3L;
constexpr long double PiHalf2 = 0x8.5a308d3p-37L;
constexpr long double PiHalf3 = 0x9.8cc51701b8p-72L;
constexpr long double TwoOverPi = 0.636619772367581343075535053490057448L;
// The phase up to which the reduction above is exact: 2^31 quarter turns, about 15 days of
// streaming the highest tone that the window offers; beyond it the library's routine takes over.
constexpr long double MaxReducedPhase = 2147483648.0L * 1.5707963267948966192L;

long double X87Sin(long double r) {
    long double y;
    asm("fsin" : "=t"(y) : "0"(r));
    return y;
}
long double X87Cos(long double r) {
    long double y;
    asm("fcos" : "=t"(y) : "0"(r));
    return y;
}
#endif

// sin(x) to extended precision. The library's routine reduces every argument with a slow
// multi-precision method, which costs about 280 ns a sample; the phases of a tone are reduced here
// by multiples of pi/2 with the split constant above, and the processor's own sine or cosine,
// exact enough on a quarter turn, takes the remainder: about a third of the cost, as accurate.
long double Sine(long double x) {
#if defined(__x86_64__) || defined(__i386__)
    if (std::fabs(x) < MaxReducedPhase) {
        const long long k = std::llrint(x * TwoOverPi);
        const auto kk = static_cast<long double>(k);
        const long double r = ((x - kk * PiHalf1) - kk * PiHalf2) - kk * PiHalf3;
        const long double y = (k & 1) != 0 ? X87Cos(r) : X87Sin(r);
        return (k & 2) != 0 ? -y : y;
    }
#endif
    return std::sin(x);
}

} // namespace

// Sample n of the tone: the phase and the sine in extended precision, the product stored as a
// double, rounded to nearest with ties to even, and only the low 16 bits kept, so that a volume
// above 32767 wraps rather than clips.
std::int16_t ToneSample(int frequency, int volume, std::int64_t n) {
    const long double phase = ((frequency * TwoPi) * n) / PhaseDivisor;
    const auto v = static_cast<double>(Sine(phase) * volume);
    const auto rounded = static_cast<std::int64_t>(std::nearbyint(v));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded));
}
