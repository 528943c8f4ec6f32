// The tags of chunked files: a wave file's ID3, INFO list and bext chunks, and an AIFF file's ID3,
// NAME and AUTH chunks; the chunks are walked by their headers and only these are read.
#include "tags_readers.h"

#include "tags_text.h"

#include <cstdint>
#include <cstring>

namespace pellmar::tags {
namespace {

// A 64-bit wave file's data chunk gives this size and leaves the true one to its ds64 chunk.
constexpr std::uint32_t SizeInDs64 = 0xFFFFFFFF;

struct TChunk {
    char Id[5] = {};
    std::int64_t Size = 0;
};

bool ChunkAt(const TRegion& aRegion, std::int64_t aAt, bool aBigEndian, TChunk& aChunk) {
    std::uint8_t h[8] = {};
    if (!aRegion.ReadExactly(aAt, 8, h)) {
        return false;
    }
    std::memcpy(aChunk.Id, h, 4);
    aChunk.Size = aBigEndian ? BE32(h + 4) : LE32(h + 4);
    return true;
}

// A text chunk's text, whose encoding these formats never declare.
std::string ChunkText(const TRegion& aChunk) {
    return TextFrom(aChunk.Read(0, TextBytesRead), TTextEncoding::Undeclared);
}

// An INFO list's entries: INAM is the title, IART the artist, IPRD the product (the album).
void ReadInfo(const TRegion& aList, bool aBigEndian, TTagGather& aGather) {
    TChunk entry;
    std::int64_t at = 0;
    for (int i = 0; i < EntriesWalked && ChunkAt(aList, at, aBigEndian, entry); ++i) {
        const TRegion text = aList.Part(at + 8, entry.Size);
        if (std::strcmp(entry.Id, "INAM") == 0) {
            aGather.Title(ChunkText(text));
        } else if (std::strcmp(entry.Id, "IART") == 0) {
            aGather.Artist(ChunkText(text));
        } else if (std::strcmp(entry.Id, "IPRD") == 0) {
            aGather.Album(ChunkText(text));
        }
        at += 8 + entry.Size + (entry.Size & 1);
    }
}

// A broadcast wave's bext chunk names no title or artist as such. Its Description (the first
// 256 bytes) is the free text that broadcast tools fill with what the item is, and is the title
// here; its Originator (the next 32) is, by the chunk's definition, the producer of the sound,
// the nearest it has to an artist. Both are taken only where the ID3 and INFO chunks, which
// taggers write, name none: recorders also put their own make in the Originator.
void ReadBext(const TRegion& aChunk, TTagGather& aGather) {
    aGather.Title(TextFrom(aChunk.Read(0, 256), TTextEncoding::Undeclared));
    aGather.Artist(TextFrom(aChunk.Read(256, 32), TTextEncoding::Undeclared));
}

// The size of a 64-bit file's data chunk, from its ds64 chunk.
std::int64_t Ds64DataSize(const TRegion& aChunk) {
    std::uint8_t d[16] = {};
    if (!aChunk.ReadExactly(0, 16, d) || LE64(d + 8) > std::uint64_t{INT64_MAX}) {
        return -1;
    }
    return static_cast<std::int64_t>(LE64(d + 8));
}

} // namespace

TSoundTags ReadRiffTags(const TRegion& aRegion) {
    std::uint8_t h[12] = {};
    if (!aRegion.ReadExactly(0, 12, h) || std::memcmp(h + 8, "WAVE", 4) != 0) {
        return {};
    }
    const bool bigEndian = std::memcmp(h, "RIFX", 4) == 0;
    TTagGather id3, info, bext;
    std::int64_t at = 12, dataSize = -1;
    TChunk chunk;
    for (int i = 0; i < EntriesWalked && ChunkAt(aRegion, at, bigEndian, chunk); ++i) {
        if (std::strcmp(chunk.Id, "data") == 0 && chunk.Size == SizeInDs64 && dataSize >= 0) {
            chunk.Size = dataSize;
        }
        const TRegion body = aRegion.Part(at + 8, chunk.Size);
        if (std::strcmp(chunk.Id, "ds64") == 0) {
            dataSize = Ds64DataSize(body);
        } else if (std::strcmp(chunk.Id, "LIST") == 0 && HasAt(body.Read(0, 4), 0, "INFO", 4)) {
            ReadInfo(body.Part(4), bigEndian, info);
        } else if (std::strcmp(chunk.Id, "id3 ") == 0 || std::strcmp(chunk.Id, "ID3 ") == 0) {
            ReadId3v2(body, id3);
        } else if (std::strcmp(chunk.Id, "bext") == 0) {
            ReadBext(body, bext);
        }
        if (chunk.Size > aRegion.Size() - at - 8) {
            break;
        }
        at += 8 + chunk.Size + (chunk.Size & 1);
    }
    TSoundTags tags = id3.Take();
    Merge(tags, info.Take());
    Merge(tags, bext.Take());
    return tags;
}

TSoundTags ReadAiffTags(const TRegion& aRegion) {
    std::uint8_t h[12] = {};
    if (!aRegion.ReadExactly(0, 12, h) || std::memcmp(h, "FORM", 4) != 0) {
        return {};
    }
    TTagGather id3, texts;
    std::int64_t at = 12;
    TChunk chunk;
    for (int i = 0; i < EntriesWalked && ChunkAt(aRegion, at, true, chunk); ++i) {
        const TRegion body = aRegion.Part(at + 8, chunk.Size);
        if (std::strcmp(chunk.Id, "NAME") == 0) {
            texts.Title(ChunkText(body));
        } else if (std::strcmp(chunk.Id, "AUTH") == 0) {
            texts.Artist(ChunkText(body));
        } else if (std::strcmp(chunk.Id, "ID3 ") == 0 || std::strcmp(chunk.Id, "id3 ") == 0) {
            ReadId3v2(body, id3);
        }
        at += 8 + chunk.Size + (chunk.Size & 1);
    }
    TSoundTags tags = id3.Take();
    Merge(tags, texts.Take());
    return tags;
}

} // namespace pellmar::tags
