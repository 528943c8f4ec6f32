// FFmpeg's demuxers and decoders over a byte source, and its resampler mixing to the audio
// library's speaker layouts: the open in its steps, the decoding loop and the rewind.
#include "ffmpeg_decoder.h"

#include "ffmpeg_input.h"
#include "ffmpeg_layout.h"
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
#include <type_traits>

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
    detail::FreeSourceIo(fIo);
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
    const TMp4Edits edits = detail::Mp4Edits(fSource);
    if (!Open(edits.Plain ? &edits : nullptr)) {
        // FFmpeg took another track for the sound than the one whose edits were read.
        Close();
        fStream = -1;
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
    OpenCodec();
    DescribeSound(aEdits);
    return true;
}

void TFfmpegDecoder::OpenContainer(bool aSimpleEdits) {
    fSource.Position = 0;
    fSource.Error = 0;
    fIo = detail::OpenSourceIo(fSource);
    fFormat = detail::FencedFormat(fIo);
    AVDictionary* options = nullptr;
    if (aSimpleEdits) {
        av_dict_set(&options, "advanced_editlist", "0", 0);
    }
    const int opened = avformat_open_input(&fFormat, "", nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // The context is freed on failure.
        RefuseIfUnread(fSource);
        if (fKind != nullptr) {
            throw TRefusal(std::string("its first bytes are those of ") + fKind +
                           ", but its container cannot be read: " + ErrorText(opened));
        }
        throw TRefusal("it is in no sound format that this program reads");
    }
    if (const int error = avformat_find_stream_info(fFormat, nullptr); error < 0) {
        RefuseIfUnread(fSource);
        throw TRefusal("it is " + ContainerPhrase(*fFormat) +
                       " whose streams cannot be read: " + ErrorText(error));
    }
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

void TFfmpegDecoder::OpenCodec() {
    const AVStream& stream = *fFormat->streams[fStream];
    const AVCodecParameters& parameters = *stream.codecpar;
    const std::string what =
        "it is " + detail::CodecName(parameters.codec_id) + " in " + ContainerPhrase(*fFormat);
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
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
    if (const int error = avcodec_open2(fCodec, codec, nullptr); error < 0) {
        throw TRefusal(what + ", and its decoder refuses it: " + ErrorText(error));
    }
    if (fCodec->ch_layout.nb_channels <= 0) {
        throw TRefusal(what + ", and it declares no channels");
    }
    if (fCodec->sample_rate <= 0) {
        throw TRefusal(what + ", and its sample rate of " + std::to_string(fCodec->sample_rate) +
                       " Hz is not valid");
    }
}

void TFfmpegDecoder::DescribeSound(const TMp4Edits* aEdits) {
    const AVStream& stream = *fFormat->streams[fStream];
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
    fOutMask = detail::OutputSpeakers(fCodec->ch_layout, info);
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
}

bool TFfmpegDecoder::Convert(const AVFrame& aFrame) {
    char described[256] = {};
    av_channel_layout_describe(&aFrame.ch_layout, described, sizeof described);
    if (fResample == nullptr || aFrame.format != fInFormat || aFrame.sample_rate != fInRate ||
        fInLayout != described) {
        swr_free(&fResample);
        AVChannelLayout in{};
        detail::PlacedLayout(aFrame.ch_layout, in);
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
