// A compressed stream carried in a wave file's 16-bit stereo samples, as DTS music CDs and S/PDIF
// captures hold one: found by its frames' own marks, so that it plays as the music it is and real
// PCM never passes for one.
#pragma once

#include "byte_source.h"

#include "openal/wave_reader.h"

#include <cstdint>

namespace pellmar {

// What a wave file's samples carry.
struct TCarriedStream {
    // "DTS in a wave file" or "AC-3 in a wave file", the decoder table's words for what the file
    // is; nil for PCM.
    const char* Kind = nullptr;
    // Where in the file the first frame of DTS in 14-bit words begins, the form of DTS CDs, which
    // TDtsWordsView shows as the stream it holds; -1 for the other forms, which FFmpeg's wave
    // demuxer reads.
    std::int64_t FourteenBitFrom = -1;
};

// What the samples of aWave, in aFile, carry. Reads at most the first 96 KiB of the sound data;
// leaves aFile's position and error as it found them.
TCarriedStream CarriedStreamIn(TByteSource& aFile, const openal::TWaveDescription& aWave);

} // namespace pellmar
