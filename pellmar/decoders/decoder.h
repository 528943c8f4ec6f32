// What every decoder of sound files offers: the sound's facts, its frames chunk by chunk as 16-bit
// or floating-point samples, and a new start from the first frame.
#pragma once

#include "sound_info.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace pellmar {

// Raised by a decoder that does not read what it was given; the text completes "The sound file
// ... cannot be played: ".
class TRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The refusal of a decoder that does not know the file's format at all, by which a caller that
// tried two decoders tells a file that neither knows from one that the second knows and refuses.
inline constexpr char NoSoundFormat[] = "it is in no sound format that this program reads";

// The words in the refusal of a decoder that was told what the file's first bytes show and could
// not open its container: it knows no more of the file than the first decoder, which is heard.
inline constexpr char ContainerUnread[] = ", but its container cannot be read: ";

// A floating-point sample as a 16-bit one: clamped before it is rounded, so that +Inf and values
// far beyond full scale come out at full scale of their own sign; NaN as silence.
inline std::int16_t ShortSample(float aValue) noexcept {
    if (std::isnan(aValue)) {
        return 0;
    }
    const double scaled = std::clamp(static_cast<double>(aValue) * 32768.0, -32768.0, 32767.0);
    return static_cast<std::int16_t>(std::lrint(scaled));
}

class TDecoder {
public:
    virtual ~TDecoder() = default;

    const TSoundInfo& Info() const noexcept { return fInfo; }

    // Reads up to aFrames whole frames into aOut (room for aFrames * Channels samples) and gives
    // the count read: fewer only where the decoder stops, at the end or at a fault that Fault
    // then names. A decoder hands out either kind of sample, whichever Info names.
    virtual std::int64_t Read(std::int16_t* aOut, std::int64_t aFrames) = 0;
    virtual std::int64_t Read(float* aOut, std::int64_t aFrames) = 0;

    // The next read starts at the first frame again. Raises TRefusal when the file no longer reads
    // as it did, with the reason in words.
    virtual void Rewind() = 0;

    // The next read starts at frame aFrame of the sound, as the reads from the first frame count
    // them, exact to the sample. Gives the frame it lands on: aFrame, or where the sound ends
    // before it, the frame where it ends (reads then give nothing). Raises TRefusal as Rewind
    // does. This one rewinds and reads its way there, which any decoder can; a decoder that can
    // go there directly does so.
    virtual std::int64_t Seek(std::int64_t aFrame) {
        Rewind();
        return fInfo.Samples == TSampleType::Float ? ReadPast<float>(aFrame)
                                                   : ReadPast<std::int16_t>(aFrame);
    }

    // Why the last read stopped before the end of the sound; empty where nothing went wrong.
    virtual std::string Fault() const { return {}; }

protected:
    // Reads and drops aFrames frames from where the reads are; gives how many there were.
    template <typename Sample> std::int64_t ReadPast(std::int64_t aFrames) {
        constexpr std::int64_t Step = 4096;
        std::vector<Sample> scratch(static_cast<std::size_t>(Step * std::max(fInfo.Channels, 1)));
        std::int64_t done = 0;
        while (done < aFrames) {
            const std::int64_t want = std::min(Step, aFrames - done);
            const std::int64_t read = Read(scratch.data(), want);
            done += std::max<std::int64_t>(read, 0);
            if (read < want) {
                break;
            }
        }
        return done;
    }

    TSoundInfo fInfo;
};

} // namespace pellmar
