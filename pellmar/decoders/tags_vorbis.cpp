// Vorbis comments, as Ogg's codecs and FLAC hold them, comment by comment, and FLAC's picture
// block, as FLAC holds it and as METADATA_BLOCK_PICTURE carries it in base64.
#include "tags_readers.h"

#include "tags_text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace pellmar::tags {
namespace {

// The longest name of a comment that is kept, with its '='.
constexpr std::int64_t NameBytes = 32;
// Room for a picture block's MIME type and description before its image.
constexpr std::int64_t PictureHeadBytes = 64 * 1024;
// The base64 of a picture block of a cover at its bound.
constexpr std::int64_t PictureCommentBytes = (CoverBytesLimit + PictureHeadBytes + 2) / 3 * 4;

std::optional<TBytes> Base64(std::span<const std::uint8_t> aText) {
    TBytes out;
    out.reserve(aText.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (const std::uint8_t c : aText) {
        int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
        if (c == '=') {
            break;
        }
        if (value < 0) {
            return std::nullopt;
        }
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    return out;
}

std::string Upper(std::string aText) {
    std::transform(aText.begin(), aText.end(), aText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return aText;
}

// One comment whose value lies in aValue.
void ReadComment(const std::string& aName, const TRegion& aValue, TTagGather& aGather) {
    if (aName == "METADATA_BLOCK_PICTURE") {
        if (aValue.Size() <= PictureCommentBytes && aGather.WantsPicture(true)) {
            if (const auto block = Base64(aValue.Read(0, aValue.Size()))) {
                ReadFlacPicture(*block, aGather);
            }
        }
        return;
    }
    const std::string value = TextFrom(aValue.Read(0, TextBytesRead), TTextEncoding::Utf8);
    if (aName == "TITLE") {
        aGather.Title(value);
    } else if (aName == "ARTIST") {
        aGather.Artist(value);
    } else if (aName == "ALBUMARTIST" || aName == "ALBUM ARTIST" || aName == "AUTHOR") {
        // Where no ARTIST is told: the album's artist, or the author that Speex's encoder writes.
        aGather.AlbumArtist(value);
    } else if (aName == "ALBUM") {
        aGather.Album(value);
    }
}

} // namespace

void ReadVorbisComment(const TRegion& aRegion, TTagGather& aGather) {
    std::uint8_t word[4] = {};
    if (!aRegion.ReadExactly(0, 4, word)) {
        return;
    }
    std::int64_t at = 4 + std::int64_t{LE32(word)}; // past the vendor's text
    if (!aRegion.ReadExactly(at, 4, word)) {
        return;
    }
    const std::uint32_t count = LE32(word);
    at += 4;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, EntriesWalked); ++i) {
        if (!aRegion.ReadExactly(at, 4, word) || LE32(word) > aRegion.Size() - at - 4) {
            return;
        }
        const std::int64_t length = LE32(word);
        at += 4;
        const TBytes head = aRegion.Read(at, std::min(length, NameBytes));
        const auto equals = std::find(head.begin(), head.end(), '=');
        if (equals != head.end()) {
            const std::int64_t name = equals - head.begin();
            ReadComment(Upper(std::string(head.begin(), equals)),
                        aRegion.Part(at + name + 1, length - name - 1), aGather);
        }
        at += length;
    }
}

void ReadFlacPicture(std::span<const std::uint8_t> aBlock, TTagGather& aGather) {
    // Type, MIME type, description, width, height, depth, colours, then the image.
    std::size_t at = 0;
    const auto sized = [&](std::size_t& aSize) {
        if (aBlock.size() - at < 4 || BE32(&aBlock[at]) > aBlock.size() - at - 4) {
            return false;
        }
        aSize = BE32(&aBlock[at]);
        at += 4;
        return true;
    };
    std::size_t mime = 0, description = 0, data = 0;
    if (aBlock.size() < 4) {
        return;
    }
    const bool front = BE32(aBlock.data()) == 3;
    at = 4;
    if (!sized(mime)) {
        return;
    }
    const std::string declared(aBlock.begin() + static_cast<std::ptrdiff_t>(at),
                               aBlock.begin() + static_cast<std::ptrdiff_t>(at + mime));
    at += mime;
    if (!sized(description) || aBlock.size() - (at + description) < 16) {
        return;
    }
    at += description + 16;
    if (declared == "-->" || !sized(data)) {
        return; // a link to a picture elsewhere, or a block cut short
    }
    aGather.Picture(TBytes(aBlock.begin() + static_cast<std::ptrdiff_t>(at),
                           aBlock.begin() + static_cast<std::ptrdiff_t>(at + data)),
                    declared, front);
}

} // namespace pellmar::tags
