// The AVIO callbacks over a byte source, the whitelists of formats, codecs and protocols, and the
// refusal of every file a demuxer would open besides its own.
#include "ffmpeg_input.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

namespace pellmar::detail {

const char CodecWhitelist[] =
    "aac,aac_fixed,aac_latm,alac,wmav1,wmav2,wmapro,wmalossless,vorbis,opus,flac,wavpack,tta,ac3,"
    "ac3_fixed,eac3,mp1,mp1float,mp2,mp2float,mp3,mp3float,ape,mpc7,mpc8,pcm_s16le,pcm_s16be,"
    "pcm_s24le,pcm_s32le,pcm_f32le";

namespace {

// The demuxers of the formats that the decoder table sends here, and nothing else: a playlist or
// concatenation demuxer could open files or addresses that a crafted file names.
constexpr char FormatWhitelist[] = "mov,asf,matroska,ogg,mp3,aac,wv,tta,ac3,eac3,ape,mpc,mpc8";
// How much is read and decoded to find the streams' facts: enough for every container here, and
// bounded, so that an hour-long file opens as fast as a short one.
constexpr int ProbeBytes = 1 << 20;
constexpr std::int64_t AnalyzeMicroseconds = 2'000'000;
constexpr int IoBufferBytes = 1 << 16;

TByteSource& SourceOf(void* aOpaque) {
    return *static_cast<TByteSource*>(aOpaque);
}

int ReadPacket(void* aOpaque, std::uint8_t* aBuffer, int aSize) {
    TByteSource& source = SourceOf(aOpaque);
    const std::int64_t read = source.ReadAt(aBuffer, std::max(aSize, 0));
    source.Position += read;
    if (read > 0) {
        return static_cast<int>(read);
    }
    return source.Error != 0 ? AVERROR(source.Error) : AVERROR_EOF;
}

std::int64_t Seek(void* aOpaque, std::int64_t aOffset, int aWhence) {
    TByteSource& source = SourceOf(aOpaque);
    aWhence &= ~AVSEEK_FORCE;
    if (aWhence == AVSEEK_SIZE) {
        return source.Length();
    }
    const std::int64_t base = aWhence == SEEK_CUR   ? source.Position
                              : aWhence == SEEK_END ? source.Length()
                                                    : 0;
    if (base + aOffset < 0) {
        return AVERROR(EINVAL);
    }
    source.Position = base + aOffset;
    return source.Position;
}

// Every file that a demuxer would open besides the one it was given (a reference to outside
// data, a playlist's entries) is refused.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

} // namespace

AVIOContext* OpenSourceIo(TByteSource& aSource) {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferBytes));
    if (buffer == nullptr) {
        throw std::bad_alloc();
    }
    AVIOContext* io =
        avio_alloc_context(buffer, IoBufferBytes, 0, &aSource, ReadPacket, nullptr, Seek);
    if (io == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    return io;
}

void FreeSourceIo(AVIOContext*& aIo) noexcept {
    if (aIo != nullptr) {
        av_freep(&aIo->buffer);
        avio_context_free(&aIo);
    }
}

AVFormatContext* FencedFormat(AVIOContext* aIo) {
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        throw std::bad_alloc();
    }
    format->pb = aIo;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = RefuseNestedOpen;
    format->format_whitelist = av_strdup(FormatWhitelist);
    format->codec_whitelist = av_strdup(CodecWhitelist);
    format->protocol_whitelist = av_strdup("");
    format->probesize = ProbeBytes;
    format->max_analyze_duration = AnalyzeMicroseconds;
    return format;
}

} // namespace pellmar::detail
