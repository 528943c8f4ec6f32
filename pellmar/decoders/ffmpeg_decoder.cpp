// FFmpeg's demuxers and decoders over a byte source: the open in its steps, the sound's
// description with an MP4 edit in its frames, and the rewind (the decoding loop is beside it).
#include "ffmpeg_decoder.h"

#include "ffmpeg_checks.h"
#include "ffmpeg_index.h"
#include "ffmpeg_input.h"
#include "ffmpeg_layout.h"
#include "ffmpeg_log.h"
#include "ffmpeg_rate.h"
#include "ffmpeg_tags.h"
#include "ffmpeg_words.h"
#include "mp4_edits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellmar {

using detail::ContainerPhrase;
using detail::ErrorText;
using detail::TMp4Edits;

namespace {

// Raises the refusal for a file whose read failed, where one did.
void RefuseIfUnread(const TByteSource& aSource) {
    if (aSource.Error != 0) {
        throw TRefusal(std::string("it could not be read: ") + std::strerror(aSource.Error));
    }
}

} // namespace

TFfmpegDecoder::TFfmpegDecoder(TByteSource& aSource, const char* aKind)
    : fSource(aSource), fKind(aKind) {
    detail::SilenceLog();
    try {
        Open();
        fInfo.Tags = detail::ReadTags(*fFormat, fStream, fSource);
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
    detail::FreeSourceIo(fIo);
    fInFormat = -1;
    fInRate = 0;
    fInLayout.clear();
    fHeld = fUsed = 0;
    fLength = -1;
    fSkip = 0;
    fDelivered = 0;
    fFlushed = fEnd = false;
    fFault.clear();
    fTarget = fNextLabel = fOutLabel = -1;
    fLate = fFollowing = fIndexGiven = false;
    fMark = nullptr;
}

void TFfmpegDecoder::Open() {
    fSource.Error = 0;
    if (!fWalked) {
        fEdits = detail::Mp4Edits(fSource);
        fWalked = true;
    }
    if (!Open(fEdits.Plain ? &fEdits : nullptr)) {
        // FFmpeg took another track for the sound than the one whose edits were read: FFmpeg
        // reads the edits itself, now and at every rewind.
        Close();
        fStream = -1;
        fEdits = {};
        Open(nullptr);
    }
}

bool TFfmpegDecoder::Open(const TMp4Edits* aEdits) {
    OpenContainer(aEdits != nullptr);
    FindSoundStream();
    const AVStream& stream = *fFormat->streams[fStream];
    if (aEdits != nullptr &&
        (av_match_name("mov", fFormat->iformat->name) == 0 || aEdits->Track != fStream ||
         stream.time_base.num != 1 || stream.time_base.den != aEdits->TimeScale)) {
        return false;
    }
    // An edit is applied here, frame by frame, whatever the codec: FFmpeg's simple reading of it
    // skips the edit's start for AAC alone (and counts it in the track's units as if they were
    // frames), so nothing that the demuxer or the decoder would skip is skipped.
    const bool edited = aEdits != nullptr && aEdits->Length > 0;
    OpenCodec(edited);
    DescribeSound(edited ? aEdits : nullptr);
    return true;
}

void TFfmpegDecoder::OpenContainer(bool aSimpleEdits) {
    fSource.Position = 0;
    fSource.Error = 0;
    fIo = detail::OpenSourceIo(fSource);
    fFormat = detail::FencedFormat(fIo, fKind);
    AVDictionary* options = nullptr;
    if (aSimpleEdits) {
        av_dict_set(&options, "advanced_editlist", "0", 0);
    }
    const int opened = avformat_open_input(&fFormat, "", nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // The context is freed on failure. What the file is, where a demuxer outside the fence
        // knows it (a video container), or one of ours knows it and does not open it.
        RefuseIfUnread(fSource);
        const AVInputFormat* probed = detail::ProbeUnfenced(fSource);
        RefuseIfUnread(fSource);
        throw TRefusal(detail::UnopenedReason(probed, probed != nullptr && detail::Fenced(*probed),
                                              fKind, opened));
    }
    if (const int error = avformat_find_stream_info(fFormat, nullptr); error < 0) {
        RefuseIfUnread(fSource);
        throw TRefusal("it is " + ContainerPhrase(*fFormat) +
                       " whose streams cannot be read: " + ErrorText(error));
    }
    // A read that failed while the file was opened and that the demuxer got over (an MP3's tag
    // looked for at the file's end, on a disk failing there) is no damage: FFmpeg's I/O would
    // otherwise give it back at the end of the sound in place of the end.
    fIo->error = 0;
}

void TFfmpegDecoder::FindSoundStream() {
    for (unsigned i = 0; i < fFormat->nb_streams && fStream < 0; ++i) {
        if (fFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            fStream = static_cast<int>(i);
        }
    }
    if (fStream < 0) {
        throw TRefusal(detail::NoSoundStream(*fFormat));
    }
    // Only the sound stream's packets are read.
    for (unsigned i = 0; i < fFormat->nb_streams; ++i) {
        if (static_cast<int>(i) != fStream) {
            fFormat->streams[i]->discard = AVDISCARD_ALL;
        }
    }
}

void TFfmpegDecoder::OpenCodec(bool aSkipNothing) {
    const AVStream& stream = *fFormat->streams[fStream];
    const AVCodecParameters& parameters = *stream.codecpar;
    const std::string what =
        "it is " + detail::CodecName(parameters.codec_id) + " in " + ContainerPhrase(*fFormat);
    const AVCodec* codec = detail::ChooseCodecDecoder(parameters.codec_id);
    if (codec == nullptr || av_match_list(codec->name, detail::CodecWhitelist, ',') <= 0) {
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
    fCodec->codec_whitelist = av_strdup(detail::CodecWhitelist);
    if (aSkipNothing) {
        fCodec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    }
    AVDictionary* options = nullptr;
    detail::TurnOnChecks(*fCodec, &options);
    const int opened = avcodec_open2(fCodec, codec, &options);
    av_dict_free(&options);
    if (const int error = opened; error < 0) {
        throw TRefusal(what + ", and its decoder refuses it: " + ErrorText(error));
    }
    // An error noted for a context freed before this one was made at its address is not this
    // decoder's.
    detail::TakeLoggedError(*fCodec);
    if (fCodec->ch_layout.nb_channels <= 0) {
        throw TRefusal(what + ", and it declares no channels");
    }
    if (fCodec->sample_rate <= 0) {
        throw TRefusal(what + ", and its sample rate of " + std::to_string(fCodec->sample_rate) +
                       " Hz is not valid");
    }
}

void TFfmpegDecoder::DescribeSound(const TMp4Edits* aEdit) {
    const AVStream& stream = *fFormat->streams[fStream];
    TSoundInfo info;
    info.SampleRate = detail::PlayedRate(*fCodec);
    fDecodedRate = fCodec->sample_rate;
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
    fOutMask = detail::OutputSpeakers(fCodec->ch_layout, info);
    const bool known = stream.duration > 0 && stream.duration != AV_NOPTS_VALUE;
    if (aEdit != nullptr) {
        // The edit in the sound's frames, from the track's units, which need not be frames.
        // FFmpeg's simple reading leaves the stream as long as the track, which may end first.
        fSkip = av_rescale(aEdit->Start, info.SampleRate, aEdit->TimeScale);
        fLength = av_rescale(aEdit->Length, info.SampleRate, aEdit->TimeScale);
        std::int64_t held =
            known ? av_rescale(stream.duration - aEdit->Start, info.SampleRate, aEdit->TimeScale)
                  : fLength;
        // Opus' header declares its pre-skip, which FFmpeg's full reading skips where the edit
        // starts at the track's first frame (and the edit's start in its place otherwise): the
        // edit then plays from the pre-skip on and ends where it says.
        const std::int64_t preSkip = fCodec->codec_id == AV_CODEC_ID_OPUS ? fCodec->delay : 0;
        if (fSkip == 0 && preSkip > 0) {
            fSkip = preSkip;
            fLength = std::max<std::int64_t>(fLength - preSkip, 0);
            held -= preSkip;
        }
        info.Frames = std::clamp<std::int64_t>(held, 0, fLength);
    } else if (known) {
        info.Frames = av_rescale_q(stream.duration, stream.time_base, {1, info.SampleRate});
    } else if (fFormat->duration > 0) {
        info.Frames = av_rescale(fFormat->duration, info.SampleRate, AV_TIME_BASE);
    }
    // FFmpeg's full reading of an MP4 edit list trims the encoder's delay but not the padding at
    // the end: the stream's length, which is the edits', ends the sound.
    if (aEdit == nullptr && av_match_name("mov", fFormat->iformat->name) != 0 && known) {
        fLength = info.Frames;
    }
    fInfo = std::move(info);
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
