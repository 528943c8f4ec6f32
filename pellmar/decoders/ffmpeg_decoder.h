// The decoder over FFmpeg's libraries, for the containers and codecs that libsndfile does not
// read: it reads only through our byte source, opens nothing else, and decodes the first sound
// stream of the file to a speaker layout that the audio library has.
#pragma once

#include "byte_source.h"
#include "decoder.h"

#include <cstdint>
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
struct TMp4Edits;
}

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
    // Opens the file afresh, so that the encoder's delay is trimmed again as at the first open;
    // refused when its sound is no longer what it was.
    void Rewind() override;
    std::string Fault() const override { return fFault; }

private:
    void Open();
    // With aEdits, an MP4 file's plain edit list read beforehand, which FFmpeg then need not
    // apply itself; false where FFmpeg did not read the file as MP4 or its sound stream is not
    // the track they were read from.
    bool Open(const detail::TMp4Edits* aEdits);
    // The steps of an open: the container and its streams' facts, the sound stream, its decoder,
    // and the facts of the sound that Info tells.
    void OpenContainer(bool aSimpleEdits);
    void FindSoundStream();
    void OpenCodec();
    void DescribeSound(const detail::TMp4Edits* aEdits);
    void Close() noexcept;
    // Decodes the next frame of sound into the pending samples; false at the end or at a fault.
    bool DecodeMore();
    bool Convert(const AVFrame& aFrame);
    template <typename Sample> std::int64_t ReadFrames(Sample* aOut, std::int64_t aFrames);

    TByteSource& fSource; // not owned: it outlives the decoder
    const char* fKind;    // static text, or nil
    AVIOContext* fIo = nullptr;
    AVFormatContext* fFormat = nullptr;
    AVCodecContext* fCodec = nullptr;
    SwrContext* fResample = nullptr;
    AVPacket* fPacket = nullptr;
    AVFrame* fFrame = nullptr;
    int fStream = -1;
    std::uint64_t fOutMask = 0; // the speakers the samples are mixed to
    // What the converter was set up for; a frame that differs sets it up again.
    int fInFormat = -1;
    int fInRate = 0;
    std::string fInLayout;              // the frame's layout as FFmpeg describes it
    std::vector<std::uint8_t> fPending; // decoded frames, as Info's samples
    // Where the container declares the sound's exact length (an MP4 edit list), the frames past
    // it are the encoder's padding; -1 where it declares none.
    std::int64_t fLength = -1;
    std::int64_t fDelivered = 0; // frames handed out since the open
    std::int64_t fHeld = 0;
    std::int64_t fUsed = 0;
    bool fFlushed = false; // the decoder was told the end of the packets
    bool fEnd = false;
    std::string fFault;
};

} // namespace pellmar
