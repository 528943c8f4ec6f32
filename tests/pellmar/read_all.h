// Every frame of a sound file as pellmar's decoders read it, for the tests that hold it against
// another decoder's reading.
#pragma once

#include "pellmar/decoders/sound_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellmar_test {

// Every frame from where the reads are to the decoder's end, as floating point.
inline std::vector<float> ReadAll(pellmar::TSoundFile& aFile) {
    const auto channels = static_cast<std::size_t>(aFile.Info().Channels);
    std::vector<float> all, chunk(4096 * channels);
    for (std::int64_t n; (n = aFile.Read(chunk.data(), 4096)) > 0;) {
        all.insert(all.end(), chunk.begin(),
                   chunk.begin() + n * static_cast<std::int64_t>(channels));
    }
    return all;
}

} // namespace pellmar_test
