// The search of a wave file's first samples for the frames of a compressed stream: bursts with
// their preamble (AC-3 or DTS inside, as an S/PDIF link carries them), and DTS frames laid in the
// samples without one, in 16-bit words or in the 14-bit words of DTS CDs.
#include "wrapped_stream.h"

#include "dts_words_view.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace pellmar {
namespace {

// The first frame is looked for this far into the sound data: a track ripped from a DTS CD may
// begin part way into a frame, or after a few samples of silence.
constexpr std::int64_t FirstFrameBytes = 32 << 10;
// Frames in a row, each where the one before it says the next begins, with its codec's sync where
// it must be: one sync word may occur by chance in loud PCM, several in step never do.
constexpr int FramesInStep = 4;
// The longest distance between two frames: DTS frames of 4,096 samples in 16-bit stereo.
constexpr std::int64_t LongestPeriodBytes = 4096 * 4;
constexpr std::int64_t SearchBytes = FirstFrameBytes + FramesInStep * LongestPeriodBytes;

// The two words that open a burst, and the burst types found here with the samples that each
// burst stands for.
constexpr std::uint16_t BurstSync1 = 0xF872;
constexpr std::uint16_t BurstSync2 = 0x4E1F;
struct TBurstType {
    std::uint16_t Type;
    bool Dts; // else AC-3
    std::int64_t Frames;
};
constexpr TBurstType BurstTypes[] = {
    {0x01, false, 1536}, {0x0B, true, 512}, {0x0C, true, 1024}, {0x0D, true, 2048}};

constexpr const char* DtsInWave = "DTS in a wave file";
constexpr const char* Ac3InWave = "AC-3 in a wave file";

// The sound data's first bytes, read little-endian a word at a time.
class TSamples {
public:
    explicit TSamples(std::vector<std::uint8_t> aBytes) : fBytes(std::move(aBytes)) {}

    std::int64_t Size() const { return static_cast<std::int64_t>(fBytes.size()); }
    // The first word at or after byte aFrom, on a word's bounds, that may open a burst or a DTS
    // frame; Size() where none does.
    std::int64_t NextSync(std::int64_t aFrom) const {
        const std::uint8_t* bytes = fBytes.data();
        for (std::int64_t at = aFrom; at + 1 < Size(); at += 2) {
            // The high bytes of the three first words, then the low ones.
            const std::uint8_t high = bytes[at + 1];
            if ((high == 0xF8 && bytes[at] == 0x72) || (high == 0x7F && bytes[at] == 0xFE) ||
                (high == 0x1F && bytes[at] == 0xFF)) {
                return at;
            }
        }
        return Size();
    }
    // The bytes from byte aAt on; none past the end.
    std::span<const std::uint8_t> From(std::int64_t aAt) const {
        return aAt < 0 || aAt >= Size() ? std::span<const std::uint8_t>{}
                                        : std::span(fBytes).subspan(static_cast<std::size_t>(aAt));
    }
    // The word at byte aAt; 0 past the end, which no sync matches.
    std::uint16_t Word(std::int64_t aAt) const {
        if (aAt < 0 || aAt + 2 > Size()) {
            return 0;
        }
        const auto at = static_cast<std::size_t>(aAt);
        return static_cast<std::uint16_t>(fBytes[at] | fBytes[at + 1] << 8);
    }

private:
    std::vector<std::uint8_t> fBytes;
};

// How a DTS frame's bits lie in the words: 16 to a word, or the low 14 of each word, the two above
// them copies of the 14th, so that the words sound as quiet 14-bit PCM would.
enum class TDtsWords { None, Sixteen, Fourteen };

TDtsWords DtsSyncAt(const TSamples& aSamples, std::int64_t aAt) {
    if (aSamples.Word(aAt) == 0x7FFE && aSamples.Word(aAt + 2) == 0x8001) {
        return TDtsWords::Sixteen;
    }
    if (FourteenBitDtsSync(aSamples.From(aAt)) == TWordOrder::Little) {
        return TDtsWords::Fourteen;
    }
    return TDtsWords::None;
}

// aCount bits of the DTS frame at aAt, from its bit aFirst on.
std::uint32_t DtsBits(const TSamples& aSamples, std::int64_t aAt, TDtsWords aWords, int aFirst,
                      int aCount) {
    const int perWord = aWords == TDtsWords::Sixteen ? 16 : 14;
    std::uint32_t value = 0;
    for (int bit = aFirst; bit < aFirst + aCount; ++bit) {
        const std::uint16_t word = aSamples.Word(aAt + 2 * (bit / perWord));
        value = value << 1 | ((word >> (perWord - 1 - bit % perWord)) & 1);
    }
    return value;
}

// The bytes from one DTS frame laid in the samples to the next, as its header gives them: the
// frame's samples in 16-bit stereo, which the frame must fit in; 0 where the header is not a DTS
// frame's.
std::int64_t DtsPeriodAt(const TSamples& aSamples, std::int64_t aAt) {
    const TDtsWords words = DtsSyncAt(aSamples, aAt);
    if (words == TDtsWords::None) {
        return 0;
    }
    // After the 32 bits of sync: the frame type, the deficit count and the CRC flag, then the
    // count of 32-sample blocks and the frame's size in bytes, each less one.
    const std::uint32_t blocks = DtsBits(aSamples, aAt, words, 39, 7) + 1;
    const std::uint32_t frameBytes = DtsBits(aSamples, aAt, words, 46, 14) + 1;
    const std::int64_t heldBytes =
        words == TDtsWords::Sixteen ? frameBytes : (std::int64_t{frameBytes} * 8 + 6) / 7;
    const std::int64_t period = std::int64_t{blocks} * 32 * 4;
    return blocks >= 6 && frameBytes >= 96 && heldBytes <= period ? period : 0;
}

// The burst type at aAt, with the inner codec's sync at the start of its payload and a payload
// that fits in the burst's period; nil where there is no such burst.
const TBurstType* BurstAt(const TSamples& aSamples, std::int64_t aAt) {
    if (aSamples.Word(aAt) != BurstSync1 || aSamples.Word(aAt + 2) != BurstSync2) {
        return nullptr;
    }
    const std::uint16_t info = aSamples.Word(aAt + 4);
    const std::int64_t payloadBits = aSamples.Word(aAt + 6);
    for (const TBurstType& type : BurstTypes) {
        const bool inner = type.Dts ? DtsSyncAt(aSamples, aAt + 8) != TDtsWords::None
                                    : aSamples.Word(aAt + 8) == 0x0B77;
        if ((info & 0x1F) == type.Type && inner && payloadBits > 0 &&
            8 + payloadBits / 8 <= type.Frames * 4) {
            return &type;
        }
    }
    return nullptr;
}

// What the frames in step from aAt on carry; nil where they are not in step.
TCarriedStream InStepFrom(const TSamples& aSamples, std::int64_t aAt) {
    if (const TBurstType* first = BurstAt(aSamples, aAt)) {
        for (int k = 1; k < FramesInStep; ++k) {
            if (BurstAt(aSamples, aAt + k * first->Frames * 4) != first) {
                return {};
            }
        }
        return {first->Dts ? DtsInWave : Ac3InWave};
    }
    const std::int64_t period = DtsPeriodAt(aSamples, aAt);
    if (period == 0) {
        return {};
    }
    for (int k = 1; k < FramesInStep; ++k) {
        if (DtsPeriodAt(aSamples, aAt + k * period) != period) {
            return {};
        }
    }
    return {DtsInWave, DtsSyncAt(aSamples, aAt) == TDtsWords::Fourteen ? aAt : -1};
}

// The first aBytes of the sound data, or as many as it holds; aFile's position and error as they
// were.
TSamples ReadData(TByteSource& aFile, const openal::TWaveDescription& aWave, std::int64_t aBytes) {
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::int64_t>(aWave.DataBytes, aBytes)));
    const std::int64_t read = std::max<std::int64_t>(
        PeekAt(aFile, aWave.DataOffset, bytes.data(), static_cast<std::int64_t>(bytes.size())), 0);
    bytes.resize(static_cast<std::size_t>(read));
    return TSamples(std::move(bytes));
}

} // namespace

TCarriedStream CarriedStreamIn(TByteSource& aFile, const openal::TWaveDescription& aWave) {
    const openal::TWaveFormat& format = aWave.Format;
    if (aWave.Container != openal::TWaveContainer::Riff || !aWave.HasFormat ||
        format.FormatTag != openal::WaveFormatPcm || format.Channels != 2 ||
        format.BitsPerSample != 16 || aWave.DataBytes <= 0) {
        return {};
    }
    // The frames that follow the first are read only where a frame may begin: most wave files
    // hold no word of a sync in their first samples.
    const TSamples first = ReadData(aFile, aWave, FirstFrameBytes);
    std::optional<TSamples> more;
    // Word by word: a burst or frame begins on a sample of either channel.
    for (std::int64_t at = first.NextSync(0); at < first.Size(); at = first.NextSync(at + 2)) {
        if (!more) {
            more = ReadData(aFile, aWave, SearchBytes);
        }
        if (TCarriedStream carried = InStepFrom(*more, at); carried.Kind != nullptr) {
            if (carried.FourteenBitFrom >= 0) {
                carried.FourteenBitFrom += aWave.DataOffset;
            }
            return carried;
        }
    }
    return {};
}

} // namespace pellmar
