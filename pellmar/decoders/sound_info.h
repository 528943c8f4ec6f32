// What a decoder tells of a file's sound before any of it is read: rate, channels, the places of
// the channels and the kind of samples it hands out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pellmar {

// What a file's samples are decoded to: 16-bit for sources of 16 bits or fewer, floating point
// for wider and floating-point ones, so that nothing of a sample is lost.
enum class TSampleType { Short, Float };

// Where a channel of a frame is meant to sound, as the file names it.
enum class TChannel {
    Unnamed, // the file names no place for its channels
    Mono,
    FrontLeft,
    FrontRight,
    FrontCenter,
    LowFrequency,
    BackLeft,
    BackRight,
    BackCenter,
    SideLeft,
    SideRight,
    Other, // a place that no speaker layout of the audio library has
};

// What a file's tags tell of its sound: each text bounded and cleaned where it is read (valid
// UTF-8, no control characters), the picture only where it is whole; empty where the file tells
// nothing.
struct TSoundTags {
    std::string Title;
    std::vector<std::string> Artists;
    std::string Album;
    // The picture of the cover that the file holds, as it holds it (JPEG, PNG, ...), with its
    // media type; shared, since the sound's facts are copied where the picture need not be.
    std::shared_ptr<const std::vector<std::uint8_t>> Cover;
    std::string CoverType;
};

// Everything the decoder tells of a file's sound, before any of it is read.
struct TSoundInfo {
    // The length the file announces: a hint, since an estimate (a stream without an index) may be
    // wrong either way; 0 where the file tells none. Readers go on until the decoder stops.
    std::int64_t Frames = 0;
    int SampleRate = 0;
    int Channels = 0;
    TSampleType Samples = TSampleType::Short;
    bool Ambisonic = false;          // first-order B-format: W, X, Y (and Z) in that order
    std::vector<TChannel> Placement; // one per channel; empty where the file names none
    TSoundTags Tags;
};

} // namespace pellmar
