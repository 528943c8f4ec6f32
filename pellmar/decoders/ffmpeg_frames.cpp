// The decoding loop of FFmpeg's decoder: packets to frames, each converted by the resampler to
// the sound's one format, an MP4 edit applied frame by frame, a damaged frame passed over or
// ending the sound as its codec's checks say, and the frames handed out in either sample type.
#include "ffmpeg_decoder.h"

#include "ffmpeg_checks.h"
#include "ffmpeg_layout.h"
#include "ffmpeg_log.h"
#include "ffmpeg_rate.h"
#include "ffmpeg_words.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace pellmar {

using detail::ErrorText;

bool TFfmpegDecoder::Convert(const AVFrame& aFrame) {
    fHeld = fUsed = 0;
    char described[256] = {};
    av_channel_layout_describe(&aFrame.ch_layout, described, sizeof described);
    if (fResample == nullptr || aFrame.format != fInFormat || aFrame.sample_rate != fInRate ||
        fInLayout != described) {
        // The resampler holds the last frames of the sound before the change (a filter's length
        // of them where the rate was converted): they play before the new sound.
        if (fResample != nullptr && !Resample(nullptr, 0)) {
            return false;
        }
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
        if (error >= 0 && Converting()) {
            error = detail::SetDownConversion(*fResample);
        }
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
    return Resample(const_cast<const std::uint8_t**>(aFrame.extended_data), aFrame.nb_samples);
}

bool TFfmpegDecoder::Resample(const std::uint8_t** aIn, int aFrames) {
    const int room = swr_get_out_samples(fResample, aFrames);
    if (room < 0) {
        fFault = "its sound cannot be converted: " + ErrorText(room);
        return false;
    }
    const std::size_t frameBytes =
        static_cast<std::size_t>(fInfo.Channels) *
        (fInfo.Samples == TSampleType::Short ? sizeof(std::int16_t) : sizeof(float));
    const auto held = static_cast<std::size_t>(fHeld);
    fPending.resize(
        std::max(fPending.size(), (held + static_cast<std::size_t>(room)) * frameBytes));
    std::uint8_t* out = fPending.data() + held * frameBytes;
    const int converted = swr_convert(fResample, &out, room, aIn, aFrames);
    if (converted < 0) {
        fFault = "its sound cannot be converted: " + ErrorText(converted);
        return false;
    }
    fHeld += converted;
    return true;
}

TFfmpegDecoder::TTaken TFfmpegDecoder::TakeFrame() {
    std::int64_t label = 0;
    if (fTarget < 0) {
        if (!fOriginKnown) {
            NoteOrigin(*fFrame);
        }
        // Frames at another rate are converted, and the frames of the sound after them no longer
        // lie where the timestamps put them.
        fOtherRate = fOtherRate || fFrame->sample_rate != fDecodedRate;
    } else if (!LabelFrame(*fFrame, label)) {
        av_frame_unref(fFrame);
        fEnd = true;
        return TTaken::Ended;
    }
    // Where the rate is converted, the resampler gives a frame's sound later than the frame
    // comes, and the first of it keeps the first frame's place.
    const std::int64_t next =
        label + av_rescale(fFrame->nb_samples, fInfo.SampleRate, fDecodedRate);
    const bool converted = Convert(*fFrame);
    av_frame_unref(fFrame);
    if (fTarget >= 0) {
        if (!converted) {
            fEnd = true;
            return TTaken::Ended;
        }
        if (!Converting()) {
            return DropBeforeTarget(label, label + fHeld) ? TTaken::Pending : TTaken::More;
        }
        fOutLabel = fOutLabel < 0 ? label : fOutLabel;
        const std::int64_t first = fOutLabel;
        fOutLabel += fHeld;
        return DropBeforeTarget(first, next) ? TTaken::Pending : TTaken::More;
    }
    if (!converted) {
        // The frames before the change that the resampler gave back still play.
        fEnd = true;
        return PassEditStart() ? TTaken::Pending : TTaken::Ended;
    }
    return PassEditStart() ? TTaken::Pending : TTaken::More;
}

bool TFfmpegDecoder::SendNextPacket() {
    const int read = av_read_frame(fFormat, fPacket);
    if (read == AVERROR_EOF) {
        avcodec_send_packet(fCodec, nullptr);
        fFlushed = true;
        return true;
    }
    if (read < 0) {
        fFault = ErrorText(read);
        return false;
    }
    const bool sound = fPacket->stream_index == fStream && (!fFollowing || FollowIndex(*fPacket));
    if (!sound || fLate) {
        av_packet_unref(fPacket);
        return !fLate;
    }
    const int sent = avcodec_send_packet(fCodec, fPacket);
    av_packet_unref(fPacket);
    if (LoggedRejection()) {
        return PassOver(AVERROR_INVALIDDATA);
    }
    return sent >= 0 || sent == AVERROR(EAGAIN) || PassOver(sent);
}

bool TFfmpegDecoder::DecodeMore() {
    while (!fEnd) {
        const int received = avcodec_receive_frame(fCodec, fFrame);
        if (received == 0 && LoggedRejection()) {
            av_frame_unref(fFrame);
            PassOver(AVERROR_INVALIDDATA);
            fEnd = true;
            return false;
        }
        if (received == 0) {
            if (const TTaken taken = TakeFrame(); taken != TTaken::More) {
                return taken == TTaken::Pending;
            }
            continue;
        }
        if (received == AVERROR_EOF) {
            fEnd = true;
            fHeld = fUsed = 0;
            // A seek's frame past the end: a resampler that converts no rate holds no frames, and
            // one that does holds the last of the sound, which may hold the seek's frame.
            if (fTarget >= 0) {
                if (!Converting() || fResample == nullptr || fOutLabel < 0 ||
                    !Resample(nullptr, 0)) {
                    return false;
                }
                const std::int64_t first = fOutLabel;
                fOutLabel += fHeld;
                return DropBeforeTarget(first, fOutLabel);
            }
            // The last frames of the sound, which the resampler still holds.
            return fResample != nullptr && Resample(nullptr, 0) && PassEditStart();
        }
        if (received != AVERROR(EAGAIN)) {
            if (!PassOver(received)) {
                fEnd = true;
                return false;
            }
            continue;
        }
        if (fFlushed || !SendNextPacket()) {
            fEnd = true;
            return false;
        }
    }
    return false;
}

bool TFfmpegDecoder::PassEditStart() {
    const std::int64_t skipped = std::min(fSkip, fHeld - fUsed);
    fUsed += skipped;
    fSkip -= skipped;
    return fHeld > fUsed;
}

bool TFfmpegDecoder::LoggedRejection() const {
    // The frame that failed would play as it decoded: a click in a lossless stream.
    return detail::ChecksOnlyLogged(fCodec->codec_id) && detail::TakeLoggedError(*fCodec);
}

bool TFfmpegDecoder::PassOver(int aError) {
    // A damaged packet of a lossy stream is passed over, as players do, and the sound goes on
    // after it; one of a lossless stream, or one whose own check failed, is damage.
    if (aError == AVERROR_INVALIDDATA && !detail::RejectionEndsSound(fCodec->codec_id)) {
        return true;
    }
    fFault = detail::RejectionWords(fCodec->codec_id, aError);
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

} // namespace pellmar
