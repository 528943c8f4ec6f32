// APE tags (versions 1 and 2) at the end of a file, item by item, reading only the items kept.
#include "tags_readers.h"

#include "tags_text.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace pellmar::tags {
namespace {

constexpr std::int64_t FooterBytes = 32;
// An item's key is 2 to 255 ASCII characters and a NUL.
constexpr std::int64_t KeyBytes = 256;
// Room for a cover item's file name before its image.
constexpr std::int64_t PictureHeadBytes = 4096;

std::string Lower(std::string aText) {
    std::transform(aText.begin(), aText.end(), aText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return aText;
}

// A text item's values, which version 2 separates by NULs.
void ReadTextItem(const TRegion& aValue, const std::string& aKey, TTagGather& aGather) {
    for (const std::string& value :
         TextValues(aValue.Read(0, TextBytesRead), TTextEncoding::Utf8)) {
        if (aKey == "title") {
            aGather.Title(value);
        } else if (aKey == "artist") {
            aGather.Artist(value);
        } else if (aKey == "album artist" || aKey == "albumartist") {
            aGather.AlbumArtist(value);
        } else {
            aGather.Album(value);
        }
    }
}

// A binary cover item: a file name, a NUL, then the image.
void ReadCoverItem(const TRegion& aValue, bool aFront, TTagGather& aGather) {
    if (aValue.Size() > CoverBytesLimit + PictureHeadBytes || !aGather.WantsPicture(aFront)) {
        return;
    }
    TBytes bytes = aValue.Read(0, aValue.Size());
    const auto nul = std::find(bytes.begin(), bytes.end(), 0);
    if (nul == bytes.end()) {
        return;
    }
    bytes.erase(bytes.begin(), nul + 1);
    aGather.Picture(std::move(bytes), "", aFront);
}

void ReadItems(const TRegion& aItems, std::uint32_t aCount, TTagGather& aGather) {
    std::int64_t at = 0;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(aCount, EntriesWalked); ++i) {
        const TBytes head = aItems.Read(at, 8 + KeyBytes);
        const auto nul = head.size() > 8 ? std::find(head.begin() + 8, head.end(), 0) : head.end();
        if (nul == head.end()) {
            return;
        }
        const std::int64_t size = LE32(head.data());
        const std::uint32_t type = LE32(head.data() + 4) >> 1 & 3;
        const std::string key = Lower(std::string(head.begin() + 8, nul));
        const std::int64_t valueAt = at + (nul - head.begin()) + 1;
        if (size > aItems.Size() - valueAt) {
            return;
        }
        const TRegion value = aItems.Part(valueAt, size);
        if (type == 0 && (key == "title" || key == "artist" || key == "album" ||
                          key == "album artist" || key == "albumartist")) {
            ReadTextItem(value, key, aGather);
        } else if (type == 1 && key.rfind("cover art (", 0) == 0) {
            ReadCoverItem(value, key == "cover art (front)", aGather);
        }
        at = valueAt + size;
    }
}

} // namespace

void ReadApe(const TRegion& aRegion, TTagGather& aGather) {
    // The tag ends the file, or lies before an ID3v1 tag.
    for (const std::int64_t end : {aRegion.Size(), aRegion.Size() - 128}) {
        const TBytes footer = aRegion.Read(end - FooterBytes, FooterBytes);
        if (footer.size() != FooterBytes || !HasAt(footer, 0, "APETAGEX", 8)) {
            continue;
        }
        const std::int64_t size = LE32(footer.data() + 12); // the items and the footer
        if (size >= FooterBytes && size <= end) {
            ReadItems(aRegion.Part(end - size, size - FooterBytes), LE32(footer.data() + 16),
                      aGather);
        }
        return;
    }
}

} // namespace pellmar::tags
