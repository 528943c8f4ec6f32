// The stream of a DTS CD's 14-bit words, repacked 4 words to 7 bytes as it is read.
#include "dts_words_view.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pellmar {
namespace {

// Presents a stretch of 14-bit DTS words in a file as a plain byte source, and recognises such
// words by their sync. A read maps the stream position to a group of four words, fetches whole
// groups from the underlying file and repacks each into seven bytes. Nothing is kept between reads
// but the position and the last error, so a read may start anywhere, even within a group.
constexpr std::int64_t WordBytes = 8;   // 4 words of 14 bits in 16
constexpr std::int64_t StreamBytes = 7; // the 56 bits that they hold
// The groups read from the file at a time.
constexpr std::int64_t ChunkGroups = 8192;

// The 7 bytes of the group of words at aWords.
void Repack(const std::uint8_t* aWords, bool aBigEndian, std::uint8_t* aOut) {
    std::uint64_t bits = 0;
    for (int w = 0; w < 4; ++w) {
        const std::uint8_t* word = aWords + 2 * w;
        const unsigned value = aBigEndian ? word[0] << 8 | word[1] : word[1] << 8 | word[0];
        // The top two bits of each word carry no stream data and are dropped: 1FFF, E800, 07Fx
        // pack to 7F FE 80 01, the sync of the 16-bit form.
        bits = bits << 14 | (value & 0x3FFF);
    }
    for (int i = 0; i < StreamBytes; ++i) {
        aOut[i] = static_cast<std::uint8_t>(bits >> (8 * (StreamBytes - 1 - i)));
    }
}

} // namespace

TDtsWordsView::TDtsWordsView(TByteSource& aFile, std::int64_t aFrom, std::int64_t aEnd,
                             bool aBigEndian)
    : File(aFile), From(aFrom), Groups(std::max<std::int64_t>(aEnd - aFrom, 0) / WordBytes),
      BigEndian(aBigEndian) {}

std::int64_t TDtsWordsView::Length() {
    return Groups * StreamBytes;
}

std::int64_t TDtsWordsView::ReadAt(void* aBuffer, std::int64_t aCount) {
    auto* out = static_cast<std::uint8_t*>(aBuffer);
    const std::int64_t wanted = std::clamp<std::int64_t>(Length() - Position, 0, aCount);
    std::vector<std::uint8_t> words;
    std::int64_t done = 0;
    while (done < wanted) {
        const std::int64_t at = Position + done;
        const std::int64_t group = at / StreamBytes;
        const std::int64_t last = (Position + wanted - 1) / StreamBytes;
        const std::int64_t groups = std::min(last - group + 1, ChunkGroups);
        words.resize(static_cast<std::size_t>(groups * WordBytes));
        File.Position = From + group * WordBytes;
        const std::int64_t whole = File.ReadAt(words.data(), groups * WordBytes) / WordBytes;
        Error = File.Error;
        for (std::int64_t g = 0; g < whole && done < wanted; ++g) {
            std::uint8_t bytes[StreamBytes];
            Repack(words.data() + g * WordBytes, BigEndian, bytes);
            // The first group may be entered midway: 10 bytes from position 10 start in group 1,
            // skip 3, take 4, then take 6 from group 2. Later chunks start on a group's edge, so
            // they skip nothing.
            const std::int64_t skip = g == 0 ? at - group * StreamBytes : 0;
            const std::int64_t count = std::min(StreamBytes - skip, wanted - done);
            std::memcpy(out + done, bytes + skip, static_cast<std::size_t>(count));
            done += count;
        }
        // A group cut short by the file's end or a failed read is dropped whole; Error tells
        // which.
        if (whole < groups) {
            break;
        }
    }
    return done;
}

TWordOrder FourteenBitDtsSync(std::span<const std::uint8_t> aBytes) {
    if (aBytes.size() < 6) {
        return TWordOrder::None;
    }
    const std::uint8_t* b = aBytes.data();
    // The sync in 14-bit words: 0x1FFF, 0xE800, then 0x07F and the frame type's first bits.
    if (b[0] == 0xFF && b[1] == 0x1F && b[2] == 0x00 && b[3] == 0xE8 && (b[4] & 0xF0) == 0xF0 &&
        b[5] == 0x07) {
        return TWordOrder::Little;
    }
    if (b[0] == 0x1F && b[1] == 0xFF && b[2] == 0xE8 && b[3] == 0x00 && b[4] == 0x07 &&
        (b[5] & 0xF0) == 0xF0) {
        return TWordOrder::Big;
    }
    return TWordOrder::None;
}

TWordOrder FourteenBitDtsAt(TByteSource& aFile, std::int64_t aAt) {
    std::uint8_t b[6] = {};
    return PeekAt(aFile, aAt, b, 6) == 6 ? FourteenBitDtsSync(b) : TWordOrder::None;
}

} // namespace pellmar
