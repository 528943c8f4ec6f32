// A compressed stream carried in a wave file's 16-bit stereo samples, as DTS music CDs and S/PDIF
// captures hold one: found by its frames' own marks, so that it plays as the music it is and real
// PCM never passes for one.
#pragma once

#include "byte_source.h"

#include "openal/wave_reader.h"

namespace pellmar {

// What the samples of aWave, in aFile, carry: "DTS in a wave file" or "AC-3 in a wave file" (the
// decoder table's words for what the file is), or nil for PCM. Reads at most the first 96 KiB of
// the sound data; leaves aFile's position and error as it found them.
const char* WrappedStreamIn(TByteSource& aFile, const openal::TWaveDescription& aWave);

} // namespace pellmar
