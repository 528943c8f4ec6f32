// The readers of each kind of tag, each a walk over a region of the file that reads only the
// entries it keeps, within the bounds of tags_gather.h.
#pragma once

#include "tags_bytes.h"
#include "tags_gather.h"

#include <cstdint>
#include <span>

namespace pellmar::tags {

// The bytes of the ID3v2 tag at aRegion's start, footer included; 0 where none begins there.
std::int64_t Id3v2Size(const TRegion& aRegion);
// ID3v2.2, 2.3 or 2.4 at aRegion's start (tags_id3.cpp).
void ReadId3v2(const TRegion& aRegion, TTagGather& aGather);
// ID3v1 in the last 128 bytes of aRegion (tags_id3.cpp).
void ReadId3v1(const TRegion& aRegion, TTagGather& aGather);
// An APE tag (version 1 or 2) that ends aRegion or lies before an ID3v1 tag at its end
// (tags_ape.cpp).
void ReadApe(const TRegion& aRegion, TTagGather& aGather);

// A Vorbis comment block: vendor, count, then NAME=value comments (tags_vorbis.cpp).
void ReadVorbisComment(const TRegion& aRegion, TTagGather& aGather);
// The body of a FLAC PICTURE block, as FLAC and METADATA_BLOCK_PICTURE hold it (tags_vorbis.cpp).
void ReadFlacPicture(std::span<const std::uint8_t> aBlock, TTagGather& aGather);
// FLAC's metadata blocks after "fLaC" at aRegion's start (tags_flac.cpp).
void ReadFlacBlocks(const TRegion& aRegion, TTagGather& aGather);
// The comment packet of the first stream of an Ogg file at aRegion's start: Vorbis, Opus, Speex or
// FLAC (tags_ogg.cpp).
void ReadOggComments(const TRegion& aRegion, TTagGather& aGather);

// A wave file's ID3, INFO list and bext chunks, in that order of trust (tags_chunks.cpp).
TSoundTags ReadRiffTags(const TRegion& aRegion);
// An AIFF file's ID3 chunk, then its NAME and AUTH chunks (tags_chunks.cpp).
TSoundTags ReadAiffTags(const TRegion& aRegion);

} // namespace pellmar::tags
