// IMA ADPCM blocks of a wave file, decoded to 16-bit samples: for the layouts that libsndfile
// does not read (more than two channels).
#pragma once

#include "byte_source.h"
#include "decoder.h"

#include "openal/wave_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pellmar {

// The samples of one channel in a block of blockBytes holding channels interleaved channels: a
// header of 4 bytes per channel with the first sample, then 4-byte words of 8 samples, one word
// per channel in turn. Needs blockBytes a multiple of 4 * channels and above it.
std::size_t ImaSamplesPerBlock(std::size_t blockBytes, std::size_t channels);

// Decodes one block as the encoding's reference does: per channel a header of the first sample
// and the step index (taken as 88 where it is above), then 4-bit codes, low nibble first. Writes
// samples frames of channels interleaved samples to out.
void DecodeImaBlock(const std::uint8_t* block, std::size_t channels, std::size_t samples,
                    std::int16_t* out);

// IMA ADPCM in a wave file, read block by block from its data chunk; a last block that the file
// holds only in part plays as far as it goes.
class TImaDecoder final : public TDecoder {
public:
    // Raises TRefusal where the format cannot be IMA ADPCM as this reader decodes it.
    TImaDecoder(TByteSource& aFile, const openal::TWaveDescription& aWave);

    std::int64_t Read(std::int16_t* aOut, std::int64_t aFrames) override;
    std::int64_t Read(float* aOut, std::int64_t aFrames) override;
    void Rewind() override;
    // To the block that holds aFrame, decoded, and into it: every block decodes on its own.
    std::int64_t Seek(std::int64_t aFrame) override;

private:
    bool NextBlock();

    TByteSource& fFile; // not owned
    std::int64_t fDataOffset = 0;
    std::int64_t fDataBytes = 0;
    std::size_t fBlockBytes = 0;
    std::size_t fChannels = 0;
    std::size_t fPerBlock = 0; // frames in a whole block
    std::int64_t fNextBlock = 0;
    std::vector<std::uint8_t> fBlock;
    std::vector<std::int16_t> fDecoded; // the current block's frames
    std::size_t fHeld = 0;              // of them, those the file holds
    std::size_t fUsed = 0;              // of those, handed out
};

} // namespace pellmar
