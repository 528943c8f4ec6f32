// The speakers that FFmpeg's decoder mixes a sound to: the audio library's layout nearest the
// sound's own, which the resampler is set up for.
#pragma once

#include "sound_info.h"

#include <cstdint>

struct AVChannelLayout;

namespace pellmar::detail {

// aLayout into aOut, where aOut is empty; a layout that names no places (FFmpeg's unspecified
// order) as the usual one for its count of channels.
void PlacedLayout(const AVChannelLayout& aLayout, AVChannelLayout& aOut);
// The speakers a sound of aLayout plays on, as FFmpeg's mask of channels; sets aInfo's Channels
// and, for more than two, their Placement.
std::uint64_t OutputSpeakers(const AVChannelLayout& aLayout, TSoundInfo& aInfo);

} // namespace pellmar::detail
