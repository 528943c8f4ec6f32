// Reads of a bounded stretch of a byte source for the tag readers.
#include "tags_bytes.h"

#include <algorithm>
#include <cstring>

namespace pellmar::tags {

TRegion TRegion::Whole(TByteSource& aSource) {
    // A negative length becomes an empty region, from which every read gives nothing.
    return {&aSource, 0, std::max<std::int64_t>(aSource.Length(), 0)};
}

TBytes TRegion::Read(std::int64_t aAt, std::int64_t aCount) const {
    // A start past the end makes the count negative, which the clamp turns to 0.
    const std::int64_t count = std::clamp<std::int64_t>(std::min(aCount, Size() - aAt), 0, Size());
    if (count <= 0 || aAt < 0) {
        return {};
    }
    TBytes bytes(static_cast<std::size_t>(count));
    Source->Position = Begin + aAt;
    // Trims the buffer to what arrived; a negative result counts as 0 bytes.
    bytes.resize(
        static_cast<std::size_t>(std::max<std::int64_t>(Source->ReadAt(bytes.data(), count), 0)));
    return bytes;
}

bool TRegion::ReadExactly(std::int64_t aAt, std::int64_t aCount, std::uint8_t* aOut) const {
    // Subtracting from Size() avoids the overflow that aAt + aCount could have with a huge count.
    if (aAt < 0 || aCount < 0 || aCount > Size() - aAt) {
        return false;
    }
    Source->Position = Begin + aAt;
    return Source->ReadAt(aOut, aCount) == aCount;
}

TRegion TRegion::Part(std::int64_t aAt, std::int64_t aCount) const {
    // In a region [100, 150), Part(40, 30) begins at 140 and is cut to end at 150.
    const std::int64_t begin = Begin + std::clamp<std::int64_t>(aAt, 0, Size());
    const std::int64_t end = aCount < 0 ? End : begin + std::min(aCount, End - begin);
    return {Source, begin, std::max(begin, end)};
}

bool HasAt(std::span<const std::uint8_t> aBytes, std::size_t aAt, const char* aText,
           std::size_t aCount) {
    return aBytes.size() >= aAt + aCount && std::memcmp(aBytes.data() + aAt, aText, aCount) == 0;
}

} // namespace pellmar::tags
