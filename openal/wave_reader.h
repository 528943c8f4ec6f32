// The wave file reader: RIFF/WAVE bytes into the values that a buffer upload takes, and the whole
// description of a wave file for callers that choose the upload themselves.
#pragma once

#include "openal.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {
class TStream;
}

namespace openal {

// Reads a wave file from aStream, positioned at its start. Writes aFrequency always, aFormat for
// a layout with a format code, and aData/aSize for the last data chunk found; aLoop is never
// written. True when a data chunk was found. The block in aData belongs to the caller until it is
// given to ReleaseWaveData; it holds only bytes that are in the stream, whole frames only.
// Any format tag is taken for linear PCM; DescribeWaveStream tells the encodings apart.
bool ReadWaveStream(toolkit::TStream& aStream, ALenum& aFormat, ALvoid*& aData, ALsizei& aSize,
                    ALsizei& aFrequency, ALint& aLoop);

// Opens aFilename for reading and reads it as ReadWaveStream does. Raises EFOpenError, writing
// nothing, when the file cannot be opened.
void ReadWaveFile(const std::string& aFilename, ALenum& aFormat, ALvoid*& aData, ALsizei& aSize,
                  ALsizei& aFrequency, ALint& aLoop);

// Frees a sample block from the reader; a null aData does nothing. Only aData is used.
void ReleaseWaveData(ALenum aFormat, ALvoid* aData, ALsizei aSize, ALsizei aFrequency);

// Format tags of the encodings that callers tell apart.
inline constexpr std::uint16_t WaveFormatPcm = 0x0001;
inline constexpr std::uint16_t WaveFormatMsAdpcm = 0x0002;
inline constexpr std::uint16_t WaveFormatIeeeFloat = 0x0003;
inline constexpr std::uint16_t WaveFormatALaw = 0x0006;
inline constexpr std::uint16_t WaveFormatMuLaw = 0x0007;
inline constexpr std::uint16_t WaveFormatImaAdpcm = 0x0011;
inline constexpr std::uint16_t WaveFormatExtensible = 0xFFFE;

// The family of an extensible format chunk's sub-format.
enum class TWaveSubFormat {
    None,      // not an extensible format chunk
    Standard,  // a format tag in the usual family, resolved into FormatTag
    Ambisonic, // B-format, with FormatTag PCM or IEEE float
    Unknown,   // another family: FormatTag stays WaveFormatExtensible
    Missing,   // the chunk ends before it names its sub-format: FormatTag stays too
};

// A format chunk as the file states it.
struct TWaveFormat {
    // The encoding; an extensible chunk's sub-format resolved (WaveFormatExtensible when it could
    // not be).
    std::uint16_t FormatTag = 0;
    TWaveSubFormat SubFormat = TWaveSubFormat::None;
    std::array<std::uint8_t, 16> SubFormatGuid{}; // as the file holds it, for extensible chunks
    std::uint16_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint16_t ValidBitsPerSample = 0; // 0 where the chunk gives none
    std::uint16_t SamplesPerBlock = 0;    // block-coded encodings; 0 where the chunk gives none
    std::uint32_t ChannelMask = 0;        // 0 where the chunk gives none
    // MS ADPCM's predictor coefficient pairs, as many as the chunk holds.
    std::vector<std::array<std::int16_t, 2>> Coefficients;
};

// The bytes of one frame (one sample of every channel) or, for block-coded encodings, of one
// block; 0 when the format gives no usable size.
std::uint32_t WaveFrameBytes(const TWaveFormat& aFormat);

struct TFreeWaveBlock {
    void operator()(void* aBlock) const noexcept { std::free(aBlock); }
};
// A sample block of the reader, freed by ReleaseWaveData or by its owner's end.
using TWaveBlock = std::unique_ptr<void, TFreeWaveBlock>;

// How a file begins, against the twelve bytes of a RIFF/WAVE header.
enum class TWaveContainer {
    Riff,  // "RIFF", or its 64-bit forms "RF64" and "BW64", then "WAVE"
    Rifx,  // "RIFX" then "WAVE": sizes and samples in big-endian order
    Short, // the file ends inside the twelve bytes, and what it holds of them agrees
    Other, // not a wave file
};

// Everything a wave file tells of its sound, and where its samples lie.
struct TWaveDescription {
    TWaveContainer Container = TWaveContainer::Short;
    bool HasFormat = false; // a "fmt " chunk of at least 16 bytes
    TWaveFormat Format;     // zero where HasFormat is false
    // The first "fmt " chunk's bytes as the file holds them (its first 1024 at most); empty where
    // HasFormat is false.
    std::vector<std::uint8_t> FormatChunk;
    bool HasData = false; // at least one "data" chunk
    // Where the last data chunk's bytes begin in the stream, and how many of them it holds: whole
    // frames or blocks of the format only, and no more than the stream has.
    std::int64_t DataOffset = 0;
    std::int64_t DataBytes = 0;
    // The same bytes with a last block that the data chunk holds only in part: a block-coded
    // encoding decodes what there is of it.
    std::int64_t DataChunkBytes = 0;
};

// Walks a wave file once from aStream's position to its end and describes it, reading no sample.
// Chunks are found by their ids wherever they lie, odd-sized chunks take their pad byte, and a
// 64-bit file's data size comes from its "ds64" chunk.
TWaveDescription DescribeWaveStream(toolkit::TStream& aStream);

// Opens aFilename for reading and describes it; raises EFOpenError when it cannot be opened.
TWaveDescription DescribeWaveFile(const std::string& aFilename);

} // namespace openal
