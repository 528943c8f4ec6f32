// The index of a sound stream's packets, for files whose timestamps after a seek are estimates
// (raw MPEG audio, ADTS and AC-3 streams) or rounded (Matroska's milliseconds): each packet's size,
// the frames it decodes to and any trim that FFmpeg's demuxer gave it, from one demux-only pass
// over the file as FFmpeg reads it from its start, so that the packets read after a seek are
// labelled with the frames that a read from the first frame gives them.
#pragma once

#include "byte_source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pellmar::detail {

// A packet where a read may start again: the first of those at its byte position (a Matroska
// block's laced frames share one).
struct TIndexMark {
    std::int64_t Pos = 0;
    std::int64_t Pts = 0;   // as the demuxer stamps it, in the stream's time base
    std::size_t Packet = 0; // its place among the stream's packets
    std::int64_t Frame = 0; // the frame of the sound that its first sample kept is
};

// What FFmpeg's demuxer asks the decoder to drop of a packet's samples, at the sound's start (the
// encoder's delay) and its end (the padding, and the padding of each part of a stream joined from
// several), and what the decoder then drops at the start of this packet's samples.
struct TPacketTrim {
    std::uint32_t Skip = 0;
    std::uint32_t Discard = 0;
    std::uint32_t Lead = 0;
};

class TPacketIndex {
public:
    // The pass over aSource for FFmpeg's stream aStream, whose decoded frames come at aRate: nil
    // where a packet's frames cannot be known without decoding it, the file holds more packets
    // than the index keeps, or it is not read as it was opened. Leaves aSource's position as it
    // found it.
    static std::unique_ptr<TPacketIndex> Build(TByteSource& aSource, int aStream, int aRate);

    std::size_t Packets() const noexcept { return fSizes.size(); }
    std::int32_t Size(std::size_t aPacket) const { return fSizes[aPacket]; }
    // The frames of the sound that the packet decodes to, its trims taken off.
    std::uint32_t Frames(std::size_t aPacket) const { return fFrames[aPacket]; }
    TPacketTrim Trim(std::size_t aPacket) const;
    // The demuxer's own index as the pass left it, one entry (byte position, timestamp) a
    // position: where its seek by time finds the cluster of a Matroska file without cues,
    // rather than reading every cluster from the start.
    const std::vector<std::pair<std::int64_t, std::int64_t>>& DemuxerIndex() const noexcept {
        return fDemuxerIndex;
    }
    // The last mark whose packet starts at or before aFrame, or the first; the mark before aMark,
    // or aMark where it is the first.
    const TIndexMark& MarkAtOrBefore(std::int64_t aFrame) const;
    const TIndexMark& MarkBefore(const TIndexMark& aMark) const;

private:
    TPacketIndex() = default;
    friend class TIndexPass;

    std::vector<std::int32_t> fSizes;
    std::vector<std::uint32_t> fFrames;
    std::vector<TIndexMark> fMarks;
    std::vector<std::pair<std::size_t, TPacketTrim>> fTrims; // the few packets with one
    std::vector<std::pair<std::int64_t, std::int64_t>> fDemuxerIndex;
};

// Whether the timestamp aPts, in the time base aNum/aDen, is a whole number of frames at aRate;
// aFrames is that number where it is.
bool ExactFrames(std::int64_t aPts, int aNum, int aDen, int aRate, std::int64_t& aFrames);

} // namespace pellmar::detail
