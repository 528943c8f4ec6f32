// The edit list of an MP4 file's first sound track, read from the file's boxes before FFmpeg
// opens it.
#pragma once

#include "byte_source.h"

#include <cstdint>

namespace pellmar::detail {

// FFmpeg's own reading of an edit list rebuilds the index of every packet, which for an hour of
// AAC (155,000 packets) takes most of the time to open the file. Where the list is one plain edit,
// or none, FFmpeg need not: its simple reading leaves the track whole, and the decoder drops the
// frames before the edit's start and after its end itself, for every codec alike.
struct TMp4Edits {
    bool Plain = false; // one edit that plays the media from a point at normal speed, or none
    int Track = -1;     // the track's place among the file's tracks, FFmpeg's stream index
    std::int64_t TimeScale = 0; // the track's units a second
    std::int64_t Start = 0;     // where in the track the edit starts, in those units
    std::int64_t Length = -1;   // the edit's length in those units; -1 where there is no edit
};

// What a walk of a file's boxes may cost, for the whole file: a real header has a few hundred
// boxes on the way to its sound track's edits, and a crafted one is given up on, and left to
// FFmpeg's full reading, after these.
inline constexpr int Mp4MostBoxes = 4096;
inline constexpr std::int64_t Mp4MostBytes = 1 << 20;
// The decoder decodes what lies before an edit's start to drop it; an edit that starts further
// into its track is left to FFmpeg's full reading, which seeks to it.
inline constexpr std::int64_t Mp4MostPlainStartSeconds = 10;
// The walk reads the file in windows of this size, so that the headers of neighbouring boxes
// come from one read.
inline constexpr std::int64_t Mp4WindowBytes = 4096;

// What the header of an MP4 file says of its first sound track's edits; not plain for any other
// file, for a fragmented one, wherever the boxes do not read as expected, for an edit that starts
// far into its track, and where the walk would cost more than the limits above.
TMp4Edits Mp4Edits(TByteSource& aSource);

} // namespace pellmar::detail
