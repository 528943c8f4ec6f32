// The demux-only pass that indexes a sound stream's packets, with the few packets decoded at its
// start that show where the first frame of the sound lies among their samples.
#include "ffmpeg_index.h"

#include "ffmpeg_checks.h"
#include "ffmpeg_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/intreadwrite.h>
}

#include <algorithm>

namespace pellmar::detail {
namespace {

// A mark every this many packets: a read after a seek demuxes at most these before the packets
// it decodes, and the marks of an hour of MP3 take 140 KiB.
constexpr std::size_t PacketsPerMark = 32;
// An index of more packets (each 8 bytes) is not made: a day of MP3 holds 3.4 million.
constexpr std::size_t MostPackets = std::size_t{1} << 23;

// The frames that FFmpeg's rounding of a packet's length in the time base aBase left out, where
// a tick is no longer than a frame at aRate: the nearest whole number of frames is then the
// exact one that the demuxer's parser counted.
bool FramesOfTicks(std::int64_t aTicks, AVRational aBase, int aRate, std::int64_t& aFrames) {
    if (aTicks <= 0 || static_cast<std::int64_t>(aBase.num) * aRate > aBase.den) {
        return false;
    }
    aFrames = av_rescale_q_rnd(aTicks, aBase, {1, aRate}, AV_ROUND_NEAR_INF);
    return aFrames > 0;
}

} // namespace

bool ExactFrames(std::int64_t aPts, int aNum, int aDen, int aRate, std::int64_t& aFrames) {
    if (aPts == AV_NOPTS_VALUE || aDen <= 0) {
        return false;
    }
    // Rounded down and up alike only where nothing was rounded.
    const AVRational base{aNum, aDen};
    aFrames = av_rescale_q_rnd(aPts, base, {1, aRate}, AV_ROUND_DOWN);
    return aFrames == av_rescale_q_rnd(aPts, base, {1, aRate}, AV_ROUND_UP);
}

TPacketTrim TPacketIndex::Trim(std::size_t aPacket) const {
    const auto at =
        std::lower_bound(fTrims.begin(), fTrims.end(), aPacket,
                         [](const auto& trim, std::size_t p) { return trim.first < p; });
    return at != fTrims.end() && at->first == aPacket ? at->second : TPacketTrim{};
}

const TIndexMark& TPacketIndex::MarkAtOrBefore(std::int64_t aFrame) const {
    const auto after = std::upper_bound(
        fMarks.begin(), fMarks.end(), aFrame,
        [](std::int64_t frame, const TIndexMark& mark) { return frame < mark.Frame; });
    return after == fMarks.begin() ? fMarks.front() : *(after - 1);
}

const TIndexMark& TPacketIndex::MarkBefore(const TIndexMark& aMark) const {
    return &aMark == fMarks.data() ? aMark : *(&aMark - 1);
}

// The pass's own contexts over the source, freed in one place, and what it has counted so far.
class TIndexPass {
public:
    TIndexPass(TByteSource& aSource, int aStream, int aRate)
        : fSource(aSource), fStream(aStream), fRate(aRate), fIndex(new TPacketIndex) {}
    ~TIndexPass() {
        av_parser_close(fParser);
        avcodec_free_context(&fParserContext);
        avcodec_free_context(&fCodec);
        av_packet_free(&fPacket);
        av_frame_free(&fFrame);
        avformat_close_input(&fFormat);
        FreeSourceIo(fIo);
    }
    TIndexPass(const TIndexPass&) = delete;
    TIndexPass& operator=(const TIndexPass&) = delete;

    std::unique_ptr<TPacketIndex> Run();

private:
    bool Open();
    bool OpenDecoder();
    bool FramesOf(const AVPacket& aPacket, std::int64_t& aFrames);
    // The trims of aPacket, of aFrames frames, as the decoder applies them.
    TPacketTrim TrimOf(const AVPacket& aPacket, std::int64_t aFrames);
    // Adds aPacket to the index; aLabel is the frame that its first sample is, as the decoder
    // counts them before it drops the packet's lead.
    bool Add(const AVPacket& aPacket, std::int64_t& aLabel);
    // Decodes aPacket, labelled aLabel, until the first decoded sample shows where the sound's
    // first frame lies among the frames counted (the decoder's own delay, where it drops one).
    bool FindStart(AVPacket& aPacket, std::int64_t aLabel);

    TByteSource& fSource;
    const int fStream;
    const int fRate;
    std::unique_ptr<TPacketIndex> fIndex;
    AVIOContext* fIo = nullptr;
    AVFormatContext* fFormat = nullptr;
    AVCodecContext* fCodec = nullptr; // decodes the first packets only
    AVCodecParserContext* fParser = nullptr;
    AVCodecContext* fParserContext = nullptr;
    AVPacket* fPacket = nullptr;
    AVFrame* fFrame = nullptr;
    std::int64_t fKept = 0;        // frames of all packets so far, their trims taken off
    std::int64_t fPendingSkip = 0; // of a skip longer than its packet
    std::int64_t fStart = -1;      // the sound's first frame among those; -1 until known
    std::int64_t fLastPos = -1;    // the last packet's byte position
    std::size_t fMarkedAt = 0;     // the packet of the last mark
};

bool TIndexPass::Open() {
    fIo = OpenSourceIo(fSource);
    fFormat = FencedFormat(fIo);
    if (avformat_open_input(&fFormat, "", nullptr, nullptr) < 0 ||
        avformat_find_stream_info(fFormat, nullptr) < 0 ||
        fStream >= static_cast<int>(fFormat->nb_streams)) {
        return false;
    }
    for (unsigned i = 0; i < fFormat->nb_streams; ++i) {
        if (static_cast<int>(i) != fStream) {
            fFormat->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    fPacket = av_packet_alloc();
    fFrame = av_frame_alloc();
    return fPacket != nullptr && fFrame != nullptr && OpenDecoder();
}

bool TIndexPass::OpenDecoder() {
    const AVCodecParameters& parameters = *fFormat->streams[fStream]->codecpar;
    const AVCodec* codec = ChooseCodecDecoder(parameters.codec_id);
    if (codec == nullptr || av_match_list(codec->name, CodecWhitelist, ',') <= 0) {
        return false;
    }
    fCodec = avcodec_alloc_context3(codec);
    if (fCodec == nullptr || avcodec_parameters_to_context(fCodec, &parameters) < 0) {
        return false;
    }
    // Labels in frames, so that the decoder's trims move them by whole frames.
    fCodec->pkt_timebase = {1, fRate};
    fCodec->codec_whitelist = av_strdup(CodecWhitelist);
    AVDictionary* options = nullptr;
    TurnOnChecks(*fCodec, &options);
    const int opened = avcodec_open2(fCodec, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        return false;
    }
    // A parser of the codec, where FFmpeg has one, counts the frames of a packet whose length
    // the container rounds.
    fParser = av_parser_init(parameters.codec_id);
    if (fParser != nullptr) {
        fParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        fParserContext = avcodec_alloc_context3(nullptr);
        if (fParserContext == nullptr ||
            avcodec_parameters_to_context(fParserContext, &parameters) < 0) {
            return false;
        }
    }
    return true;
}

bool TIndexPass::FramesOf(const AVPacket& aPacket, std::int64_t& aFrames) {
    const AVStream& stream = *fFormat->streams[fStream];
    if (FramesOfTicks(aPacket.duration, stream.time_base, fRate, aFrames)) {
        return true;
    }
    if (fParser != nullptr) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(fParser, fParserContext, &out, &outSize, aPacket.data, aPacket.size,
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, aPacket.pos);
        const int rate = fParserContext->sample_rate > 0 ? fParserContext->sample_rate : fRate;
        if (fParser->duration > 0 &&
            static_cast<std::int64_t>(fParser->duration) * fRate % rate == 0) {
            aFrames = static_cast<std::int64_t>(fParser->duration) * fRate / rate;
            return true;
        }
    }
    aFrames = av_get_audio_frame_duration2(stream.codecpar, aPacket.size);
    if (aFrames > 0) {
        return true;
    }
    // A length in ticks longer than a frame that is a whole number of frames all the same:
    // Musepack SV8's packets of 73,728 frames, a tick each.
    return ExactFrames(aPacket.duration, stream.time_base.num, stream.time_base.den, fRate,
                       aFrames) &&
           aFrames > 0;
}

bool TIndexPass::FindStart(AVPacket& aPacket, std::int64_t aLabel) {
    aPacket.pts = aPacket.dts = aLabel;
    if (avcodec_send_packet(fCodec, &aPacket) < 0) {
        // A packet that the decoder rejects at the start of the sound would leave the first
        // frame where only the decoder knows it.
        return false;
    }
    while (avcodec_receive_frame(fCodec, fFrame) == 0) {
        const bool sound =
            fFrame->nb_samples > 0 && fFrame->pts != AV_NOPTS_VALUE && fFrame->sample_rate == fRate;
        const std::int64_t pts = fFrame->pts;
        av_frame_unref(fFrame);
        if (!sound) {
            return false;
        }
        if (fStart < 0) {
            fStart = pts;
            avcodec_free_context(&fCodec);
            return true;
        }
    }
    return true;
}

TPacketTrim TIndexPass::TrimOf(const AVPacket& aPacket, std::int64_t aFrames) {
    TPacketTrim trim;
    std::size_t bytes = 0;
    if (const std::uint8_t* side =
            av_packet_get_side_data(&aPacket, AV_PKT_DATA_SKIP_SAMPLES, &bytes);
        side != nullptr && bytes >= 10) {
        trim.Skip = AV_RL32(side);
        trim.Discard = AV_RL32(side + 4);
        // As FFmpeg 5.1's decoder reads them: a skip replaces the one still pending, and carries
        // on into the next packets where it is longer than this one.
        fPendingSkip = trim.Skip;
    }
    trim.Lead = static_cast<std::uint32_t>(std::min<std::int64_t>(fPendingSkip, aFrames));
    fPendingSkip -= trim.Lead;
    return trim;
}

bool TIndexPass::Add(const AVPacket& aPacket, std::int64_t& aLabel) {
    std::int64_t frames = 0;
    if (fIndex->fSizes.size() >= MostPackets || !FramesOf(aPacket, frames) || frames > UINT32_MAX) {
        return false;
    }
    const TPacketTrim trim = TrimOf(aPacket, frames);
    // A discard as long as what is left drops it all; a longer one is not applied.
    std::int64_t kept = frames - trim.Lead;
    if (trim.Discard > 0 && trim.Discard <= kept) {
        kept -= trim.Discard;
    }
    const std::size_t packet = fIndex->fSizes.size();
    if (aPacket.pos != fLastPos &&
        (fIndex->fMarks.empty() || packet - fMarkedAt >= PacketsPerMark)) {
        fIndex->fMarks.push_back({aPacket.pos, aPacket.pts, packet, fKept});
        fMarkedAt = packet;
    }
    fLastPos = aPacket.pos;
    if (trim.Skip != 0 || trim.Discard != 0 || trim.Lead != 0) {
        fIndex->fTrims.emplace_back(packet, trim);
    }
    fIndex->fSizes.push_back(aPacket.size);
    fIndex->fFrames.push_back(static_cast<std::uint32_t>(kept));
    aLabel = fKept - trim.Lead;
    fKept += kept;
    return true;
}

std::unique_ptr<TPacketIndex> TIndexPass::Run() {
    if (!Open()) {
        return nullptr;
    }
    for (;;) {
        const int read = av_read_frame(fFormat, fPacket);
        if (read == AVERROR_EOF) {
            break;
        }
        if (read < 0) {
            return nullptr;
        }
        std::int64_t label = 0;
        const bool kept = fPacket->stream_index != fStream ||
                          (Add(*fPacket, label) && (fStart >= 0 || FindStart(*fPacket, label)));
        av_packet_unref(fPacket);
        if (!kept) {
            return nullptr;
        }
    }
    if (fStart < 0 || fIndex->fMarks.empty()) {
        return nullptr;
    }
    AVStream* stream = fFormat->streams[fStream];
    for (int i = 0; i < avformat_index_get_entries_count(stream); ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (fIndex->fDemuxerIndex.empty() || fIndex->fDemuxerIndex.back().first != entry->pos) {
            fIndex->fDemuxerIndex.emplace_back(entry->pos, entry->timestamp);
        }
    }
    // The frames of the sound are counted from its first, after the trims at its start.
    for (TIndexMark& mark : fIndex->fMarks) {
        mark.Frame -= fStart;
    }
    return std::move(fIndex);
}

std::unique_ptr<TPacketIndex> TPacketIndex::Build(TByteSource& aSource, int aStream, int aRate) {
    // The decoder's own reads go on from where this pass found the source.
    const std::int64_t position = aSource.Position;
    aSource.Position = 0;
    std::unique_ptr<TPacketIndex> index;
    try {
        index = TIndexPass(aSource, aStream, aRate).Run();
    } catch (const std::bad_alloc&) {
        index.reset();
    }
    aSource.Position = position;
    return index;
}

} // namespace pellmar::detail
