// The step that both programs' streams take first on each tick: the buffers a source has played
// come off its queue and are free to be filled again.
#pragma once

#include "error_check.h"
#include "openal.h"

#include <vector>

namespace openal {

// Asks how many of aSource's queued buffers were played and takes each off the queue, moving the
// oldest of aQueued (newest first, so the oldest stands last) to the end of aAvailable per buffer
// while aQueued has any. Each call is checked; a failure raises Exception and leaves the moves made
// before it. The name unqueued is not compared: the library gives back the oldest buffer first.
template <typename TChunk>
void ReclaimProcessedBuffers(ALuint aSource, std::vector<TChunk>& aQueued,
                             std::vector<TChunk>& aAvailable) {
    ALint count = 0;
    ClearError();
    alGetSourcei(aSource, AL_BUFFERS_PROCESSED, &count);
    CheckError("AL_BUFFERS_PROCESSED error: %s");
    while (count > 0) {
        ALuint name = 0;
        alSourceUnqueueBuffers(aSource, 1, &name);
        CheckError("alSourceUnqueueBuffers error: %s");
        if (!aQueued.empty()) {
            aAvailable.push_back(aQueued.back());
            aQueued.pop_back();
        }
        --count;
    }
}

} // namespace openal
