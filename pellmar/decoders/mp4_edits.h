// The edit list of an MP4 file's first sound track, read from the file's boxes before FFmpeg
// opens it.
#pragma once

#include "byte_source.h"

#include <cstdint>

namespace pellmar::detail {

// FFmpeg's own reading of an edit list rebuilds the index of every packet, which for an hour of
// AAC (155,000 packets) takes most of the time to open the file; where the list is one plain
// edit, or none, FFmpeg's simple reading of it trims the encoder's delay alike, and the edit's
// length, taken here, ends the sound as FFmpeg's full reading would.
struct TMp4Edits {
    bool Plain = false; // one edit that plays the media from a point at normal speed, or none
    int Track = -1;     // the track's place among the file's tracks, FFmpeg's stream index
    std::int64_t TimeScale = 0; // the track's units a second
    std::int64_t Length = -1;   // the edit's length in those units; -1 where there is no edit
};

// What the header of an MP4 file says of its first sound track's edits; not plain for any other
// file, for a fragmented one, and wherever the boxes do not read as expected.
TMp4Edits Mp4Edits(TByteSource& aSource);

} // namespace pellmar::detail
