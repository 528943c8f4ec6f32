// DTS frames held in 14-bit words, as a DTS CD's samples hold them, shown as the stream of 16-bit
// words that a reader of raw DTS takes.
#pragma once

#include "byte_source.h"

#include <cstdint>
#include <span>

namespace pellmar {

// The bytes of the stream from a file's words from aFrom (the first frame's sync) to aEnd: each 4
// words, 56 bits, give 7 bytes. FFmpeg 5.1's parser finds false frames in the 14-bit form (13 in
// five minutes of a DTS CD's track, each a frame of 512 samples lost), and none in this one.
struct TDtsWordsView final : TByteSource {
    // The words' bytes lie low byte first, as in a wave file's samples, or high byte first where
    // aBigEndian is set.
    TDtsWordsView(TByteSource& aFile, std::int64_t aFrom, std::int64_t aEnd,
                  bool aBigEndian = false);

    std::int64_t Length() override;
    // A failed read of the file leaves the file's reason in Error too.
    std::int64_t ReadAt(void* aBuffer, std::int64_t aCount) override;

    TByteSource& File; // not owned: the file outlives its view
    std::int64_t From;
    std::int64_t Groups; // of 4 words, that the file holds whole
    bool BigEndian;
};

// What FFmpeg is told that the view holds: the decoder table's words for it, for which the raw DTS
// demuxer is named.
inline constexpr const char* FourteenBitDts = "DTS in 14-bit words";

// The byte order of the 14-bit words of a DTS frame at aAt in aFile; none where no frame in that
// form begins there. Leaves aFile's position and error as it found them.
enum class TWordOrder { None, Little, Big };
TWordOrder FourteenBitDtsAt(TByteSource& aFile, std::int64_t aAt);
// The same of the bytes at the start of aBytes.
TWordOrder FourteenBitDtsSync(std::span<const std::uint8_t> aBytes);

} // namespace pellmar
