// FFmpeg's speaker places as ours, and the choice of the audio library's layout that a sound of
// any layout is mixed to.
#include "ffmpeg_layout.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <bit>

namespace pellmar::detail {
namespace {

TChannel ChannelOf(AVChannel aChannel) {
    switch (aChannel) {
    case AV_CHAN_FRONT_LEFT:
        return TChannel::FrontLeft;
    case AV_CHAN_FRONT_RIGHT:
        return TChannel::FrontRight;
    case AV_CHAN_FRONT_CENTER:
        return TChannel::FrontCenter;
    case AV_CHAN_LOW_FREQUENCY:
        return TChannel::LowFrequency;
    case AV_CHAN_BACK_LEFT:
        return TChannel::BackLeft;
    case AV_CHAN_BACK_RIGHT:
        return TChannel::BackRight;
    case AV_CHAN_BACK_CENTER:
        return TChannel::BackCenter;
    case AV_CHAN_SIDE_LEFT:
        return TChannel::SideLeft;
    case AV_CHAN_SIDE_RIGHT:
        return TChannel::SideRight;
    default:
        return TChannel::Other;
    }
}

// The speaker layouts of the audio library, each with its pair behind the front as back or as
// side speakers where it has one such pair, smallest first.
constexpr std::uint64_t LibraryLayouts[] = {
    AV_CH_LAYOUT_QUAD,    AV_CH_LAYOUT_2_2,     AV_CH_LAYOUT_5POINT1_BACK,
    AV_CH_LAYOUT_5POINT1, AV_CH_LAYOUT_6POINT1, AV_CH_LAYOUT_7POINT1,
};

// The speakers to mix a layout of more than two channels to: its own where the library has that
// layout, else the smallest that has a speaker for each of its channels, else 7.1 (a wider layout
// mixed down).
std::uint64_t TargetMask(const AVChannelLayout& aLayout) {
    std::uint64_t mask = 0;
    bool known = true;
    for (int i = 0; i < aLayout.nb_channels; ++i) {
        const AVChannel channel = av_channel_layout_channel_from_index(&aLayout, i);
        const bool place = ChannelOf(channel) != TChannel::Other;
        const std::uint64_t bit = place ? std::uint64_t{1} << channel : 0;
        known = known && place && (mask & bit) == 0;
        mask |= bit;
    }
    if (known) {
        for (const std::uint64_t layout : LibraryLayouts) {
            if ((mask & ~layout) == 0) {
                return layout;
            }
        }
    }
    return AV_CH_LAYOUT_7POINT1;
}

} // namespace

void PlacedLayout(const AVChannelLayout& aLayout, AVChannelLayout& aOut) {
    if (aLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&aOut, aLayout.nb_channels);
    } else {
        av_channel_layout_copy(&aOut, &aLayout);
    }
}

std::uint64_t OutputSpeakers(const AVChannelLayout& aLayout, TSoundInfo& aInfo) {
    const int channels = aLayout.nb_channels;
    if (channels <= 2) {
        // One channel plays as mono and two as stereo, whatever places they name.
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, channels);
        aInfo.Channels = channels;
        return layout.u.mask;
    }
    // Channels in a layout the library has keep their places, and the buffer format orders them;
    // any other layout is mixed to the nearest one the library has.
    AVChannelLayout layout{};
    PlacedLayout(aLayout, layout);
    const std::uint64_t mask = TargetMask(layout);
    av_channel_layout_uninit(&layout);
    aInfo.Channels = std::popcount(mask);
    for (int i = 0; i < 64; ++i) {
        if ((mask >> i & 1) != 0) {
            aInfo.Placement.push_back(ChannelOf(static_cast<AVChannel>(i)));
        }
    }
    return mask;
}

} // namespace pellmar::detail
