// The IMA ADPCM block decoder.
#include "ima_adpcm.h"

#include "tags_file.h"
#include "wave_view.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

namespace pellmar {
namespace {

// Decodes IMA ADPCM from a wave file's data chunk one block at a time and hands out interleaved
// frames. The constructor checks the layout and sizes the buffers, and NextBlock then fills
// fDecoded through DecodeImaBlock whenever a read has used up the frames held. fNextBlock, fHeld
// and fUsed together are the play position, so Rewind and Seek move by setting them. Equal fHeld
// and fUsed mean that the next read must fetch a block.
constexpr std::int16_t ImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by a code's low three bits: small codes step down the table slowly, large ones climb
// fast. Code 7 at index 0 moves to index 8, so the step grows from 7 to 16.
constexpr int ImaIndexSteps[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int MaxIndex = static_cast<int>(std::size(ImaSteps)) - 1;

} // namespace

// The header gives one sample and each further byte two. A block of 48 bytes for 6 channels has 8
// bytes per channel, so (8 - 4) * 2 + 1 = 9 samples. The subtraction is unsigned and would wrap
// for a smaller share than 4 bytes.
std::size_t ImaSamplesPerBlock(std::size_t blockBytes, std::size_t channels) {
    return (blockBytes / channels - 4) * 2 + 1;
}

// Each channel is decoded from start to end before the next, written at a stride of channels.
// Nothing checks the block's length, so samples must not exceed what ImaSamplesPerBlock gives for
// it.
void DecodeImaBlock(const std::uint8_t* block, std::size_t channels, std::size_t samples,
                    std::int16_t* out) {
    for (std::size_t c = 0; c < channels; ++c) {
        const std::uint8_t* header = block + 4 * c;
        // The cast restores the sign of the little-endian value: bytes FF FF are -1, not 65535.
        int predictor = static_cast<std::int16_t>(header[0] | header[1] << 8);
        // A crafted header may name a step beyond the table.
        int index = std::min<int>(header[2], MaxIndex);
        out[c] = static_cast<std::int16_t>(predictor);
        // Sample 1 + 8w + k of the channel is nibble k of its word w.
        const std::uint8_t* words = block + 4 * channels + 4 * c;
        for (std::size_t n = 1; n < samples; ++n) {
            const std::size_t word = (n - 1) / 8;
            const std::size_t nibble = (n - 1) % 8;
            // With 2 channels, sample 12 is nibble 3 of word 1: byte 1 * 8 + 1 = 9 from the
            // channel's first word, high half.
            const int code = words[word * 4 * channels + nibble / 2] >> (4 * (nibble % 2)) & 0xF;
            const int step = ImaSteps[index];
            // Every shift drops its own fraction, so one multiplication would not give the same
            // result. Step 7 with code 7 gives 0 + 7 + 3 + 1 = 11, while 7 * 15 / 8 gives 13.
            int difference = step >> 3;
            if (code & 4) {
                difference += step;
            }
            if (code & 2) {
                difference += step >> 1;
            }
            if (code & 1) {
                difference += step >> 2;
            }
            // Bit 8 of the code is the sign. The clamped value is carried into the next sample, so
            // clamping only the output would change what follows.
            predictor = std::clamp(code & 8 ? predictor - difference : predictor + difference,
                                   -32768, 32767);
            // Moves only after the difference is taken, so a code sets the step of the next
            // sample, not its own.
            index = std::clamp(index + ImaIndexSteps[code & 7], 0, MaxIndex);
            out[n * channels + c] = static_cast<std::int16_t>(predictor);
        }
    }
}

TImaDecoder::TImaDecoder(TByteSource& aFile, const openal::TWaveDescription& aWave) : fFile(aFile) {
    const openal::TWaveFormat& format = aWave.Format;
    const std::size_t channels = format.Channels;
    const std::size_t blockBytes = format.BlockAlign;
    if (format.BitsPerSample != 4) {
        throw TRefusal("its IMA ADPCM samples are " + std::to_string(format.BitsPerSample) +
                       " bits, where that encoding has 4");
    }
    // The test for zero channels must come first, since the remainder would divide by zero. For 6
    // channels, 48 bytes pass, while 24 hold headers only and are refused.
    if (channels == 0 || blockBytes % (4 * channels) != 0 || blockBytes <= 4 * channels) {
        throw TRefusal("its IMA ADPCM blocks of " + std::to_string(blockBytes) +
                       " bytes do not hold whole words of its " + std::to_string(channels) +
                       " channels");
    }
    fDataOffset = aWave.DataOffset;
    fDataBytes = aWave.DataChunkBytes;
    fBlockBytes = blockBytes;
    fChannels = channels;
    fPerBlock = ImaSamplesPerBlock(blockBytes, channels);
    fBlock.resize(blockBytes);
    fDecoded.resize(fPerBlock * channels);
    fInfo.Frames = BlockCodedFrames(format, fDataBytes);
    fInfo.SampleRate = static_cast<int>(format.SampleRate);
    fInfo.Channels = static_cast<int>(channels);
    fInfo.Samples = TSampleType::Short;
    fInfo.Placement = PlacementOf(format.ChannelMask, fInfo.Channels);
    fInfo.Tags = ReadFileTags(aFile);
    Rewind();
}

// On failure the position fields stay unchanged, so the caller's fHeld and fUsed still agree with
// fDecoded.
bool TImaDecoder::NextBlock() {
    const std::int64_t at = fNextBlock * static_cast<std::int64_t>(fBlockBytes);
    // Zero or negative once past the data, which is why the comparison below is made in signed
    // numbers.
    const std::int64_t bytes = std::min<std::int64_t>(fDataBytes - at, fBlockBytes);
    // A block too short for a sample after its headers holds nothing to play.
    if (bytes < static_cast<std::int64_t>(4 * fChannels)) {
        return false;
    }
    fFile.Position = fDataOffset + at;
    if (fFile.ReadAt(fBlock.data(), bytes) != bytes) {
        return false;
    }
    // The words a partial block lacks decode as zeros, and are not handed out.
    std::fill(fBlock.begin() + bytes, fBlock.end(), std::uint8_t{0});
    DecodeImaBlock(fBlock.data(), fChannels, fPerBlock, fDecoded.data());
    // Only words present for all channels count: 100 bytes of 6 channels give 100 / 24 = 4 groups,
    // one of them the headers, so 1 + 3 * 8 = 25 frames.
    fHeld = bytes == static_cast<std::int64_t>(fBlockBytes)
                ? fPerBlock
                : static_cast<std::size_t>(
                      1 + (bytes / static_cast<std::int64_t>(4 * fChannels) - 1) * 8);
    fUsed = 0;
    ++fNextBlock;
    return true;
}

// Returns fewer than aFrames only when NextBlock fails, and 0 when no frame is left. A block that
// loads holds at least one frame, so the loop moves on each time.
std::int64_t TImaDecoder::Read(std::int16_t* aOut, std::int64_t aFrames) {
    std::int64_t done = 0;
    while (done < aFrames) {
        if (fUsed == fHeld && !NextBlock()) {
            break;
        }
        const std::size_t frames =
            std::min<std::size_t>(fHeld - fUsed, static_cast<std::size_t>(aFrames - done));
        std::copy_n(fDecoded.data() + fUsed * fChannels, frames * fChannels,
                    aOut + done * static_cast<std::int64_t>(fChannels));
        fUsed += frames;
        done += static_cast<std::int64_t>(frames);
    }
    return done;
}

std::int64_t TImaDecoder::Read(float* aOut, std::int64_t aFrames) {
    // Decoded to 16-bit values in the first half of the room, then widened from the back.
    auto* shorts = reinterpret_cast<std::int16_t*>(aOut);
    const std::int64_t read = Read(shorts, aFrames);
    // Float i covers shorts 2i and 2i + 1, which are already converted when going down. Going up
    // would overwrite shorts not yet read.
    for (auto i = static_cast<std::size_t>(read) * fChannels; i-- > 0;) {
        aOut[i] = static_cast<float>(shorts[i]) * 0x1p-15f;
    }
    return read;
}

void TImaDecoder::Rewind() {
    fNextBlock = 0;
    fHeld = fUsed = 0;
}

// Returns the frame reached, which may lie before aFrame. A target at a block's start is not
// decoded here but left to the next read.
std::int64_t TImaDecoder::Seek(std::int64_t aFrame) {
    const std::int64_t target = std::clamp<std::int64_t>(aFrame, 0, fInfo.Frames);
    const auto perBlock = static_cast<std::int64_t>(fPerBlock);
    fNextBlock = target / perBlock;
    fHeld = fUsed = 0;
    const auto into = static_cast<std::size_t>(target % perBlock);
    if (into == 0) {
        return target;
    }
    if (!NextBlock()) {
        // The block could not be read: the sound ends where it begins, as a read would end it.
        return fNextBlock * perBlock;
    }
    fUsed = std::min(into, fHeld);
    // NextBlock has already moved on by one block, hence the subtraction. With 9 frames a block,
    // target 20 loads block 2, leaves fNextBlock at 3 and gives 27 - 9 + 2 = 20.
    return fNextBlock * perBlock - perBlock + static_cast<std::int64_t>(fUsed);
}

} // namespace pellmar
