// The tags and cover of a file that FFmpeg's demuxer opened: what its dictionaries and attached
// pictures hold, after what our own readers find in the file.
#pragma once

#include "byte_source.h"
#include "sound_info.h"

struct AVFormatContext;

namespace pellmar::detail {

// The tags of the file that aFormat opened over aSource, aStream its sound stream: our own
// readers' first (they keep every value of a list that FFmpeg 5.1 joins or cuts to its first),
// then the container's and the sound stream's dictionaries, and the attached pictures. Read once,
// at the first open; aSource's position is as it was after.
TSoundTags ReadTags(const AVFormatContext& aFormat, int aStream, TByteSource& aSource);

} // namespace pellmar::detail
