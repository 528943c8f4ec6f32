// The structure walks that tell a whole image from a cut or damaged one, and a cover's media type.
#include "tags_picture.h"

#include "tags_bytes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pellmar::tags {
namespace {

using TView = std::span<const std::uint8_t>;

// Markers, segments, and the entropy-coded data after each start of scan, to the end marker; a
// progressive JPEG has several scans.
bool WholeJpeg(TView b) {
    const std::size_t n = b.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) {
        return false;
    }
    std::size_t i = 2;
    while (i < n) {
        if (b[i] != 0xFF) {
            return false;
        }
        while (i < n && b[i] == 0xFF) {
            ++i; // fill bytes before a marker
        }
        if (i >= n) {
            return false;
        }
        const std::uint8_t marker = b[i++];
        if (marker == 0xD9) {
            return true;
        }
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue; // markers without a segment
        }
        if (n - i < 2 || BE16(&b[i]) < 2 || BE16(&b[i]) > n - i) {
            return false;
        }
        i += BE16(&b[i]);
        if (marker != 0xDA) {
            continue;
        }
        // The scan's data ends at the first marker that is neither a stuffed zero nor a restart.
        for (;;) {
            const auto* at =
                static_cast<const std::uint8_t*>(std::memchr(b.data() + i, 0xFF, n - i));
            if (at == nullptr || at + 1 >= b.data() + n) {
                return false;
            }
            i = static_cast<std::size_t>(at - b.data());
            if (b[i + 1] != 0x00 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7)) {
                break;
            }
            i += 2;
            if (i >= n) {
                return false;
            }
        }
    }
    return false;
}

// The signature, the header chunk first, each chunk's length within the bytes, to IEND.
bool WholePng(TView b) {
    if (!HasAt(b, 0, "\x89PNG\r\n\x1A\n", 8) || !HasAt(b, 12, "IHDR", 4)) {
        return false;
    }
    for (std::size_t i = 8; b.size() - i >= 12;) {
        const std::uint32_t length = BE32(&b[i]);
        if (length > b.size() - i - 12) {
            return false;
        }
        if (HasAt(b, i + 4, "IEND", 4)) {
            return true;
        }
        i += 12 + length;
    }
    return false;
}

// Skips a GIF's sub-blocks from aAt to past their terminator; false where they run out.
bool SkipSubBlocks(TView b, std::size_t& aAt) {
    while (aAt < b.size()) {
        const std::size_t size = b[aAt++];
        if (size == 0) {
            return true;
        }
        aAt += size;
    }
    return false;
}

// The screen and its colour table, then extensions and images, to the trailer.
bool WholeGif(TView b) {
    if (!(HasAt(b, 0, "GIF87a", 6) || HasAt(b, 0, "GIF89a", 6)) || b.size() < 13) {
        return false;
    }
    std::size_t i = 13;
    if ((b[10] & 0x80) != 0) {
        i += 3u << ((b[10] & 7) + 1);
    }
    while (i < b.size()) {
        const std::uint8_t block = b[i++];
        if (block == 0x3B) {
            return true;
        }
        if (block == 0x21) {
            ++i; // the extension's label
        } else if (block == 0x2C && b.size() - i >= 10) {
            const std::uint8_t flags = b[i + 8];
            i += 9 + ((flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0u) + 1;
        } else {
            return false;
        }
        if (!SkipSubBlocks(b, i)) {
            return false;
        }
    }
    return false;
}

// The RIFF size within the bytes, its chunks within the RIFF, an image chunk among them.
bool WholeWebp(TView b) {
    if (!HasAt(b, 0, "RIFF", 4) || !HasAt(b, 8, "WEBP", 4)) {
        return false;
    }
    const std::uint64_t end = std::uint64_t{LE32(&b[4])} + 8;
    if (end > b.size()) {
        return false;
    }
    bool image = false;
    std::uint64_t i = 12;
    while (i + 8 <= end) {
        const std::uint64_t length = LE32(&b[i + 4]);
        if (length > end - i - 8) {
            return false;
        }
        image = image || HasAt(b, i, "VP8 ", 4) || HasAt(b, i, "VP8L", 4) || HasAt(b, i, "ANMF", 4);
        i += 8 + length + (length & 1);
    }
    return image;
}

// The file's size within the bytes, a known header, and an uncompressed image's rows within it.
bool WholeBmp(TView b) {
    if (!HasAt(b, 0, "BM", 2) || b.size() < 30) {
        return false;
    }
    const std::uint32_t size = LE32(&b[2]), pixels = LE32(&b[10]), header = LE32(&b[14]);
    constexpr std::uint32_t Headers[] = {12, 40, 52, 56, 64, 108, 124};
    if (size > b.size() || pixels >= size ||
        std::find(std::begin(Headers), std::end(Headers), header) == std::end(Headers) ||
        14 + header > pixels || b.size() < 14 + header) {
        return false;
    }
    if (header < 40 || LE32(&b[30]) != 0) {
        return true; // compressed rows, or the old header: their sizes are not counted here
    }
    const std::int64_t width = static_cast<std::int32_t>(LE32(&b[18]));
    const std::int64_t height = static_cast<std::int32_t>(LE32(&b[22]));
    const std::int64_t row = (width * LE16(&b[28]) + 31) / 32 * 4;
    return width > 0 && height != 0 && row * std::abs(height) <= std::int64_t{size} - pixels;
}

// The kind of an image type: "jpeg" of image/jpeg and image/jpg.
std::string KindOf(std::string_view aType) {
    std::string kind(aType.substr(std::min(aType.size(), std::size_t{6})));
    if (kind == "jpg" || kind == "pjpeg") {
        return "jpeg";
    }
    if (kind == "x-png") {
        return "png";
    }
    if (kind == "x-ms-bmp" || kind == "x-bmp") {
        return "bmp";
    }
    return kind;
}

} // namespace

std::string_view WholeImageType(std::span<const std::uint8_t> aBytes) {
    return WholeJpeg(aBytes)   ? "image/jpeg"
           : WholePng(aBytes)  ? "image/png"
           : WholeGif(aBytes)  ? "image/gif"
           : WholeWebp(aBytes) ? "image/webp"
           : WholeBmp(aBytes)  ? "image/bmp"
                               : "";
}

std::string CoverType(std::string_view aDeclared, std::string_view aFound) {
    constexpr std::size_t LongestType = 64;
    std::string declared;
    for (const char c : aDeclared.substr(0, LongestType + 1)) {
        declared += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const bool token =
        declared.size() <= LongestType && declared.rfind("image/", 0) == 0 &&
        std::all_of(declared.begin() + 6, declared.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
        });
    return token && KindOf(declared) == KindOf(aFound) ? declared : std::string(aFound);
}

} // namespace pellmar::tags
