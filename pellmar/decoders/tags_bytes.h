// What the tag readers share to read bytes: little- and big-endian values, and a bounded stretch of
// a byte source, so that every size a tag gives is checked against what remains before it is used.
#pragma once

#include "byte_source.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pellmar::tags {

using TBytes = std::vector<std::uint8_t>;

inline std::uint16_t LE16(const std::uint8_t* aAt) {
    return static_cast<std::uint16_t>(aAt[0] | aAt[1] << 8);
}
inline std::uint32_t LE32(const std::uint8_t* aAt) {
    return std::uint32_t{aAt[0]} | std::uint32_t{aAt[1]} << 8 | std::uint32_t{aAt[2]} << 16 |
           std::uint32_t{aAt[3]} << 24;
}
inline std::uint64_t LE64(const std::uint8_t* aAt) {
    return std::uint64_t{LE32(aAt)} | std::uint64_t{LE32(aAt + 4)} << 32;
}
inline std::uint16_t BE16(const std::uint8_t* aAt) {
    return static_cast<std::uint16_t>(aAt[0] << 8 | aAt[1]);
}
inline std::uint32_t BE24(const std::uint8_t* aAt) {
    return std::uint32_t{aAt[0]} << 16 | std::uint32_t{aAt[1]} << 8 | aAt[2];
}
inline std::uint32_t BE32(const std::uint8_t* aAt) {
    return std::uint32_t{aAt[0]} << 24 | BE24(aAt + 1);
}
// Seven bits a byte, as ID3v2 writes its sizes so that no size looks like a frame's sync.
inline std::uint32_t Syncsafe32(const std::uint8_t* aAt) {
    return std::uint32_t{aAt[0] & 0x7Fu} << 21 | std::uint32_t{aAt[1] & 0x7Fu} << 14 |
           std::uint32_t{aAt[2] & 0x7Fu} << 7 | (aAt[3] & 0x7Fu);
}

// Bytes [Begin, End) of a source, which a reader never reads past: a tag's body, a chunk, a
// packet. Offsets are from Begin.
struct TRegion {
    TByteSource* Source = nullptr; // not owned
    std::int64_t Begin = 0;
    std::int64_t End = 0;

    // The whole of aSource.
    static TRegion Whole(TByteSource& aSource);

    std::int64_t Size() const noexcept { return End - Begin; }
    // aCount bytes from aAt, fewer where the region or the file ends first.
    TBytes Read(std::int64_t aAt, std::int64_t aCount) const;
    // Whether the aCount bytes at aAt were all read into aOut.
    bool ReadExactly(std::int64_t aAt, std::int64_t aCount, std::uint8_t* aOut) const;
    // The stretch of aCount bytes from aAt (the rest where aCount is negative), clipped to this.
    TRegion Part(std::int64_t aAt, std::int64_t aCount = -1) const;
};

// Whether aBytes begins with the aCount bytes of aText at aAt.
bool HasAt(std::span<const std::uint8_t> aBytes, std::size_t aAt, const char* aText,
           std::size_t aCount);

} // namespace pellmar::tags
