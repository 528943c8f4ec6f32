// The wave file reader: one walk over the chunks of a RIFF/WAVE stream, read under the fixed rules
// of the plain reader or under the rules of the format for a whole description.
#include "wave_reader.h"

#include "toolkit/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace openal {
namespace {

constexpr std::int64_t HeaderSize = 36;
constexpr std::int64_t ChunkHeaderSize = 8;
constexpr int FormatSizeOffset = 16;
constexpr int ChannelsOffset = 22;
constexpr int RateOffset = 24;
constexpr int BitsOffset = 34;
// The first chunk begins after "RIFF", the RIFF size and "WAVE"; its data after its id and size.
constexpr std::int64_t FirstChunkOffset = 12;
constexpr std::int64_t FormatDataOffset = 20;
// Plain PCM's format fields; what an encoding adds follows them.
constexpr std::int64_t BaseFormatSize = 16;
// Enough for every extension that is read (extensible: 22 bytes; MS ADPCM: 4 and 4 per coefficient
// pair); a longer format chunk is read this far and skipped beyond.
constexpr std::int64_t MaxFormatBytes = 1024;
// A "ds64" chunk's RIFF size, data size and sample count, 64 bits each.
constexpr std::int64_t Ds64Size = 24;
// A data chunk of a 64-bit file gives this size and leaves the true one to the "ds64" chunk.
constexpr std::uint32_t SizeInDs64 = 0xFFFFFFFF;
// The largest block that an upload's signed 32-bit size can describe.
constexpr std::int64_t MaxBlockSize = std::numeric_limits<ALsizei>::max();

// The format tag family of an extensible sub-format: a tag in the first two bytes, then these.
constexpr std::uint8_t StandardGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// B-format ambisonics: 1 (PCM) or 3 (IEEE float) in the first four bytes, then these.
constexpr std::uint8_t AmbisonicGuidTail[12] = {0x21, 0x07, 0xD3, 0x11, 0x86, 0x44,
                                                0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};

std::uint16_t ReadLE16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t ReadLE32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint64_t ReadLE64(const std::uint8_t* bytes) {
    return ReadLE32(bytes) | static_cast<std::uint64_t>(ReadLE32(bytes + 4)) << 32;
}

bool IsId(const std::uint8_t* bytes, const char (&id)[5]) {
    return std::memcmp(bytes, id, 4) == 0;
}

struct Layout {
    ALenum format;
    int frameBytes;
};

// The plain reader's layouts: channels and bits, whatever the format tag says.
std::optional<Layout> SelectLayout(unsigned channels, unsigned bits) {
    if (channels == 1 && bits == 8) {
        return Layout{AL_FORMAT_MONO8, 1};
    }
    if (channels == 1 && bits == 16) {
        return Layout{AL_FORMAT_MONO16, 2};
    }
    if (channels == 2 && bits == 8) {
        return Layout{AL_FORMAT_STEREO8, 2};
    }
    if (channels == 2 && bits == 16) {
        return Layout{AL_FORMAT_STEREO16, 4};
    }
    return std::nullopt;
}

enum class Rules {
    // The plain reader's: the chunk at offset 12 is the format chunk whatever its id, its fields
    // are taken from the fixed header, and the next chunk begins right where one ends.
    Fixed,
    // The format's own: chunks found by id, an odd chunk's pad byte skipped, "ds64" read.
    Riff,
};

struct Walk {
    std::uint8_t header[HeaderSize] = {};
    std::int64_t headerBytes = 0;
    bool wholeHeader = false;
    // Riff rules: the first "fmt " chunk's bytes, as far as MaxFormatBytes.
    std::uint8_t format[MaxFormatBytes] = {};
    std::int64_t formatBytes = -1; // -1: no format chunk
    // The last data chunk: where its bytes begin, and how many of them the stream holds; read
    // into a block, as far as an upload's size allows, where the walk is asked to.
    bool found = false;
    std::int64_t dataOffset = 0;
    std::int64_t dataBytes = 0;
    TWaveBlock block;
    std::int64_t blockSize = 0;
};

// Notes the data chunk of size bytes at the stream's position, and reads them (at most) into a
// fresh block where readBlock asks for it.
void FoundData(toolkit::TStream& stream, std::int64_t size, std::int64_t streamSize, bool readBlock,
               Walk& walk) {
    walk.found = true;
    walk.dataOffset = stream.Position();
    walk.dataBytes = std::min(std::max<std::int64_t>(streamSize - walk.dataOffset, 0), size);
    if (!readBlock) {
        return;
    }
    // Only the last data chunk is handed over; an earlier block goes before the next.
    walk.block.reset();
    // A declared size beyond the end of the stream gets only the bytes that are there.
    const std::int64_t wanted =
        std::min({std::max<std::int64_t>(streamSize - stream.Position(), 0), size, MaxBlockSize});
    if (wanted > 0) {
        walk.block.reset(std::malloc(static_cast<std::size_t>(wanted)));
        if (!walk.block) {
            throw std::bad_alloc();
        }
    }
    walk.blockSize = wanted > 0 ? stream.Read(walk.block.get(), wanted) : 0;
}

// Where the chunk that begins at chunkStart with size bytes is followed by the next. Under the
// format's rules an odd chunk is padded to an even size; some writers leave the pad byte out, and
// a chunk id never begins with a zero byte, so only a zero there is taken for the pad.
std::int64_t NextChunk(toolkit::TStream& stream, Rules rules, std::int64_t chunkStart,
                       std::int64_t size) {
    std::int64_t next = chunkStart + size;
    if (rules == Rules::Riff && size % 2 != 0) {
        stream.SetPosition(next);
        std::uint8_t pad = 0xFF;
        if (stream.Read(&pad, 1) == 1 && pad == 0) {
            ++next;
        }
    }
    return next;
}

// The one walk over a stream's chunks, to its end. Every pass moves at least 8 bytes forward, so
// the walk ends. The fixed rules read the data into a block; the format's own only find it.
Walk WalkChunks(toolkit::TStream& stream, Rules rules) {
    Walk walk;
    // Offsets count from where the file begins, which need not be the start of the stream.
    const std::int64_t start = stream.Position();
    // Fields that a short stream does not reach count as zero.
    walk.headerBytes = stream.Read(walk.header, HeaderSize);
    walk.wholeHeader = walk.headerBytes == HeaderSize;
    if (!walk.wholeHeader) {
        return walk;
    }
    const std::int64_t streamSize = stream.Size();

    // The chunk at offset 12, whose id, size and first 16 bytes the header holds. Sizes are
    // unsigned, so a huge one moves forward past the end; a format chunk shorter than 16 bytes
    // steps back into the header, where its own size says it ends.
    const std::uint8_t* first = walk.header + FirstChunkOffset;
    const std::uint32_t firstSize = ReadLE32(walk.header + FormatSizeOffset);
    if (rules == Rules::Fixed) {
        stream.SetPosition(start + FormatDataOffset + firstSize);
    } else if (IsId(first, "fmt ")) {
        const std::int64_t kept = std::min<std::int64_t>(firstSize, MaxFormatBytes);
        const std::int64_t inHeader = std::min(kept, HeaderSize - FormatDataOffset);
        std::memcpy(walk.format, walk.header + FormatDataOffset, inHeader);
        walk.formatBytes =
            inHeader + (kept > inHeader ? stream.Read(walk.format + inHeader, kept - inHeader) : 0);
        stream.SetPosition(NextChunk(stream, rules, start + FormatDataOffset, firstSize));
    } else {
        stream.SetPosition(start + FirstChunkOffset);
    }

    std::optional<std::uint64_t> ds64DataSize;
    do {
        std::uint8_t chunk[ChunkHeaderSize];
        if (stream.Read(chunk, ChunkHeaderSize) < ChunkHeaderSize) {
            break; // the stream ends inside a chunk's id or size
        }
        std::int64_t size = ReadLE32(chunk + 4);
        const std::int64_t chunkStart = stream.Position();
        if (IsId(chunk, "data")) {
            if (rules == Rules::Riff && size == SizeInDs64 && ds64DataSize) {
                // Far beyond any stream, and still far from overflowing a position.
                size =
                    static_cast<std::int64_t>(std::min<std::uint64_t>(*ds64DataSize, 1ULL << 62));
            }
            FoundData(stream, size, streamSize, rules == Rules::Fixed, walk);
        } else if (rules == Rules::Riff && IsId(chunk, "fmt ") && walk.formatBytes < 0) {
            walk.formatBytes = stream.Read(walk.format, std::min(size, MaxFormatBytes));
        } else if (rules == Rules::Riff && IsId(chunk, "ds64") && size >= Ds64Size) {
            std::uint8_t sizes[Ds64Size];
            if (stream.Read(sizes, Ds64Size) == Ds64Size) {
                ds64DataSize = ReadLE64(sizes + 8);
            }
        }
        stream.SetPosition(NextChunk(stream, rules, chunkStart, size));
    } while (stream.Position() < streamSize);
    return walk;
}

TWaveContainer ContainerOf(const Walk& walk) {
    const std::uint8_t* h = walk.header;
    const auto agrees = [&](const char* expected, int offset) {
        for (int i = 0; i < 4 && offset + i < walk.headerBytes; ++i) {
            if (h[offset + i] != static_cast<std::uint8_t>(expected[i])) {
                return false;
            }
        }
        return true;
    };
    const bool riff = agrees("RIFF", 0) || agrees("RF64", 0) || agrees("BW64", 0);
    const bool rifx = agrees("RIFX", 0);
    if ((!riff && !rifx) || !agrees("WAVE", 8)) {
        return TWaveContainer::Other;
    }
    if (walk.headerBytes < FirstChunkOffset) {
        return TWaveContainer::Short;
    }
    return riff ? TWaveContainer::Riff : TWaveContainer::Rifx;
}

TWaveFormat ParseFormat(const std::uint8_t* bytes, std::int64_t size) {
    TWaveFormat format;
    format.FormatTag = ReadLE16(bytes);
    format.Channels = ReadLE16(bytes + 2);
    format.SampleRate = ReadLE32(bytes + 4);
    format.BlockAlign = ReadLE16(bytes + 12);
    format.BitsPerSample = ReadLE16(bytes + 14);
    // The extension: its own size, then its bytes, as far as the chunk holds them.
    const std::uint8_t* extension = bytes + BaseFormatSize + 2;
    const std::int64_t extensionSize =
        size >= BaseFormatSize + 2
            ? std::min<std::int64_t>(ReadLE16(bytes + BaseFormatSize), size - BaseFormatSize - 2)
            : 0;
    switch (format.FormatTag) {
    case WaveFormatExtensible:
        if (extensionSize >= 22) {
            // The first field is the valid bits of a sample, or the samples of a block where a
            // sample has no bits of its own.
            (format.BitsPerSample == 0 ? format.SamplesPerBlock : format.ValidBitsPerSample) =
                ReadLE16(extension);
            format.ChannelMask = ReadLE32(extension + 2);
            std::memcpy(format.SubFormatGuid.data(), extension + 6, 16);
            const std::uint8_t* guid = format.SubFormatGuid.data();
            const std::uint32_t leading = ReadLE32(guid);
            if (std::memcmp(guid + 2, StandardGuidTail, sizeof StandardGuidTail) == 0) {
                format.SubFormat = TWaveSubFormat::Standard;
                format.FormatTag = ReadLE16(guid);
            } else if (std::memcmp(guid + 4, AmbisonicGuidTail, sizeof AmbisonicGuidTail) == 0 &&
                       (leading == WaveFormatPcm || leading == WaveFormatIeeeFloat)) {
                format.SubFormat = TWaveSubFormat::Ambisonic;
                format.FormatTag = static_cast<std::uint16_t>(leading);
            } else {
                format.SubFormat = TWaveSubFormat::Unknown;
            }
        } else {
            format.SubFormat = TWaveSubFormat::Missing;
        }
        break;
    case WaveFormatImaAdpcm:
        if (extensionSize >= 2) {
            format.SamplesPerBlock = ReadLE16(extension);
        }
        break;
    case WaveFormatMsAdpcm:
        if (extensionSize >= 4) {
            format.SamplesPerBlock = ReadLE16(extension);
            const std::int64_t count =
                std::min<std::int64_t>(ReadLE16(extension + 2), (extensionSize - 4) / 4);
            // Reserved at once: no more room than the pairs that the chunk holds.
            format.Coefficients.reserve(static_cast<std::size_t>(count));
            for (std::int64_t i = 0; i < count; ++i) {
                const std::uint8_t* pair = extension + 4 + 4 * i;
                format.Coefficients.push_back({static_cast<std::int16_t>(ReadLE16(pair)),
                                               static_cast<std::int16_t>(ReadLE16(pair + 2))});
            }
        }
        break;
    default:
        break;
    }
    return format;
}

} // namespace

bool ReadWaveStream(toolkit::TStream& aStream, ALenum& aFormat, ALvoid*& aData, ALsizei& aSize,
                    ALsizei& aFrequency, ALint& /*aLoop*/) {
    Walk walk = WalkChunks(aStream, Rules::Fixed);
    aFrequency = static_cast<ALsizei>(ReadLE32(walk.header + RateOffset));
    const auto layout =
        SelectLayout(ReadLE16(walk.header + ChannelsOffset), ReadLE16(walk.header + BitsOffset));
    if (layout) {
        aFormat = layout->format;
    }
    if (!walk.found) {
        return false;
    }
    // The library refuses a block that ends inside a frame; a cut-short or odd-sized chunk still
    // plays what it holds.
    if (layout) {
        walk.blockSize -= walk.blockSize % layout->frameBytes;
    }
    aSize = static_cast<ALsizei>(walk.blockSize);
    aData = walk.blockSize > 0 ? walk.block.release() : nullptr;
    return true;
}

void ReadWaveFile(const std::string& aFilename, ALenum& aFormat, ALvoid*& aData, ALsizei& aSize,
                  ALsizei& aFrequency, ALint& aLoop) {
    toolkit::TFileStream stream(aFilename);
    ReadWaveStream(stream, aFormat, aData, aSize, aFrequency, aLoop);
}

void ReleaseWaveData(ALenum /*aFormat*/, ALvoid* aData, ALsizei /*aSize*/, ALsizei /*aFrequency*/) {
    std::free(aData);
}

std::uint32_t WaveFrameBytes(const TWaveFormat& aFormat) {
    const std::uint32_t channels = aFormat.Channels;
    switch (aFormat.FormatTag) {
    case WaveFormatPcm:
    case WaveFormatIeeeFloat:
    case WaveFormatALaw:
    case WaveFormatMuLaw: {
        const std::uint32_t bits = aFormat.BitsPerSample;
        std::uint32_t container = (bits + 7) / 8;
        // Samples narrower than whole bytes lie in a container that the block alignment tells:
        // 12 bits in 2 bytes, 20 in 3 or 4. Whole-byte samples need no alignment: some writers
        // get it wrong.
        if (bits % 8 != 0 && channels > 0 && aFormat.BlockAlign % channels == 0) {
            const std::uint32_t stated = aFormat.BlockAlign / channels;
            if (stated > container && stated <= 4) {
                container = stated;
            }
        }
        return channels * container;
    }
    default:
        // Block-coded encodings, and those of other tags, come in blocks of the alignment.
        return aFormat.BlockAlign;
    }
}

TWaveDescription DescribeWaveStream(toolkit::TStream& aStream) {
    Walk walk = WalkChunks(aStream, Rules::Riff);
    TWaveDescription description;
    description.Container = ContainerOf(walk);
    if (walk.formatBytes >= BaseFormatSize) {
        description.HasFormat = true;
        description.Format = ParseFormat(walk.format, walk.formatBytes);
        description.FormatChunk.assign(walk.format, walk.format + walk.formatBytes);
    }
    if (walk.found) {
        description.HasData = true;
        description.DataOffset = walk.dataOffset;
        description.DataBytes = walk.dataBytes;
        description.DataChunkBytes = walk.dataBytes;
        if (const std::uint32_t unit = WaveFrameBytes(description.Format); unit > 0) {
            description.DataBytes -= description.DataBytes % unit;
        }
    }
    return description;
}

TWaveDescription DescribeWaveFile(const std::string& aFilename) {
    toolkit::TFileStream stream(aFilename);
    return DescribeWaveStream(stream);
}

} // namespace openal
