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
// left it. Musepack's decoder gives no sound for 32 frames after a flush; Speex's comes within a
// 16-bit step of a read from the start only after two seconds (0.2 of full scale off after 0.3 s,
// measured). So do the speech codecs' and IMA4's, whose decoders carry their predictors from frame
// to frame (measured after 0.3 s and after 2 s: GSM 6.10 0.012 and 0; AMR-NB 0.0076 and 3e-7;
// AMR-WB 0.0097 and 6e-4; IMA4 in CAF 0.0028 and 0). In a sweep of 12 s, AMR-NB's still differ by
// 0.008 after 2 s and 0.006 after 4 s: that much does not converge.
constexpr double LossyPrerollSeconds = 0.3;
constexpr double SlowPrerollSeconds = 2.0;
// Tries with four times the preroll each, where the demuxer landed after the frames to decode
// (its seek is an estimate) or Musepack's decoder kept silent longer; then the reading default.
constexpr int MostTries = 3;

// Containers whose timestamps are the sample tables' (MP4 and its kin), the granules' (Ogg), or a
// count of blocks or frames of a known length (WavPack, TTA, Monkey's Audio, AVI's chunks).
// DSF and DSDIFF (IFF's demuxer) stamp their blocks of a fixed count of one-bit samples; CAF's
// come from its table of packets.
constexpr const char* TimestampFormats[] = {"mov", "ogg", "wv",  "tta", "ape",
                                            "avi", "dsf", "iff", "caf"};
// Raw streams, whose timestamps after a seek are estimates, and containers whose timestamps are
// rounded (Matroska's and Flash video's milliseconds, a transport stream's 90 kHz clock) or
// repeated (Musepack's): followed by the index. A transport stream's clock may also start anywhere
// and wrap, and its seek by time is a search among estimates. Raw AMR's seek is an estimate from
// the first frame's size. Any other (RealMedia, whose timestamps are milliseconds, and what FFmpeg
// reads after libsndfile's refusal) reads to the frame.
constexpr const char* IndexedFormats[] = {"mp3",   "aac",   "ac3",    "eac3", "matroska",
                                          "mpc",   "mpc8",  "mpegts", "flv",  "amr",
                                          "amrnb", "amrwb", "dts"};

// How the demuxer is moved to a mark of the index: to the mark's byte, where it reads a packet from
// any byte at which one begins (raw streams, Musepack SV8's chunks, a transport stream's packets,
// Flash video's tags); to a byte before it, where it finds its own way to the next page (Ogg); by
// time, to the mark before, where neither (Matroska, whose reader keeps its own place among the
// file's elements; Musepack SV7, whose frames lie across bytes).
enum class TLanding { AtTheByte, BytesBefore, ByTime };
struct TLandingRow {
    const char* Format;
    TLanding Landing;
};
constexpr TLandingRow Landings[] = {
    {"mp3", TLanding::AtTheByte},    {"aac", TLanding::AtTheByte},   {"ac3", TLanding::AtTheByte},
    {"eac3", TLanding::AtTheByte},   {"mpc8", TLanding::AtTheByte},  {"ogg", TLanding::BytesBefore},
    {"mpegts", TLanding::AtTheByte}, {"flv", TLanding::AtTheByte},   {"amr", TLanding::AtTheByte},
    {"amrnb", TLanding::AtTheByte},  {"amrwb", TLanding::AtTheByte}, {"dts", TLanding::AtTheByte},
};
// Before the mark by this much at the first try, and four times as much at each later one: an Ogg
// page holds a few KiB.
constexpr std::int64_t LandingBytes = 1 << 16;

TLanding LandingOf(const char* aFormat) {
    for (const TLandingRow& row : Landings) {
        if (av_match_name(row.Format, aFormat) != 0) {
            return row.Landing;
        }
    }
    return TLanding::ByTime;
}

// The codecs whose decoders carry their predictors from frame to frame, with the slow preroll.
bool CarriesPredictors(int aId) {
    return aId == AV_CODEC_ID_GSM || aId == AV_CODEC_ID_AMR_NB || aId == AV_CODEC_ID_AMR_WB ||
           aId == AV_CODEC_ID_ADPCM_IMA_QT;
}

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
    // A TrueHD or MLP decoder starts only at a major sync, which comes every few dozen access
    // units and which neither a demuxer's seek nor a mark of the index need land on: its frames
    // are read from the first.
    const int codec = fFormat->streams[fStream]->codecpar->codec_id;
    if (codec == AV_CODEC_ID_TRUEHD || codec == AV_CODEC_ID_MLP) {
        return TWay::Reading;
    }
    // Flash video's Speex is at 16 kHz, where its milliseconds are whole frames; the index
    // cannot count its packets' frames without decoding them.
    if (av_match_name("flv", name) != 0 && codec == AV_CODEC_ID_SPEEX) {
        return TWay::Timestamps;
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
    const bool slow = parameters.codec_id == AV_CODEC_ID_MUSEPACK7 ||
                      parameters.codec_id == AV_CODEC_ID_MUSEPACK8 ||
                      parameters.codec_id == AV_CODEC_ID_SPEEX ||
                      CarriesPredictors(parameters.codec_id);
    const double seconds = slow ? SlowPrerollSeconds : LossyPrerollSeconds;
    const auto frames = static_cast<std::int64_t>(seconds * fInfo.SampleRate);
    const std::int64_t declared =
        parameters.seek_preroll > 0 && parameters.sample_rate > 0
            ? av_rescale(parameters.seek_preroll, fInfo.SampleRate, parameters.sample_rate)
            : 0;
    return std::max(frames, declared);
}

std::int64_t TFfmpegDecoder::Seek(std::int64_t aFrame) {
    if (fFormat == nullptr || aFrame <= 0) {
        // Nothing open after a rewind that failed: it is opened again, or the refusal raised.
        Rewind();
        if (aFrame <= 0) {
            return 0;
        }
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
    if (aFrame < preroll) {
        // Read to from the first frame: a flushed decoder gives other samples for the sound's
        // first frames than an opened one (AC-3's overlap of a frame before, up to 0.6 of full
        // scale; AAC's and Speex's state), and the read costs no more than the preroll.
        fEnd = true;
        return TDecoder::Seek(aFrame);
    }
    for (int attempt = 0; attempt < MostTries && fWay != TWay::Reading && !fOtherRate;
         ++attempt, preroll *= 4) {
        if (const std::int64_t landed = SeekOnce(aFrame, preroll, attempt); landed >= 0) {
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

std::int64_t TFfmpegDecoder::SeekOnce(std::int64_t aFrame, std::int64_t aPreroll, int aTry) {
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
    const bool placed =
        fWay == TWay::Timestamps ? PlaceByTimestamps(from) : PlaceByIndex(from, aTry);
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
        if (fNextLabel < 0 && fWay == TWay::Index && fFollowing &&
            fNextPacket == fIndex->Packets()) {
            // Every packet from the mark on lay before the frames to decode (PCM, which needs no
            // preroll, asked for a frame past its end): the index counted their frames.
            fNextLabel = fNextPacketFrame;
        }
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
    fOutLabel = -1;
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

bool TFfmpegDecoder::PlaceByIndex(std::int64_t aFrom, int aTry) {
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
    // Before the mark, but at its byte: the demuxer may land inside a run of packets at one
    // position (an Ogg page, whose first packet may have begun on the page before), and the
    // mark's run must be read from its start.
    int moved = 0;
    switch (LandingOf(fFormat->iformat->name)) {
    case TLanding::AtTheByte:
        moved = av_seek_frame(fFormat, fStream, mark->Pos, AVSEEK_FLAG_BYTE);
        break;
    case TLanding::BytesBefore:
        moved = av_seek_frame(fFormat, fStream,
                              std::max<std::int64_t>(mark->Pos - (LandingBytes << (2 * aTry)), 0),
                              AVSEEK_FLAG_BYTE);
        break;
    case TLanding::ByTime:
        // Matroska's seek in a file without cues reads every cluster from the start (1.7 s to
        // the end of ten minutes of Opus) where its index lacks them: the pass's index, given to
        // it, holds every cluster.
        if (!fIndexGiven) {
            fIndexGiven = true;
            for (const auto& [pos, timestamp] : fIndex->DemuxerIndex()) {
                av_add_index_entry(fFormat->streams[fStream], pos, timestamp, 0, 0,
                                   AVINDEX_KEYFRAME);
            }
        }
        moved =
            av_seek_frame(fFormat, fStream, fIndex->MarkBefore(*mark).Pts, AVSEEK_FLAG_BACKWARD);
        break;
    }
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
            (!runStart && LandingOf(fFormat->iformat->name) != TLanding::AtTheByte)) {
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
    // Labelled so that the decoder's drop of the packet's lead moves the label to the frame that
    // its first sample kept is.
    aPacket.pts = aPacket.dts = frame - trim.Lead;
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
    if (aFrame.sample_rate != fDecodedRate) {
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
    if (fNextLabel >= 0 && aFrame.pts != AV_NOPTS_VALUE && aLabel != fNextLabel) {
        // The frames decoded do not follow on where the labels say: the container's timestamps
        // or the index's count of a packet's frames are not what the decoder makes of it (or a
        // damaged packet gave none), and a read from the start counts otherwise.
        fWay = TWay::Reading;
        return false;
    }
    return true;
}

bool TFfmpegDecoder::DropBeforeTarget(std::int64_t aLabel, std::int64_t aNext) {
    const std::int64_t drop = std::clamp<std::int64_t>(fTarget - aLabel, 0, fHeld);
    fUsed = drop;
    fNextLabel = aNext;
    if (fHeld > fUsed) {
        fTarget = -1;
        return true;
    }
    return false;
}

} // namespace pellmar
