// The tags of a file that our own readers find: those a decoder's library does not read, or
// reads only in part.
#pragma once

#include "byte_source.h"
#include "sound_info.h"

namespace pellmar {

// What aSource's own tags tell, found by its first bytes: a wave file's ID3, INFO and bext
// chunks; an AIFF file's ID3, NAME and AUTH chunks; FLAC's comment and pictures, or an Ogg
// stream's comment packet; an ID3v2 tag at the start; an APE and an ID3v1 tag at the end of the
// formats that carry them. aSource's position and error are as they were after; a failed read
// only leaves out what it would have read.
TSoundTags ReadFileTags(TByteSource& aSource);

} // namespace pellmar
