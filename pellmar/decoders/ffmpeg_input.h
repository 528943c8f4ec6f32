// The fenced input of FFmpeg's decoder: a demuxer that reads only through our byte source, tried
// only for the sound formats the decoder table sends here, and that opens no other file.
#pragma once

#include "byte_source.h"

struct AVIOContext;
struct AVFormatContext;
struct AVInputFormat;

namespace pellmar::detail {

// The decoders of the codecs that the decoder table sends here, and nothing else.
extern const char CodecWhitelist[];

// An I/O context over aSource, reading from its position; raises std::bad_alloc.
AVIOContext* OpenSourceIo(TByteSource& aSource);
// Frees what OpenSourceIo made; nothing where aIo is nil.
void FreeSourceIo(AVIOContext*& aIo) noexcept;
// A format context over aIo, fenced to our formats and codecs and bounded in how much it reads to
// find the streams' facts, not yet opened; raises std::bad_alloc. aKind, where not nil, is what
// the decoder table saw the file to be: after an ID3v2 tag, its demuxer is named rather than
// probed for.
AVFormatContext* FencedFormat(AVIOContext* aIo, const char* aKind = nullptr);
// What FFmpeg's demuxers, every one of them, take the first bytes of aSource for, from those
// bytes alone: for the words of a refusal where no demuxer inside the fence opens the file. Nil
// where none is sure enough. Leaves aSource's Error set where its read fails.
const AVInputFormat* ProbeUnfenced(TByteSource& aSource);
// Whether aFormat is one of the demuxers inside the fence.
bool Fenced(const AVInputFormat& aFormat);

} // namespace pellmar::detail
