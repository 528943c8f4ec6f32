// IMA ADPCM blocks of a wave file, decoded to 16-bit samples: for the layouts that the file
// decoder does not read (more than two channels).
#pragma once

#include <cstddef>
#include <cstdint>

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

} // namespace pellmar
