// What a decoder tells of a file's sound before any of it is read: rate, channels, the places of
// the channels and the kind of samples it hands out.
#pragma once

#include <cstdint>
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
};

} // namespace pellmar
