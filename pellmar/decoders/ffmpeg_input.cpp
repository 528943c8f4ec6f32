// The AVIO callbacks over a byte source, the whitelists of formats, codecs and protocols, and the
// refusal of every file a demuxer would open besides its own.
#include "ffmpeg_input.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace pellmar::detail {

// Besides the codecs of the decoder table's rows: the sound of AVI clips (IMA and MS ADPCM, 8-bit
// PCM); Speex in Ogg, by libspeex, whose samples are the reference decoder's (FFmpeg 5.1's own
// Speex decoder differs from it by up to 0.03 of full scale); and the PCM kinds that MP4, MOV
// and Matroska files of cameras and editors hold (big-endian 24 and 32 bits, floating point).
// Then AMR of phones' voice memos; RealMedia's speech and music codecs; and what CAF and AIFF-C
// files hold that libsndfile refuses (IMA4, GSM 6.10).
const char CodecWhitelist[] =
    "aac,aac_fixed,aac_latm,alac,wmav1,wmav2,wmapro,wmalossless,vorbis,opus,flac,wavpack,tta,ac3,"
    "ac3_fixed,eac3,mp1,mp1float,mp2,mp2float,mp3,mp3float,ape,mpc7,mpc8,pcm_s16le,pcm_s16be,"
    "pcm_s24le,pcm_s32le,pcm_f32le,libspeex,adpcm_ima_wav,adpcm_ms,pcm_u8,pcm_s24be,pcm_s32be,"
    "pcm_f32be,pcm_f64le,pcm_f64be,"
    // Transport streams and Flash video: Blu-ray's LPCM, DTS of broadcasts and discs, and the
    // speech codecs and G.711 that Flash video carries.
    "pcm_bluray,dca,nellymoser,adpcm_swf,pcm_alaw,pcm_mulaw,"
    // DSD's one-bit streams, in either bit order, planar or not. (A tracker module's rendering
    // comes as 32-bit floats, above.)
    "dsd_lsbf,dsd_msbf,dsd_lsbf_planar,dsd_msbf_planar,"
    // AMR, RealMedia, and what CAF and AIFF-C carry that libsndfile refuses.
    "amrnb,amrwb,real_144,real_288,cook,atrac3,sipr,adpcm_ima_qt,gsm,"
    // TrueHD and MLP, raw and in Matroska (DTS's decoder, above, reads it raw, in wave files and
    // in every container).
    "truehd,mlp";

namespace {

// The demuxers of the formats that the decoder table sends here, and nothing else: a playlist or
// concatenation demuxer could open files or addresses that a crafted file names. AVI's demuxer
// reads its index and its OpenDML parts from the file itself, and opens no other; nor do the
// transport stream's and Flash video's, which read their packets in order from the one file.
// DSF's demuxer and IFF's (for DSDIFF) read only the file's own chunks. The tracker modules'
// demuxer hands the module, read whole into memory, to a library that has no way to open a file:
// the samples that some kinds name outside the module stay silent. Then raw AMR, RealMedia (whose
// demuxer reads no .ram pointer: those never reach it), and the containers that libsndfile
// reads, for the files it refuses. Raw DTS, TrueHD and MLP read only the file. The wave demuxer
// is asked about a wave file whose samples carry DTS or AC-3, and about the wave files that
// libsndfile refuses; it finds a carried stream in the samples, with or without the bursts'
// preamble, and opens no other file.
constexpr char FormatWhitelist[] = "mov,asf,matroska,ogg,mp3,aac,wv,tta,ac3,eac3,ape,mpc,mpc8,avi,"
                                   "mpegts,flv,dsf,iff,libopenmpt,amr,amrnb,amrwb,rm,"
                                   "caf,aiff,au,w64,wav,flac,dts,truehd,mlp";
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

// A kind of the decoder table's rows, as it names them, and the demuxer that opens it.
struct TKindDemuxer {
    const char* Kind;
    const char* Demuxer;
};

const AVInputFormat* DemuxerOf(std::span<const TKindDemuxer> aRows, const char* aKind) {
    for (const TKindDemuxer& row : aRows) {
        if (aKind != nullptr && std::strcmp(row.Kind, aKind) == 0) {
            return av_find_input_format(row.Demuxer);
        }
    }
    return nullptr;
}

// The demuxer of the kinds that the decoder table knows surely by their bytes and that FFmpeg's
// probe could take for another: a module's signature lies deep in the file, where a guess at raw
// MPEG audio may win first; a wave file whose samples carry a compressed stream, as the sound
// file's own search found it, is the wave demuxer's, or the raw DTS one's for DTS in 14-bit words
// (a DTS CD's wave file or a raw file, which the sound file shows as the stream that they hold).
// Named, each opens without a round of the probe.
const AVInputFormat* NamedFormat(const char* aKind) {
    constexpr TKindDemuxer Named[] = {{"DSF", "dsf"},
                                      {"DSDIFF", "iff"},
                                      {"a tracker module", "libopenmpt"},
                                      {"DTS in a wave file", "wav"},
                                      {"AC-3 in a wave file", "wav"},
                                      {"DTS in 14-bit words", "dts"}};
    return DemuxerOf(Named, aKind);
}

// The demuxer of a file that begins with an ID3v2 tag, for the kinds of the decoder table's rows
// that read past one. FFmpeg's probe sees only the tag while the tag is longer than what it
// probes, and takes every round up to its bound before it guesses: measured by
// pellmar_tags_bench, an open (and so a rewind) of an MP3 with a cover of 5.2 MB took 60 ms, and
// with a title of 100 MB 56 ms; with the demuxer named, 11 ms and 0.9 ms.
const AVInputFormat* TaggedFormat(TByteSource& aSource, const char* aKind) {
    constexpr TKindDemuxer Tagged[] = {{"MP3", "mp3"},
                                       {"MPEG audio layer I or II", "mp3"},
                                       {"AAC in ADTS", "aac"},
                                       {"TTA", "tta"}};
    if (aKind == nullptr) {
        return nullptr;
    }
    std::uint8_t head[3] = {};
    const bool tagged = PeekAt(aSource, 0, head, 3) == 3 && std::memcmp(head, "ID3", 3) == 0;
    return tagged ? DemuxerOf(Tagged, aKind) : nullptr;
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

AVFormatContext* FencedFormat(AVIOContext* aIo, const char* aKind) {
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        throw std::bad_alloc();
    }
    // A demuxer set here is opened without a probe.
    format->iformat = NamedFormat(aKind);
    if (format->iformat == nullptr) {
        format->iformat = TaggedFormat(*static_cast<TByteSource*>(aIo->opaque), aKind);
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

const AVInputFormat* ProbeUnfenced(TByteSource& aSource) {
    // Enough for a transport stream's probe to see many of its packets.
    constexpr std::int64_t ProbedBytes = 1 << 16;
    std::vector<std::uint8_t> bytes(ProbedBytes + AVPROBE_PADDING_SIZE, 0);
    aSource.Position = 0;
    const std::int64_t read = aSource.ReadAt(bytes.data(), ProbedBytes);
    if (read <= 0) {
        return nullptr;
    }
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = bytes.data();
    probe.buf_size = static_cast<int>(read);
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    return score >= AVPROBE_SCORE_RETRY ? format : nullptr;
}

bool Fenced(const AVInputFormat& aFormat) {
    return av_match_list(aFormat.name, FormatWhitelist, ',') > 0;
}

} // namespace pellmar::detail
