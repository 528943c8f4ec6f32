// The tone's numerics: the quick sine reduction against the C library's sine.
#include "sonwick/tone.h"
#include "tone_reference.h"

#include <gtest/gtest.h>

namespace {

using tone_reference::Expected;

TEST(ToneSample, AgreesWithTheLibrarySineFarIntoTheTone) {
    // The player's own sine reduction against the library's, from the first sample to phases
    // reached after weeks of streaming, and on both sides of where it hands over to the library.
    int differing = 0;
    for (const int frequency : {200, 440, 777, 800, -440}) {
        for (const std::int64_t start :
             {std::int64_t{1}, std::int64_t{10'000'000}, std::int64_t{1'000'000'000},
              std::int64_t{59'000'000'000}, std::int64_t{60'000'000'000}}) {
            for (std::int64_t n = start; n < start + 4000; ++n) {
                differing += ToneSample(frequency, 30000, n) != Expected(frequency, 30000, n);
            }
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(ToneSample(440, 20000, 1), 627);
}

} // namespace
