// The decoder over FFmpeg's libraries, for the containers and codecs that libsndfile does not
// read: it reads only through our byte source, opens nothing else, and decodes the first sound
// stream of the file to a speaker layout that the audio library has.
#pragma once

#include "byte_source.h"
#include "decoder.h"
#include "mp4_edits.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVIOContext;
struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace pellmar {

namespace detail {
class TPacketIndex;
struct TIndexMark;
} // namespace detail

class TFfmpegDecoder final : public TDecoder {
public:
    // Opens the container on aSource from its start and the decoder of its first sound stream.
    // Raises TRefusal naming in words the container and codec and what is wrong. aKind, where
    // not nil, is what the file's first bytes show it to be.
    explicit TFfmpegDecoder(TByteSource& aSource, const char* aKind = nullptr);
    ~TFfmpegDecoder() override;
    TFfmpegDecoder(const TFfmpegDecoder&) = delete;
    TFfmpegDecoder& operator=(const TFfmpegDecoder&) = delete;

    std::int64_t Read(std::int16_t* aOut, std::int64_t aFrames) override;
    std::int64_t Read(float* aOut, std::int64_t aFrames) override;
    // Opens the file afresh, so that the encoder's delay is trimmed again as at the first open,
    // with the MP4 edit list read at the first; refused when its sound is no longer what it was.
    void Rewind() override;
    // Exact to the frame by the container's timestamps where they are exact (MP4 and its kin,
    // Ogg, WavPack, TTA, Monkey's Audio, AVI, DSF, DSDIFF), by an index of the packets where they
    // are not (MPEG audio, ADTS and AC-3 streams, Matroska, Musepack, Speex in Ogg), and by reading
    // from the start where neither is sound (ASF, a stream whose rate changes, frames near the
    // start).
    std::int64_t Seek(std::int64_t aFrame) override;
    std::string Fault() const override { return fFault; }

private:
    void Open();
    // With aEdits, an MP4 file's plain edit list read beforehand, which the decoder applies and
    // FFmpeg then need not; false where FFmpeg did not read the file as MP4 or its sound stream
    // is not the track they were read from.
    bool Open(const detail::TMp4Edits* aEdits);
    // The steps of an open: the container and its streams' facts, the sound stream, its decoder,
    // and the facts of the sound that Info tells.
    void OpenContainer(bool aSimpleEdits);
    void FindSoundStream();
    // aSkipNothing: the decoder hands out every frame it decodes, the start of the sound too.
    void OpenCodec(bool aSkipNothing);
    // aEdit: the edit that the decoder applies itself, or nil.
    void DescribeSound(const detail::TMp4Edits* aEdit);
    void Close() noexcept;
    // Decodes the next frame of sound into the pending samples; false at the end or at a fault.
    bool DecodeMore();
    // What became of a decoded frame: more to decode, frames pending, or the end.
    enum class TTaken { More, Pending, Ended };
    TTaken TakeFrame();
    // Reads the next packet of the sound and sends it to the decoder, or the end of the packets;
    // false at a fault.
    bool SendNextPacket();
    // Drops the pending frames that lie before an edit's start; true where some remain.
    bool PassEditStart();
    // Converts aFrame into the pending samples, after what the resampler held where the frame's
    // format differs from the last one's.
    bool Convert(const AVFrame& aFrame);
    // Converts aFrames frames at aIn (nil: what the resampler holds) after the pending samples.
    bool Resample(const std::uint8_t** aIn, int aFrames);
    // Whether a packet that the decoder rejected with aError is passed over; otherwise its
    // reason is the fault.
    bool PassOver(int aError);
    // Whether the decoder logged the packet or frame just decoded as one that fails its check,
    // for the codecs whose decoders tell that only in their log.
    bool LoggedRejection() const;
    template <typename Sample> std::int64_t ReadFrames(Sample* aOut, std::int64_t aFrames);

    // The seek (ffmpeg_seek.cpp). How a seek finds its frame in this file.
    enum class TWay { Timestamps, Index, Reading };
    TWay ChooseWay() const;
    // The frames decoded before a seek's frame, so that the decoder's state is that of a read
    // from the start there.
    std::int64_t PrerollFrames() const;
    // Try aTry (from 0) at landing on aFrame, with at least aPreroll frames decoded before it: the
    // frame landed on, or -1 where the demuxer landed too late or the way proved unsound.
    std::int64_t SeekOnce(std::int64_t aFrame, std::int64_t aPreroll, int aTry);
    bool PlaceByTimestamps(std::int64_t aFrom);
    bool PlaceByIndex(std::int64_t aFrom, int aTry);
    // The decoder, the resampler and the pending frames emptied for a read from elsewhere.
    void StartOver();
    // Notes the frame of the sound that the first decoded frame after an open begins with.
    void NoteOrigin(const AVFrame& aFrame);
    // The frame of the sound that aFrame begins with, into aLabel; false where it is unknown or
    // the seek cannot go on (then fLate or fWay says why).
    bool LabelFrame(const AVFrame& aFrame, std::int64_t& aLabel);
    // Drops the pending frames, the first of which is aLabel, that lie before the seek's frame;
    // aNext is the label that the next decoded frame must have. True where some remain.
    bool DropBeforeTarget(std::int64_t aLabel, std::int64_t aNext);
    // Whether the decoder's frames are converted to another rate (DSD's) for the whole sound.
    bool Converting() const { return fInfo.SampleRate != fDecodedRate; }
    // Labels aPacket from the index and gives it the trims that a read from the start gave it;
    // false where it is to be passed over (before the frames a seek decodes). Ends the index's
    // use where the packet is not the one it expects.
    bool FollowIndex(AVPacket& aPacket);

    TByteSource& fSource; // not owned: it outlives the decoder
    const char* fKind;    // static text, or nil
    AVIOContext* fIo = nullptr;
    AVFormatContext* fFormat = nullptr;
    AVCodecContext* fCodec = nullptr;
    SwrContext* fResample = nullptr;
    AVPacket* fPacket = nullptr;
    AVFrame* fFrame = nullptr;
    int fStream = -1;
    detail::TMp4Edits fEdits; // read from the file's boxes at the first open, kept for rewinds
    bool fWalked = false;
    std::uint64_t fOutMask = 0; // the speakers the samples are mixed to
    // What the converter was set up for; a frame that differs sets it up again.
    int fInFormat = -1;
    int fInRate = 0;
    std::string fInLayout;              // the frame's layout as FFmpeg describes it
    std::vector<std::uint8_t> fPending; // decoded frames, as Info's samples
    // Where the container declares the sound's exact length (an MP4 edit list), the frames past
    // it are the encoder's padding; -1 where it declares none.
    std::int64_t fLength = -1;
    std::int64_t fSkip = 0;      // frames still to drop before the edit's start
    std::int64_t fDelivered = 0; // frames handed out since the open
    std::int64_t fHeld = 0;
    std::int64_t fUsed = 0;
    bool fFlushed = false; // the decoder was told the end of the packets
    bool fEnd = false;
    std::string fFault;

    // The seek's state, kept across rewinds (the file is the same): the way, where the sound's
    // first frame lies in the stream's timestamps (in frames), and the index once made.
    TWay fWay = TWay::Reading;
    bool fWayChosen = false;
    std::int64_t fOrigin = 0;
    bool fOriginKnown = false;
    std::unique_ptr<detail::TPacketIndex> fIndex;
    bool fIndexTried = false;
    bool fIndexGiven = false; // the demuxer of this open was given the pass's own index
    bool fOtherRate = false;  // a decoded frame came at another rate than the sound's
    int fDecodedRate = 0;     // the rate of the decoder's frames at the open
    // Where the sound is converted: the label of the first frame that the resampler gives next,
    // from the first frame decoded after a seek's landing on; -1 before it.
    std::int64_t fOutLabel = -1;
    // A seek under way: frames before fTarget are dropped; the frames decoded from fDecodeFrom on.
    std::int64_t fTarget = -1;
    std::int64_t fDecodeFrom = 0;
    std::int64_t fNextLabel = -1; // the frame that the next decoded sample is, where known
    bool fLate = false;           // the first frames decoded after the landing lay past fTarget
    // The packets read after a seek by the index: the mark being looked for, then the next packet
    // and its first frame.
    const detail::TIndexMark* fMark = nullptr;
    std::int64_t fLastPos = -1; // of the last packet read while the mark was looked for
    bool fFollowing = false;
    std::size_t fNextPacket = 0;
    std::int64_t fNextPacketFrame = 0;
};

} // namespace pellmar
