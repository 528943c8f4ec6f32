// ID3v2 (2.2, 2.3, 2.4) frame by frame, reading only the frames it keeps, and ID3v1.
#include "tags_readers.h"

#include "tags_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace pellmar::tags {
namespace {

// The most of a tag that is read to undo its unsynchronisation, which in 2.2 and 2.3 covers the
// frames' headers too, so that the tag cannot be walked without reading it.
constexpr std::int64_t UnsyncedTagBytes = CoverBytesLimit + (1 << 20);
// Room for a picture frame's MIME type and description before its image.
constexpr std::int64_t PictureHeadBytes = 64 * 1024;

enum class TField { None, Title, Artist, AlbumArtist, Album, Picture };

TField FieldOf(std::string_view aId) {
    if (aId == "TIT2" || aId == "TT2") {
        return TField::Title;
    }
    if (aId == "TPE1" || aId == "TP1") {
        return TField::Artist;
    }
    if (aId == "TPE2" || aId == "TP2") {
        return TField::AlbumArtist;
    }
    if (aId == "TALB" || aId == "TAL") {
        return TField::Album;
    }
    if (aId == "APIC" || aId == "PIC") {
        return TField::Picture;
    }
    return TField::None;
}

// The byte after every 0xFF that unsynchronisation inserted (a zero) taken out.
void DeUnsync(TBytes& aBytes) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < aBytes.size(); ++i) {
        aBytes[out++] = aBytes[i];
        if (aBytes[i] == 0xFF && i + 1 < aBytes.size() && aBytes[i + 1] == 0x00) {
            ++i;
        }
    }
    aBytes.resize(out);
}

bool EncodingOf(std::uint8_t aByte, TTextEncoding& aEncoding) {
    constexpr TTextEncoding Encodings[] = {TTextEncoding::Latin1, TTextEncoding::Utf16,
                                           TTextEncoding::Utf16BE, TTextEncoding::Utf8};
    if (aByte >= std::size(Encodings)) {
        return false;
    }
    aEncoding = Encodings[aByte];
    return true;
}

// A text frame: its encoding, then values that 2.4 separates by NULs.
void ReadText(std::span<const std::uint8_t> aBody, TField aField, TTagGather& aGather) {
    TTextEncoding encoding{};
    if (aBody.empty() || !EncodingOf(aBody[0], encoding)) {
        return;
    }
    for (const std::string& value : TextValues(aBody.subspan(1), encoding)) {
        switch (aField) {
        case TField::Title:
            aGather.Title(value);
            break;
        case TField::Artist:
            aGather.Artist(value);
            break;
        case TField::AlbumArtist:
            aGather.AlbumArtist(value);
            break;
        default:
            aGather.Album(value);
        }
    }
}

// A picture frame: encoding, MIME type (2.2: a three-letter format), picture type, description,
// then the image.
void ReadPicture(TBytes aBody, bool aVersion2, TTagGather& aGather) {
    TTextEncoding encoding{};
    if (aBody.size() < 6 || !EncodingOf(aBody[0], encoding)) {
        return;
    }
    std::size_t at = 1;
    std::string declared;
    if (aVersion2) {
        const std::string format(aBody.begin() + 1, aBody.begin() + 4);
        declared = format == "JPG" ? "image/jpeg" : format == "PNG" ? "image/png" : "";
        at = 4;
    } else {
        const auto nul = std::find(aBody.begin() + 1, aBody.end(), 0);
        declared.assign(aBody.begin() + 1, nul);
        at = static_cast<std::size_t>(nul - aBody.begin()) + 1;
    }
    if (declared == "-->" || at >= aBody.size()) {
        return; // a link to a picture elsewhere
    }
    const bool front = aBody[at++] == 3;
    const std::size_t unit =
        encoding == TTextEncoding::Utf16 || encoding == TTextEncoding::Utf16BE ? 2 : 1;
    while (at + unit <= aBody.size() && !(aBody[at] == 0 && (unit == 1 || aBody[at + 1] == 0))) {
        at += unit;
    }
    if (at + unit > aBody.size()) {
        return;
    }
    aBody.erase(aBody.begin(), aBody.begin() + static_cast<std::ptrdiff_t>(at + unit));
    aGather.Picture(std::move(aBody), declared, front);
}

// The frames of a tag whose unsynchronisation was undone, held in memory.
struct TUndone final : TByteSource {
    std::int64_t Length() override { return static_cast<std::int64_t>(Bytes.size()); }
    std::int64_t ReadAt(void* aBuffer, std::int64_t aCount) override {
        const std::int64_t count = std::clamp<std::int64_t>(Length() - Position, 0, aCount);
        if (count > 0) {
            std::copy_n(Bytes.data() + Position, count, static_cast<std::uint8_t*>(aBuffer));
        }
        return count;
    }

    TBytes Bytes;
};

struct TFrame {
    std::string Id;
    std::int64_t Size = 0;
    std::uint16_t Flags = 0;
    int HeaderBytes = 0;
};

// A frame's header at aAt; false at padding, at the end, or at bytes that are not a frame.
bool FrameAt(const TRegion& aFrames, std::int64_t aAt, int aVersion, TFrame& aFrame) {
    aFrame.HeaderBytes = aVersion == 2 ? 6 : 10;
    std::uint8_t h[10] = {};
    if (!aFrames.ReadExactly(aAt, aFrame.HeaderBytes, h)) {
        return false;
    }
    const int idBytes = aVersion == 2 ? 3 : 4;
    aFrame.Id.assign(reinterpret_cast<const char*>(h), static_cast<std::size_t>(idBytes));
    if (!std::all_of(aFrame.Id.begin(), aFrame.Id.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
        return false;
    }
    if (aVersion == 2) {
        aFrame.Size = BE24(h + 3);
    } else {
        // Some writers of 2.4 put plain sizes, as 2.3 has them: a byte with its top bit set is no
        // syncsafe size.
        const bool syncsafe = aVersion == 4 && ((h[4] | h[5] | h[6] | h[7]) & 0x80) == 0;
        aFrame.Size = syncsafe ? Syncsafe32(h + 4) : BE32(h + 4);
        aFrame.Flags = BE16(h + 8);
    }
    return aFrame.Size <= aFrames.Size() - aAt - aFrame.HeaderBytes;
}

// The frame's content that is kept, its flags' extra bytes passed over; nothing for a
// compressed or encrypted frame.
void ReadFrame(const TRegion& aFrames, std::int64_t aAt, const TFrame& aFrame, TField aField,
               int aVersion, bool aUnsynced, TTagGather& aGather) {
    std::int64_t skip = 0;
    bool unsynced = aUnsynced;
    if (aVersion == 3) {
        if ((aFrame.Flags & 0xC0) != 0) {
            return;
        }
        skip = (aFrame.Flags & 0x20) != 0 ? 1 : 0;
    } else if (aVersion == 4) {
        if ((aFrame.Flags & 0x0C) != 0) {
            return;
        }
        skip = ((aFrame.Flags & 0x40) != 0 ? 1 : 0) + ((aFrame.Flags & 0x01) != 0 ? 4 : 0);
        unsynced = unsynced || (aFrame.Flags & 0x02) != 0;
    }
    if (aFrame.Size < skip) {
        return; // a frame too short for what its flags say it holds
    }
    const TRegion body = aFrames.Part(aAt + aFrame.HeaderBytes + skip, aFrame.Size - skip);
    const bool picture = aField == TField::Picture;
    const std::int64_t limit = picture ? CoverBytesLimit + PictureHeadBytes : TextBytesRead;
    if (picture && (body.Size() > (unsynced ? 2 : 1) * limit || !aGather.WantsPicture(true))) {
        return;
    }
    TBytes bytes = body.Read(0, (unsynced ? 2 : 1) * limit);
    if (unsynced) {
        DeUnsync(bytes);
    }
    if (picture) {
        ReadPicture(std::move(bytes), aVersion == 2, aGather);
    } else {
        ReadText(bytes, aField, aGather);
    }
}

void ReadFrames(const TRegion& aFrames, int aVersion, bool aUnsynced, TTagGather& aGather) {
    std::int64_t at = 0;
    TFrame frame;
    for (int i = 0; i < EntriesWalked && FrameAt(aFrames, at, aVersion, frame); ++i) {
        if (const TField field = FieldOf(frame.Id); field != TField::None) {
            ReadFrame(aFrames, at, frame, field, aVersion, aUnsynced, aGather);
        }
        at += frame.HeaderBytes + frame.Size;
    }
}

} // namespace

std::int64_t Id3v2Size(const TRegion& aRegion) {
    std::uint8_t h[10] = {};
    if (!aRegion.ReadExactly(0, 10, h) || std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4 ||
        ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
        return 0;
    }
    return 10 + std::int64_t{Syncsafe32(h + 6)} + (h[3] == 4 && (h[5] & 0x10) != 0 ? 10 : 0);
}

void ReadId3v2(const TRegion& aRegion, TTagGather& aGather) {
    std::uint8_t h[10] = {};
    if (Id3v2Size(aRegion) == 0 || !aRegion.ReadExactly(0, 10, h)) {
        return;
    }
    const int version = h[3];
    const std::uint8_t flags = h[5];
    TRegion body = aRegion.Part(10, Syncsafe32(h + 6));
    if (version == 2 && (flags & 0x40) != 0) {
        return; // 2.2's compression, which no scheme was ever given for
    }
    // In 2.2 and 2.3 the unsynchronisation covers the whole tag; in 2.4 each frame, as its flag
    // says (the tag's flag says that every frame's is set).
    TUndone undone;
    if (version < 4 && (flags & 0x80) != 0) {
        undone.Bytes = body.Read(0, UnsyncedTagBytes);
        DeUnsync(undone.Bytes);
        body = TRegion::Whole(undone);
    }
    if (version > 2 && (flags & 0x40) != 0) {
        std::uint8_t e[4] = {};
        if (!body.ReadExactly(0, 4, e)) {
            return;
        }
        body = body.Part(version == 3 ? 4 + std::int64_t{BE32(e)} : Syncsafe32(e));
    }
    ReadFrames(body, version, version == 4 && (flags & 0x80) != 0, aGather);
}

void ReadId3v1(const TRegion& aRegion, TTagGather& aGather) {
    const TBytes tag = aRegion.Read(aRegion.Size() - 128, 128);
    if (tag.size() != 128 || !HasAt(tag, 0, "TAG", 3)) {
        return;
    }
    // Latin-1 by its definition, but writers (the ffmpeg program among them) put UTF-8 there.
    const std::span<const std::uint8_t> bytes(tag);
    aGather.Title(TextFrom(bytes.subspan(3, 30), TTextEncoding::Undeclared));
    aGather.Artist(TextFrom(bytes.subspan(33, 30), TTextEncoding::Undeclared));
    aGather.Album(TextFrom(bytes.subspan(63, 30), TTextEncoding::Undeclared));
}

} // namespace pellmar::tags
