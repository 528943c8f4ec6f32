// The fenced input of FFmpeg's decoder: a demuxer that reads only through our byte source, tried
// only for the sound formats the decoder table sends here, and that opens no other file.
#pragma once

#include "byte_source.h"

struct AVIOContext;
struct AVFormatContext;

namespace pellmar::detail {

// The decoders of the codecs that the decoder table sends here, and nothing else.
extern const char CodecWhitelist[];

// An I/O context over aSource, reading from its position; raises std::bad_alloc.
AVIOContext* OpenSourceIo(TByteSource& aSource);
// Frees what OpenSourceIo made; nothing where aIo is nil.
void FreeSourceIo(AVIOContext*& aIo) noexcept;
// A format context over aIo, fenced to our formats and codecs and bounded in how much it reads to
// find the streams' facts, not yet opened; raises std::bad_alloc.
AVFormatContext* FencedFormat(AVIOContext* aIo);

} // namespace pellmar::detail
