// The rate that a sound plays at where its decoder gives one far above any output's (DSD's), and
// the converter's settings for that conversion.
#pragma once

struct AVCodecContext;
struct SwrContext;

namespace pellmar::detail {

// The rate that the decoder's frames are converted to: the codec's own, but for DSD, whose rate
// is brought down by halves to the usual output rate of its family (44.1 or 48 kHz).
int PlayedRate(const AVCodecContext& aCodec);
// Sets up aResample, allocated and not yet initialised, for the conversion to a played rate that
// is not the codec's own; returns FFmpeg's error, or 0.
int SetDownConversion(SwrContext& aResample);

} // namespace pellmar::detail
