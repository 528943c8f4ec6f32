// FFmpeg's demuxers and decoders over a byte source, fenced to the sound formats the decoder table
// sends here, and its resampler mixing to the audio library's speaker layouts.
#include "ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace pellmar {
namespace {

// The demuxers and decoders of the formats that the decoder table sends here, and nothing else: a
// playlist or concatenation demuxer could open files or addresses that a crafted file names.
constexpr char FormatWhitelist[] = "mov,asf,matroska,ogg,mp3,aac,wv,tta,ac3,eac3,ape,mpc,mpc8";
constexpr char CodecWhitelist[] =
    "aac,aac_fixed,aac_latm,alac,wmav1,wmav2,wmapro,wmalossless,vorbis,opus,flac,wavpack,tta,ac3,"
    "ac3_fixed,eac3,mp1,mp1float,mp2,mp2float,mp3,mp3float,ape,mpc7,mpc8,pcm_s16le,pcm_s16be,"
    "pcm_s24le,pcm_s32le,pcm_f32le";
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

std::string ErrorText(int aError) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(aError, text, sizeof text);
    std::string reason = text;
    if (!reason.empty()) {
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    }
    return reason;
}

// The container as a refusal names it.
std::string ContainerPhrase(const AVFormatContext& aFormat) {
    static constexpr struct {
        const char* demuxer;
        const char* phrase;
    } phrases[] = {
        {"mov", "an MP4 container"},
        {"asf", "an ASF container"},
        {"matroska", "a Matroska container"},
        {"ogg", "an Ogg container"},
        {"mp3", "an MPEG audio stream"},
        {"aac", "an ADTS stream"},
        {"wv", "a WavPack file"},
        {"tta", "a TTA file"},
        {"ac3", "an AC-3 stream"},
        {"eac3", "an E-AC-3 stream"},
        {"ape", "a Monkey's Audio file"},
        {"mpc", "a Musepack file"},
        {"mpc8", "a Musepack file"},
    };
    const char* name = aFormat.iformat != nullptr ? aFormat.iformat->name : "";
    for (const auto& p : phrases) {
        if (av_match_name(p.demuxer, name) != 0) {
            return p.phrase;
        }
    }
    return std::string("a container of the kind ") + name;
}

std::string CodecName(AVCodecID aId) {
    static constexpr struct {
        AVCodecID id;
        const char* name;
    } names[] = {
        {AV_CODEC_ID_AAC, "AAC"},
        {AV_CODEC_ID_AAC_LATM, "AAC"},
        {AV_CODEC_ID_ALAC, "ALAC"},
        {AV_CODEC_ID_WMAV1, "WMA"},
        {AV_CODEC_ID_WMAV2, "WMA"},
        {AV_CODEC_ID_WMAPRO, "WMA Pro"},
        {AV_CODEC_ID_WMALOSSLESS, "WMA Lossless"},
        {AV_CODEC_ID_WMAVOICE, "WMA Voice"},
        {AV_CODEC_ID_VORBIS, "Vorbis"},
        {AV_CODEC_ID_OPUS, "Opus"},
        {AV_CODEC_ID_FLAC, "FLAC"},
        {AV_CODEC_ID_WAVPACK, "WavPack"},
        {AV_CODEC_ID_TTA, "TTA"},
        {AV_CODEC_ID_AC3, "AC-3"},
        {AV_CODEC_ID_EAC3, "E-AC-3"},
        {AV_CODEC_ID_MP1, "MPEG layer I"},
        {AV_CODEC_ID_MP2, "MP2"},
        {AV_CODEC_ID_MP3, "MP3"},
        {AV_CODEC_ID_APE, "Monkey's Audio"},
        {AV_CODEC_ID_MUSEPACK7, "Musepack"},
        {AV_CODEC_ID_MUSEPACK8, "Musepack"},
        {AV_CODEC_ID_DTS, "DTS"},
        {AV_CODEC_ID_TRUEHD, "TrueHD"},
    };
    for (const auto& n : names) {
        if (n.id == aId) {
            return n.name;
        }
    }
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(aId);
    return descriptor != nullptr && descriptor->long_name != nullptr ? descriptor->long_name
                                                                     : "an unknown encoding";
}

const char* KindOf(AVMediaType aType) {
    switch (aType) {
    case AVMEDIA_TYPE_VIDEO:
        return "video";
    case AVMEDIA_TYPE_SUBTITLE:
        return "subtitles";
    case AVMEDIA_TYPE_ATTACHMENT:
        return "an attachment";
    default:
        return "data";
    }
}

// Why a file with no sound stream holds nothing to play: what its streams are instead.
std::string NoSoundStream(const AVFormatContext& aFormat) {
    const std::string container = ContainerPhrase(aFormat);
    if (aFormat.nb_streams == 0) {
        return "it is " + container + " that holds no streams";
    }
    static constexpr const char* ordinals[] = {"first", "second", "third", "fourth", "fifth"};
    std::string kinds;
    for (unsigned i = 0; i < aFormat.nb_streams; ++i) {
        const std::string which =
            i < std::size(ordinals) ? ordinals[i] : "stream " + std::to_string(i + 1);
        if (i == std::size(ordinals)) {
            kinds += ", and more";
            break;
        }
        kinds += (i == 0 ? "its " : ", its ") + which + " stream is " +
                 KindOf(aFormat.streams[i]->codecpar->codec_type);
    }
    return "it is " + container + " in which " + kinds + ", and it holds no sound";
}

TChannel ChannelOf(AVChannel aChannel) {
    switch (aChannel) {
    case AV_CHAN_FRONT_LEFT:
        return TChannel::FrontLeft;
    case AV_CHAN_FRONT_RIGHT:
        return TChannel::FrontRight;
    case AV_CHAN_FRONT_CENTER:
        return TChannel::FrontCenter;
    case AV_CHAN_LOW_FREQUENCY:
        return TChannel::LowFrequency;
    case AV_CHAN_BACK_LEFT:
        return TChannel::BackLeft;
    case AV_CHAN_BACK_RIGHT:
        return TChannel::BackRight;
    case AV_CHAN_BACK_CENTER:
        return TChannel::BackCenter;
    case AV_CHAN_SIDE_LEFT:
        return TChannel::SideLeft;
    case AV_CHAN_SIDE_RIGHT:
        return TChannel::SideRight;
    default:
        return TChannel::Other;
    }
}

// The speaker layouts of the audio library, each with its pair behind the front as back or as
// side speakers where it has one such pair, smallest first.
constexpr std::uint64_t LibraryLayouts[] = {
    AV_CH_LAYOUT_QUAD,    AV_CH_LAYOUT_2_2,     AV_CH_LAYOUT_5POINT1_BACK,
    AV_CH_LAYOUT_5POINT1, AV_CH_LAYOUT_6POINT1, AV_CH_LAYOUT_7POINT1,
};

// The speakers to mix a layout of more than two channels to: its own where the library has that
// layout, else the smallest that has a speaker for each of its channels, else 7.1 (a wider layout
// mixed down).
std::uint64_t TargetMask(const AVChannelLayout& aLayout) {
    std::uint64_t mask = 0;
    bool known = true;
    for (int i = 0; i < aLayout.nb_channels; ++i) {
        const AVChannel channel = av_channel_layout_channel_from_index(&aLayout, i);
        const bool place = ChannelOf(channel) != TChannel::Other;
        const std::uint64_t bit = place ? std::uint64_t{1} << channel : 0;
        known = known && place && (mask & bit) == 0;
        mask |= bit;
    }
    if (known) {
        for (const std::uint64_t layout : LibraryLayouts) {
            if ((mask & ~layout) == 0) {
                return layout;
            }
        }
    }
    return AV_CH_LAYOUT_7POINT1;
}

} // namespace

// The edit list of an MP4 file's first sound track, read from the file's boxes before FFmpeg
// opens it. FFmpeg's own reading of an edit list rebuilds the index of every packet, which for an
// hour of AAC (155,000 packets) takes most of the time to open the file; where the list is
// one plain edit, or none, FFmpeg's simple reading of it trims the encoder's delay alike, and the
// edit's length, taken here, ends the sound as FFmpeg's full reading would.
struct TMp4Edits {
    bool Plain = false; // one edit that plays the media from a point at normal speed, or none
    int Track = -1;     // the track's place among the file's tracks, FFmpeg's stream index
    std::int64_t TimeScale = 0; // the track's units a second
    std::int64_t Length = -1;   // the edit's length in those units; -1 where there is no edit
};

namespace {

constexpr std::uint32_t BoxType(const char (&aName)[5]) {
    return MKBETAG(aName[0], aName[1], aName[2], aName[3]);
}

// Reads the MP4 boxes of a byte range one after the other, each box's type and where its body
// lies; a box that does not fit its parent ends the walk.
class TBoxWalk {
public:
    TBoxWalk(TByteSource& aSource, std::int64_t aStart, std::int64_t aEnd)
        : fSource(aSource), fNext(aStart), fEnd(aEnd) {}

    bool Next() {
        // A real header has tens of boxes at a level; a crafted file is not walked for long.
        constexpr int MostBoxes = 4096;
        std::uint8_t head[16];
        if (++fCount > MostBoxes || fEnd - fNext < 8 || !Read(fNext, head, 8)) {
            return false;
        }
        Type = AV_RB32(head + 4);
        std::uint64_t size = AV_RB32(head);
        Body = fNext + 8;
        if (size == 1) {
            if (fEnd - fNext < 16 || !Read(fNext + 8, head + 8, 8)) {
                return false;
            }
            size = AV_RB64(head + 8);
            Body = fNext + 16;
        } else if (size == 0) {
            size = static_cast<std::uint64_t>(fEnd - fNext);
        }
        if (size < static_cast<std::uint64_t>(Body - fNext) ||
            size > static_cast<std::uint64_t>(fEnd - fNext)) {
            return false;
        }
        End = fNext + static_cast<std::int64_t>(size);
        fNext = End;
        return true;
    }

    // Reads aCount bytes of the current box's body from aOffset in it.
    bool ReadBody(std::int64_t aOffset, std::uint8_t* aOut, std::int64_t aCount) {
        return aOffset >= 0 && aCount <= End - Body - aOffset && Read(Body + aOffset, aOut, aCount);
    }

    std::uint32_t Type = 0;
    std::int64_t Body = 0;
    std::int64_t End = 0;

private:
    bool Read(std::int64_t aAt, std::uint8_t* aOut, std::int64_t aCount) {
        fSource.Position = aAt;
        return fSource.ReadAt(aOut, aCount) == aCount;
    }

    TByteSource& fSource;
    std::int64_t fNext;
    std::int64_t fEnd;
    int fCount = 0;
};

// The edit list and time scale of one track: false where they are not plain.
bool ReadTrack(TByteSource& aSource, const TBoxWalk& aTrack, std::int64_t aMovieScale, bool& aSound,
               TMp4Edits& aEdits) {
    aSound = false;
    std::int64_t segment = -1;
    bool edits = false;
    TBoxWalk walk(aSource, aTrack.Body, aTrack.End);
    while (walk.Next()) {
        if (walk.Type == BoxType("edts")) {
            TBoxWalk inner(aSource, walk.Body, walk.End);
            while (inner.Next()) {
                if (inner.Type != BoxType("elst")) {
                    continue;
                }
                if (edits) {
                    return false;
                }
                edits = true;
                // Version, flags and the count, then one edit: its length in the movie's units,
                // where it starts in the track's, and its speed.
                std::uint8_t entry[28];
                if (!inner.ReadBody(0, entry, 8)) {
                    return false;
                }
                const bool wide = entry[0] == 1;
                if (AV_RB32(entry + 4) != 1 || !inner.ReadBody(8, entry + 8, wide ? 20 : 12)) {
                    return false;
                }
                std::int64_t start = 0;
                std::uint32_t speed = 0;
                if (wide) {
                    segment = static_cast<std::int64_t>(AV_RB64(entry + 8));
                    start = static_cast<std::int64_t>(AV_RB64(entry + 16));
                    speed = AV_RB32(entry + 24);
                } else {
                    segment = AV_RB32(entry + 8);
                    start = static_cast<std::int32_t>(AV_RB32(entry + 12));
                    speed = AV_RB32(entry + 16);
                }
                if (start < 0 || segment <= 0 || speed != 0x10000) {
                    return false;
                }
            }
        } else if (walk.Type == BoxType("mdia")) {
            TBoxWalk inner(aSource, walk.Body, walk.End);
            while (inner.Next()) {
                std::uint8_t body[24];
                if (inner.Type == BoxType("hdlr") && inner.ReadBody(0, body, 12)) {
                    aSound = AV_RB32(body + 8) == BoxType("soun");
                } else if (inner.Type == BoxType("mdhd") && inner.ReadBody(0, body, 24)) {
                    aEdits.TimeScale = AV_RB32(body + (body[0] == 1 ? 20 : 12));
                }
            }
        }
    }
    if (aEdits.TimeScale <= 0 || (edits && aMovieScale <= 0)) {
        return false;
    }
    aEdits.Length = edits ? av_rescale(segment, aEdits.TimeScale, aMovieScale) : std::int64_t{-1};
    return aEdits.Length != 0;
}

// What the header of an MP4 file says of its first sound track's edits; not plain for any other
// file, for a fragmented one, and wherever the boxes do not read as expected.
TMp4Edits Mp4Edits(TByteSource& aSource) {
    TMp4Edits found;
    TBoxWalk top(aSource, 0, aSource.Length());
    while (top.Next()) {
        if (top.Type == BoxType("moof")) {
            return {};
        }
        if (top.Type != BoxType("moov")) {
            continue;
        }
        std::int64_t movieScale = 0;
        int tracks = 0;
        TBoxWalk walk(aSource, top.Body, top.End);
        while (walk.Next()) {
            if (walk.Type == BoxType("mvex")) {
                return {};
            }
            std::uint8_t body[24];
            if (walk.Type == BoxType("mvhd") && walk.ReadBody(0, body, 24)) {
                movieScale = AV_RB32(body + (body[0] == 1 ? 20 : 12));
            } else if (walk.Type == BoxType("trak")) {
                TMp4Edits track;
                bool sound = false;
                const bool plain = ReadTrack(aSource, walk, movieScale, sound, track);
                if (sound && found.Track < 0) {
                    if (!plain) {
                        return {};
                    }
                    found = track;
                    found.Track = tracks;
                }
                ++tracks;
            }
        }
        found.Plain = found.Track >= 0;
        return found;
    }
    return {};
}

} // namespace

TFfmpegDecoder::TFfmpegDecoder(TByteSource& aSource, const char* aKind)
    : fSource(aSource), fKind(aKind) {
    // The decoder's reasons reach the user in words; its log would only repeat them on stderr.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    try {
        Open();
    } catch (...) {
        Close();
        throw;
    }
}

TFfmpegDecoder::~TFfmpegDecoder() {
    Close();
}

void TFfmpegDecoder::Close() noexcept {
    swr_free(&fResample);
    av_frame_free(&fFrame);
    av_packet_free(&fPacket);
    avcodec_free_context(&fCodec);
    avformat_close_input(&fFormat);
    if (fIo != nullptr) {
        av_freep(&fIo->buffer);
        avio_context_free(&fIo);
    }
    fInFormat = -1;
    fInRate = 0;
    fInLayout.clear();
    fHeld = fUsed = 0;
    fLength = -1;
    fDelivered = 0;
    fFlushed = fEnd = false;
    fFault.clear();
}

void TFfmpegDecoder::Open() {
    fSource.Error = 0;
    const TMp4Edits edits = Mp4Edits(fSource);
    if (!Open(edits.Plain ? &edits : nullptr)) {
        // FFmpeg took another track for the sound than the one whose edits were read.
        Close();
        fStream = -1;
        Open(nullptr);
    }
}

bool TFfmpegDecoder::Open(const TMp4Edits* aEdits) {
    fSource.Position = 0;
    fSource.Error = 0;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferBytes));
    if (buffer == nullptr) {
        throw std::bad_alloc();
    }
    fIo = avio_alloc_context(buffer, IoBufferBytes, 0, &fSource, ReadPacket, nullptr, Seek);
    if (fIo == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    fFormat = avformat_alloc_context();
    if (fFormat == nullptr) {
        throw std::bad_alloc();
    }
    fFormat->pb = fIo;
    fFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    fFormat->io_open = RefuseNestedOpen;
    fFormat->format_whitelist = av_strdup(FormatWhitelist);
    fFormat->codec_whitelist = av_strdup(CodecWhitelist);
    fFormat->protocol_whitelist = av_strdup("");
    fFormat->probesize = ProbeBytes;
    fFormat->max_analyze_duration = AnalyzeMicroseconds;
    AVDictionary* options = nullptr;
    if (aEdits != nullptr) {
        av_dict_set(&options, "advanced_editlist", "0", 0);
    }
    const int opened = avformat_open_input(&fFormat, "", nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // The context is freed on failure.
        if (fSource.Error != 0) {
            throw TRefusal(std::string("it could not be read: ") + std::strerror(fSource.Error));
        }
        if (fKind != nullptr) {
            throw TRefusal(std::string("its first bytes are those of ") + fKind +
                           ", but its container cannot be read: " + ErrorText(opened));
        }
        throw TRefusal("it is in no sound format that this program reads");
    }
    if (const int error = avformat_find_stream_info(fFormat, nullptr); error < 0) {
        if (fSource.Error != 0) {
            throw TRefusal(std::string("it could not be read: ") + std::strerror(fSource.Error));
        }
        throw TRefusal("it is " + ContainerPhrase(*fFormat) +
                       " whose streams cannot be read: " + ErrorText(error));
    }
    for (unsigned i = 0; i < fFormat->nb_streams && fStream < 0; ++i) {
        if (fFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            fStream = static_cast<int>(i);
        }
    }
    if (fStream < 0) {
        throw TRefusal(NoSoundStream(*fFormat));
    }
    // Only the sound stream's packets are read.
    for (unsigned i = 0; i < fFormat->nb_streams; ++i) {
        if (static_cast<int>(i) != fStream) {
            fFormat->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    const AVStream& stream = *fFormat->streams[fStream];
    if (aEdits != nullptr &&
        (av_match_name("mov", fFormat->iformat->name) == 0 || aEdits->Track != fStream ||
         stream.time_base.num != 1 || stream.time_base.den != aEdits->TimeScale)) {
        return false;
    }
    const AVCodecParameters& parameters = *stream.codecpar;
    const std::string what =
        "it is " + CodecName(parameters.codec_id) + " in " + ContainerPhrase(*fFormat);
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr || av_match_list(codec->name, CodecWhitelist, ',') <= 0) {
        throw TRefusal(what + ", which this program does not decode");
    }
    fCodec = avcodec_alloc_context3(codec);
    fPacket = av_packet_alloc();
    fFrame = av_frame_alloc();
    if (fCodec == nullptr || fPacket == nullptr || fFrame == nullptr) {
        throw std::bad_alloc();
    }
    if (const int error = avcodec_parameters_to_context(fCodec, &parameters); error < 0) {
        throw TRefusal(what + ", and its parameters cannot be read: " + ErrorText(error));
    }
    // The time base lets the decoder trim the encoder's delay and padding that the container
    // declares.
    fCodec->pkt_timebase = stream.time_base;
    fCodec->codec_whitelist = av_strdup(CodecWhitelist);
    if (const int error = avcodec_open2(fCodec, codec, nullptr); error < 0) {
        throw TRefusal(what + ", and its decoder refuses it: " + ErrorText(error));
    }
    const int channels = fCodec->ch_layout.nb_channels;
    if (channels <= 0) {
        throw TRefusal(what + ", and it declares no channels");
    }
    if (fCodec->sample_rate <= 0) {
        throw TRefusal(what + ", and its sample rate of " + std::to_string(fCodec->sample_rate) +
                       " Hz is not valid");
    }

    TSoundInfo info;
    info.SampleRate = fCodec->sample_rate;
    switch (fCodec->sample_fmt) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        info.Samples = TSampleType::Short;
        break;
    default:
        info.Samples = TSampleType::Float;
    }
    AVChannelLayout layout{};
    if (fCodec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, channels);
    } else {
        av_channel_layout_copy(&layout, &fCodec->ch_layout);
    }
    if (channels <= 2) {
        // One channel plays as mono and two as stereo, whatever places they name.
        info.Channels = channels;
        av_channel_layout_uninit(&layout);
        av_channel_layout_default(&layout, channels);
        fOutMask = layout.u.mask;
    } else {
        // Channels in a layout the library has keep their places, and the buffer format orders
        // them; any other layout is mixed to the nearest one the library has.
        fOutMask = TargetMask(layout);
        info.Channels = std::popcount(fOutMask);
        for (int i = 0; i < 64; ++i) {
            if ((fOutMask >> i & 1) != 0) {
                info.Placement.push_back(ChannelOf(static_cast<AVChannel>(i)));
            }
        }
    }
    av_channel_layout_uninit(&layout);
    // FFmpeg's simple reading of an edit list leaves the stream as long as the track; the edit
    // says how much of it plays.
    const std::int64_t duration =
        aEdits != nullptr && aEdits->Length > 0 ? aEdits->Length : stream.duration;
    if (duration > 0 && duration != AV_NOPTS_VALUE) {
        info.Frames = av_rescale_q(duration, stream.time_base, {1, info.SampleRate});
    } else if (fFormat->duration > 0) {
        info.Frames = av_rescale(fFormat->duration, info.SampleRate, AV_TIME_BASE);
    }
    // The MP4 demuxer trims the encoder's delay that an edit list declares, but not the padding
    // at the end: the edit's length, which is the stream's, ends the sound.
    if (av_match_name("mov", fFormat->iformat->name) != 0 && duration > 0 &&
        duration != AV_NOPTS_VALUE) {
        fLength = info.Frames;
    }
    fInfo = std::move(info);
    return true;
}

bool TFfmpegDecoder::Convert(const AVFrame& aFrame) {
    char described[256] = {};
    av_channel_layout_describe(&aFrame.ch_layout, described, sizeof described);
    if (fResample == nullptr || aFrame.format != fInFormat || aFrame.sample_rate != fInRate ||
        fInLayout != described) {
        swr_free(&fResample);
        AVChannelLayout in{};
        if (aFrame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in, aFrame.ch_layout.nb_channels);
        } else {
            av_channel_layout_copy(&in, &aFrame.ch_layout);
        }
        AVChannelLayout out{};
        av_channel_layout_from_mask(&out, fOutMask);
        const AVSampleFormat format =
            fInfo.Samples == TSampleType::Short ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
        int error = swr_alloc_set_opts2(&fResample, &out, format, fInfo.SampleRate, &in,
                                        static_cast<AVSampleFormat>(aFrame.format),
                                        aFrame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (error >= 0) {
            error = swr_init(fResample);
        }
        if (error < 0) {
            fFault = "its sound of " + std::string(described) +
                     " cannot be mixed to the speakers it plays on: " + ErrorText(error);
            return false;
        }
        fInFormat = aFrame.format;
        fInRate = aFrame.sample_rate;
        fInLayout = described;
    }
    const int room = swr_get_out_samples(fResample, aFrame.nb_samples);
    const std::size_t frameBytes =
        static_cast<std::size_t>(fInfo.Channels) *
        (fInfo.Samples == TSampleType::Short ? sizeof(std::int16_t) : sizeof(float));
    fPending.resize(
        std::max<std::size_t>(fPending.size(), static_cast<std::size_t>(room) * frameBytes));
    std::uint8_t* out = fPending.data();
    const int converted =
        swr_convert(fResample, &out, room, const_cast<const std::uint8_t**>(aFrame.extended_data),
                    aFrame.nb_samples);
    if (converted < 0) {
        fFault = "its sound cannot be converted: " + ErrorText(converted);
        return false;
    }
    fHeld = converted;
    fUsed = 0;
    return true;
}

bool TFfmpegDecoder::DecodeMore() {
    while (!fEnd) {
        const int received = avcodec_receive_frame(fCodec, fFrame);
        if (received == 0) {
            const bool converted = Convert(*fFrame);
            av_frame_unref(fFrame);
            if (!converted) {
                fEnd = true;
                return false;
            }
            if (fHeld > 0) {
                return true;
            }
            continue;
        }
        if (received == AVERROR_EOF) {
            fEnd = true;
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            fFault = ErrorText(received);
            fEnd = true;
            return false;
        }
        if (fFlushed) {
            fEnd = true;
            return false;
        }
        const int read = av_read_frame(fFormat, fPacket);
        if (read == AVERROR_EOF) {
            avcodec_send_packet(fCodec, nullptr);
            fFlushed = true;
            continue;
        }
        if (read < 0) {
            fFault = ErrorText(read);
            fEnd = true;
            return false;
        }
        if (fPacket->stream_index != fStream) {
            av_packet_unref(fPacket);
            continue;
        }
        const int sent = avcodec_send_packet(fCodec, fPacket);
        av_packet_unref(fPacket);
        // A damaged packet is passed over, as players do, and the sound goes on after it.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
            fFault = ErrorText(sent);
            fEnd = true;
            return false;
        }
    }
    return false;
}

template <typename Sample>
std::int64_t TFfmpegDecoder::ReadFrames(Sample* aOut, std::int64_t aFrames) {
    const auto channels = static_cast<std::int64_t>(fInfo.Channels);
    if (fLength >= 0) {
        aFrames = std::min(aFrames, fLength - fDelivered);
    }
    std::int64_t done = 0;
    while (done < aFrames) {
        if (fUsed == fHeld) {
            if (!DecodeMore()) {
                break;
            }
            continue;
        }
        const std::int64_t frames = std::min(fHeld - fUsed, aFrames - done);
        const std::int64_t count = frames * channels;
        Sample* to = aOut + done * channels;
        if (fInfo.Samples == TSampleType::Short) {
            const auto* from =
                reinterpret_cast<const std::int16_t*>(fPending.data()) + fUsed * channels;
            for (std::int64_t i = 0; i < count; ++i) {
                if constexpr (std::is_same_v<Sample, float>) {
                    to[i] = static_cast<float>(from[i]) * 0x1p-15f;
                } else {
                    to[i] = from[i];
                }
            }
        } else {
            const auto* from = reinterpret_cast<const float*>(fPending.data()) + fUsed * channels;
            for (std::int64_t i = 0; i < count; ++i) {
                if constexpr (std::is_same_v<Sample, float>) {
                    to[i] = from[i];
                } else {
                    to[i] = ShortSample(from[i]);
                }
            }
        }
        fUsed += frames;
        done += frames;
    }
    fDelivered += done;
    return done;
}

std::int64_t TFfmpegDecoder::Read(std::int16_t* aOut, std::int64_t aFrames) {
    return ReadFrames(aOut, aFrames);
}

std::int64_t TFfmpegDecoder::Read(float* aOut, std::int64_t aFrames) {
    return ReadFrames(aOut, aFrames);
}

void TFfmpegDecoder::Rewind() {
    // Nothing handed out yet: the next read starts at the first frame as it is. A queue primed
    // straight after the open must not pay for a second open, which for an hour of AAC in MP4
    // reads its whole index again.
    if (fDelivered == 0 && fHeld == 0 && !fEnd) {
        return;
    }
    // Not a seek to the start: after one, FFmpeg 5.1 plays the delay of an MP4 or Opus file that
    // it trimmed at the open (measured: the second play differed from the first).
    const TSoundInfo was = fInfo;
    Close();
    fStream = -1;
    try {
        Open();
    } catch (...) {
        Close();
        fEnd = true;
        throw;
    }
    if (fInfo.Channels != was.Channels || fInfo.SampleRate != was.SampleRate ||
        fInfo.Samples != was.Samples) {
        const std::string now = std::to_string(fInfo.Channels) + " channels at " +
                                std::to_string(fInfo.SampleRate) + " Hz";
        Close();
        fEnd = true;
        fInfo = was;
        throw TRefusal("it was changed while it was open: it now holds " + now +
                       ", where it held " + std::to_string(was.Channels) + " at " +
                       std::to_string(was.SampleRate) + " Hz");
    }
    fInfo = was;
}

} // namespace pellmar
