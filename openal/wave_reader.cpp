// The wave file reader: a fixed 36-byte header, then a walk over the chunks to the end of the
// stream.
#include "wave_reader.h"

#include "toolkit/stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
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
// The format chunk's own data begins here; its size field counts from this offset.
constexpr std::int64_t FormatDataOffset = 20;
// The largest block that an upload's signed 32-bit size can describe.
constexpr std::int64_t MaxBlockSize = std::numeric_limits<ALsizei>::max();

std::uint16_t ReadLE16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t ReadLE32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

struct Layout {
    ALenum format;
    int frameBytes;
};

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

struct FreeBlock {
    void operator()(void* block) const noexcept { std::free(block); }
};
using Block = std::unique_ptr<void, FreeBlock>;

} // namespace

bool ReadWaveStream(toolkit::TStream& aStream, ALenum& aFormat, ALvoid*& aData, ALsizei& aSize,
                    ALsizei& aFrequency, ALint& /*aLoop*/) {
    // Offsets count from where the file begins, which need not be the start of the stream.
    const std::int64_t start = aStream.Position();
    // Fields that a short stream does not reach count as zero.
    std::uint8_t header[HeaderSize] = {};
    const bool wholeHeader = aStream.Read(header, HeaderSize) == HeaderSize;

    aFrequency = static_cast<ALsizei>(ReadLE32(header + RateOffset));
    const auto layout =
        SelectLayout(ReadLE16(header + ChannelsOffset), ReadLE16(header + BitsOffset));
    if (layout) {
        aFormat = layout->format;
    }
    if (!wholeHeader) {
        return false;
    }

    const std::int64_t streamSize = aStream.Size();
    // Sizes are unsigned, so a huge one moves forward past the end; a format chunk shorter than 16
    // bytes steps back into the header, where its own size says it ends.
    aStream.SetPosition(start + FormatDataOffset + ReadLE32(header + FormatSizeOffset));

    bool found = false;
    Block block;
    std::int64_t blockSize = 0;
    // Every pass moves at least 8 bytes forward, so the walk ends.
    do {
        std::uint8_t chunk[ChunkHeaderSize];
        if (aStream.Read(chunk, ChunkHeaderSize) < ChunkHeaderSize) {
            break; // the stream ends inside a chunk's id or size
        }
        const std::uint32_t chunkSize = ReadLE32(chunk + 4);
        const std::int64_t chunkStart = aStream.Position();
        if (std::memcmp(chunk, "data", 4) == 0) {
            // Only the last data chunk is handed over; an earlier block goes before the next.
            block.reset();
            // A declared size beyond the end of the stream gets only the bytes that are there.
            const std::int64_t wanted =
                std::min({std::max<std::int64_t>(streamSize - chunkStart, 0),
                          std::int64_t{chunkSize}, MaxBlockSize});
            if (wanted > 0) {
                block.reset(std::malloc(static_cast<std::size_t>(wanted)));
                if (!block) {
                    throw std::bad_alloc();
                }
            }
            blockSize = wanted > 0 ? aStream.Read(block.get(), wanted) : 0;
            // The library refuses a block that ends inside a frame; a cut-short or odd-sized
            // chunk still plays what it holds.
            if (layout) {
                blockSize -= blockSize % layout->frameBytes;
            }
            if (blockSize == 0) {
                block.reset();
            }
            found = true;
        }
        aStream.SetPosition(chunkStart + chunkSize);
    } while (aStream.Position() < streamSize);

    if (found) {
        aData = block.release();
        aSize = static_cast<ALsizei>(blockSize);
    }
    return found;
}

void ReadWaveFile(const std::string& aFilename, ALenum& aFormat, ALvoid*& aData, ALsizei& aSize,
                  ALsizei& aFrequency, ALint& aLoop) {
    toolkit::TFileStream stream(aFilename);
    ReadWaveStream(stream, aFormat, aData, aSize, aFrequency, aLoop);
}

void ReleaseWaveData(ALenum /*aFormat*/, ALvoid* aData, ALsizei /*aSize*/, ALsizei /*aFrequency*/) {
    std::free(aData);
}

} // namespace openal
