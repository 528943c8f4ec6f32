// A wave file as libsndfile is shown it, and what a wave file's own chunks tell of why it cannot
// be played and where its channels sound.
#pragma once

#include "byte_source.h"
#include "sound_info.h"

#include "openal/wave_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pellmar {

// A header of our own, with the file's format chunk as the file holds it and the size of its
// sound data (in the 64-bit form where that needs more than 32 bits), and then the file's samples.
// The chunks are found by the wave reader, which walks whatever a file holds; the decoder walks
// only this header, so that no chunk of the file's other than the format can lead it astray.
struct TWaveView final : TByteSource {
    TWaveView(TByteSource& aFile, const openal::TWaveDescription& aWave);

    std::int64_t Length() override;
    std::int64_t ReadAt(void* aBuffer, std::int64_t aCount) override;

    TByteSource& File; // not owned: the file outlives its view
    std::int64_t DataOffset;
    // The data that the header declares: a block-coded encoding's last partial block is shown
    // whole, its missing bytes as zeros, since libsndfile decodes whole blocks only (the frames
    // past what the file holds are not handed out).
    std::int64_t DataBytes;
    std::int64_t HeldBytes; // of them, those the file holds
    std::vector<std::uint8_t> Header;
    // A read of the file's data came back short of what the file held when it was opened:
    // libsndfile takes the missing bytes of some encodings as silence, and says nothing.
    bool CutShort = false;
};

// Why a wave file that the decoder does not read cannot be played, as its own chunks tell it;
// empty where they tell nothing more than the decoder's reason.
std::string WaveRefusal(const openal::TWaveDescription& aWave);

// The speakers of a wave file's channel mask, in the order of its channels.
std::vector<TChannel> PlacementOf(std::uint32_t aMask, int aChannels);

// The frames that aBytes of a block-coded wave encoding hold, a last partial block counted by
// what it holds; -1 for an encoding whose blocks are not counted here.
std::int64_t BlockCodedFrames(const openal::TWaveFormat& aFormat, std::int64_t aBytes);

} // namespace pellmar
