// The seek of FFmpeg's decoder: the demuxer moved to a point before the frame asked for, by the
// container's timestamps or by the index of the packets, the decoder flushed, and the frames
// decoded from there labelled with the frames that a read from the start gives them and dropped
// up to the one asked for.
#include "ffmpeg_decoder.h"

#include "ffmpeg_checks.h"
#include "ffmpeg_index.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <iterator>

namespace pellmar {
namespace {

// Decoded before the frame asked for, so that a lossy codec's state (the previous frame's overlap,
// an MP3 frame's bit reservoir, the spectral bands' history of SBR) is as a read from the start
// left it. Musepack's decoder gives no sound for 32 frames after a flush.
constexpr double LossyPrerollSeconds = 0.3;
constexpr double MusepackPrerollSeconds = 2.0;
// Tries with four times the preroll each, where the demuxer landed after the frames to decode
// (its seek is an estimate) or Musepack's decoder kept silent longer; then the reading default.
constexpr int MostTries = 3;

// Containers whose timestamps are the sample tables' (MP4 and its kin), the granules' (Ogg), or a
// count of blocks or frames of a known length (WavPack, TTA, Monkey's Audio, AVI's chunks).
constexpr const char* TimestampFormats[] = {"mov", "ogg", "wv", "tta", "ape", "avi"};
// Raw streams, which FFmpeg reads from any byte at which a frame begins, and containers whose
// timestamps are rounded or estimated, which are moved to by time and then followed by the index.
constexpr const char* IndexedFormats[] = {"mp3", "aac", "ac3", "eac3", "matroska", "mpc", "mpc8"};
constexpr const char* ByteSeekFormats[] = {"mp3", "aac", "ac3", "eac3"};

template <std::size_t N> bool NamedIn(const char* aName, const char* const (&aNames)[N]) {
    return std::any_of(std::begin(aNames), std::end(aNames),
                       [&](const char* name) { return av_match_name(name, aName) != 0; });
}

// The demuxer's packet side data that asks the decoder to drop samples, set to aTrim.
bool SetTrim(AVPacket& aPacket, const detail::TPacketTrim& aTrim) {
    std::size_t bytes = 0;
    std::uint8_t* side = av_packet_get_side_data(&aPacket, AV_PKT_DATA_SKIP_SAMPLES, &bytes);
    if (side == nullptr && (aTrim.Skip != 0 || aTrim.Discard != 0)) {
        side = av_packet_new_side_data(&aPacket, AV_PKT_DATA_SKIP_SAMPLES, 10);
        bytes = 10;
        if (side == nullptr) {
            return false;
        }
        std::fill_n(side, 10, std::uint8_t{0});
    }
    if (side != nullptr && bytes >= 10) {
        AV_WL32(side, aTrim.Skip);
        AV_WL32(side + 4, aTrim.Discard);
    }
    return true;
}

} // namespace

TFfmpegDecoder::TWay TFfmpegDecoder::ChooseWay() const {
    const char* name = fFormat->iformat->name;
    // FFmpeg 5.1 stamps the packets of the first Ogg page that it reads after a seek of a Speex
    // stream a page late (measured: by 14 packets, 4,480 frames); the index counts them.
    if (av_match_name("ogg", name) != 0 &&
        fFormat->streams[fStream]->codecpar->codec_id == AV_CODEC_ID_SPEEX) {
        return TWay::Index;
    }
    if (NamedIn(name, TimestampFormats)) {
        return TWay::Timestamps;
    }
    return NamedIn(name, IndexedFormats) ? TWay::Index : TWay::Reading;
}

std::int64_t TFfmpegDecoder::PrerollFrames() const {
    const AVCodecParameters& parameters = *fFormat->streams[fStream]->codecpar;
    if (detail::RejectionEndsSound(parameters.codec_id)) {
        // Lossless frames and PCM decode on their own.
        return 0;
    }
    const bool musepack = parameters.codec_id == AV_CODEC_ID_MUSEPACK7 ||
                          parameters.codec_id == AV_CODEC_ID_MUSEPACK8;
    const double seconds = musepack ? MusepackPrerollSeconds : LossyPrerollSeconds;
    const auto frames = static_cast<std::int64_t>(seconds * fInfo.SampleRate);
    const std::int64_t declared =
        parameters.seek_preroll > 0 && parameters.sample_rate > 0
            ? av_rescale(parameters.seek_preroll, fInfo.SampleRate, parameters.sample_rate)
            : 0;
    return std::max(frames, declared);
}

std::int64_t TFfmpegDecoder::Seek(std::int64_t aFrame) {
    if (aFrame <= 0 || fFormat == nullptr) {
        Rewind();
        return 0;
    }
    if (!fWayChosen) {
        fWay = ChooseWay();
        fWayChosen = true;
    }
    if (fLength >= 0) {
        // Past an MP4 edit's end lies the encoder's padding, which no read hands out.
        aFrame = std::min(aFrame, fLength);
    }
    std::int64_t preroll = PrerollFrames();
    for (int attempt = 0; attempt < MostTries && fWay != TWay::Reading && !fOtherRate;
         ++attempt, preroll *= 4) {
        if (const std::int64_t landed = SeekOnce(aFrame, preroll); landed >= 0) {
            return landed;
        }
        // Whatever the try left is read afresh: the rewind below opens the file again.
        fEnd = true;
        if (fSource.Error != 0) {
            // A read failed on the way: the reading default meets it where a read would.
            break;
        }
    }
    fEnd = true;
    return TDecoder::Seek(aFrame);
}

std::int64_t TFfmpegDecoder::SeekOnce(std::int64_t aFrame, std::int64_t aPreroll) {
    if (fWay == TWay::Timestamps && !fOriginKnown) {
        // Nothing decoded since the open: the first frame shows where the sound starts.
        DecodeMore();
        if (!fOriginKnown) {
            fWay = TWay::Reading;
            return -1;
        }
    }
    // Before the first frame where the frame asked for is near it: the packets before the sound's
    // start (an encoder's delay) feed the state of those after them.
    const std::int64_t from = aFrame - aPreroll;
    StartOver();
    const bool placed = fWay == TWay::Timestamps ? PlaceByTimestamps(from) : PlaceByIndex(from);
    if (!placed) {
        return -1;
    }
    fTarget = aFrame;
    fDecodeFrom = from;
    while (fTarget >= 0 && DecodeMore()) {
    }
    if (fLate || fOtherRate || fWay == TWay::Reading) {
        fTarget = -1;
        return -1;
    }
    if (fTarget >= 0) {
        // The sound ends before the frame asked for: at its end, or at damage that Fault names.
        fTarget = -1;
        if (fNextLabel < 0) {
            return -1;
        }
        fDelivered = fLength >= 0 ? std::min(fNextLabel, fLength) : fNextLabel;
        return fDelivered;
    }
    fDelivered = aFrame;
    return aFrame;
}

void TFfmpegDecoder::StartOver() {
    avcodec_flush_buffers(fCodec);
    swr_free(&fResample);
    fInFormat = -1;
    fInRate = 0;
    fInLayout.clear();
    fHeld = fUsed = 0;
    fSkip = 0;
    fFlushed = fEnd = false;
    fFault.clear();
    fNextLabel = -1;
    fLate = false;
    fFollowing = false;
    fMark = nullptr;
}

bool TFfmpegDecoder::PlaceByTimestamps(std::int64_t aFrom) {
    const AVStream& stream = *fFormat->streams[fStream];
    const std::int64_t at =
        av_rescale_q_rnd(aFrom + fOrigin, {1, fInfo.SampleRate}, stream.time_base, AV_ROUND_DOWN);
    return av_seek_frame(fFormat, fStream, at, AVSEEK_FLAG_BACKWARD) >= 0;
}

bool TFfmpegDecoder::PlaceByIndex(std::int64_t aFrom) {
    if (!fIndexTried) {
        fIndexTried = true;
        fIndex = detail::TPacketIndex::Build(fSource, fStream, fInfo.SampleRate);
    }
    if (!fIndex) {
        // A read that failed says nothing of the file: the next jump makes the index again.
        if (fSource.Error != 0) {
            fIndexTried = false;
        } else {
            fWay = TWay::Reading;
        }
        return false;
    }
    const detail::TIndexMark* mark = &fIndex->MarkAtOrBefore(aFrom);
    // By time, to a mark before: the demuxer may land inside a run of packets at one position
    // (an Ogg page, whose first packet may have begun on the page before), and the mark's run
    // must be read from its start.
    const bool bytes = NamedIn(fFormat->iformat->name, ByteSeekFormats);
    const int moved = bytes ? av_seek_frame(fFormat, fStream, mark->Pos, AVSEEK_FLAG_BYTE)
                            : av_seek_frame(fFormat, fStream, fIndex->MarkBefore(*mark).Pts,
                                            AVSEEK_FLAG_BACKWARD);
    if (moved < 0) {
        return false;
    }
    // The decoder's labels are frames from here on, as the index counts them.
    fCodec->pkt_timebase = {1, fInfo.SampleRate};
    fMark = mark;
    fLastPos = -1;
    fFollowing = true;
    return true;
}

bool TFfmpegDecoder::FollowIndex(AVPacket& aPacket) {
    if (fMark != nullptr) {
        // Looking for the mark: the packets before it are passed over; one past it, or the mark's
        // run met at the landing (but at the file's first packet), means the demuxer landed late.
        const bool runStart = fLastPos != aPacket.pos && (fLastPos >= 0 || fMark->Packet == 0);
        fLastPos = aPacket.pos;
        if (aPacket.pos < fMark->Pos) {
            return false;
        }
        if (aPacket.pos != fMark->Pos || aPacket.size != fIndex->Size(fMark->Packet) ||
            (!runStart && !NamedIn(fFormat->iformat->name, ByteSeekFormats))) {
            fLate = true;
            fFollowing = false;
            return false;
        }
        fNextPacket = fMark->Packet;
        fNextPacketFrame = fMark->Frame;
        fMark = nullptr;
    }
    if (fNextPacket >= fIndex->Packets() || aPacket.size != fIndex->Size(fNextPacket)) {
        // Not the packet that a read from the start met here: the labels end.
        fLate = fTarget >= 0;
        fFollowing = false;
        return !fLate;
    }
    const std::int64_t frame = fNextPacketFrame;
    const std::uint32_t frames = fIndex->Frames(fNextPacket);
    const detail::TPacketTrim trim = fIndex->Trim(fNextPacket);
    ++fNextPacket;
    fNextPacketFrame += frames;
    if (fTarget >= 0 && frame + frames < fDecodeFrom && trim.Skip == 0 && trim.Discard == 0) {
        return false;
    }
    aPacket.pts = aPacket.dts = frame;
    aPacket.duration = frames;
    return SetTrim(aPacket, trim);
}

void TFfmpegDecoder::NoteOrigin(const AVFrame& aFrame) {
    const AVStream& stream = *fFormat->streams[fStream];
    std::int64_t frames = 0;
    if (detail::ExactFrames(aFrame.pts, stream.time_base.num, stream.time_base.den,
                            fInfo.SampleRate, frames)) {
        // The edit's start, which this decoder drops itself, lies before the sound's first frame.
        fOrigin = frames + fSkip;
        fOriginKnown = true;
    }
}

bool TFfmpegDecoder::LabelFrame(const AVFrame& aFrame, std::int64_t& aLabel) {
    if (aFrame.sample_rate != fInfo.SampleRate) {
        fOtherRate = true;
        return false;
    }
    const AVStream& stream = *fFormat->streams[fStream];
    std::int64_t frames = 0;
    if (aFrame.pts == AV_NOPTS_VALUE) {
        // A packet's later frames (Monkey's Audio, Musepack) follow on from its first.
        if (fNextLabel < 0) {
            fLate = true;
            return false;
        }
        aLabel = fNextLabel;
    } else if (fWay == TWay::Index) {
        aLabel = aFrame.pts;
    } else if (detail::ExactFrames(aFrame.pts, stream.time_base.num, stream.time_base.den,
                                   fInfo.SampleRate, frames)) {
        aLabel = frames - fOrigin;
    } else {
        fWay = TWay::Reading;
        return false;
    }
    if (fNextLabel < 0 && aLabel > fTarget) {
        fLate = true;
        return false;
    }
    return true;
}

bool TFfmpegDecoder::DropBeforeTarget(std::int64_t aLabel) {
    const std::int64_t drop = std::clamp<std::int64_t>(fTarget - aLabel, 0, fHeld);
    fUsed = drop;
    fNextLabel = aLabel + fHeld;
    if (fHeld > fUsed) {
        fTarget = -1;
        return true;
    }
    return false;
}

} // namespace pellmar
