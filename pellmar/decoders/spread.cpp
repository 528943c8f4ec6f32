// Carrying a layout of channels to the nearest wider one of the audio library, frame by frame.
#include "spread.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace pellmar {
namespace {

using C = TChannel;

// The library's layouts of more than two channels, smallest first; the layouts with one pair
// behind the front have it as back or as side speakers.
const std::vector<std::vector<TChannel>>& LibraryLayouts() {
    static const std::vector<std::vector<TChannel>> layouts = {
        {C::FrontLeft, C::FrontRight, C::BackLeft, C::BackRight},
        {C::FrontLeft, C::FrontRight, C::SideLeft, C::SideRight},
        {C::FrontLeft, C::FrontRight, C::FrontCenter, C::LowFrequency, C::BackLeft, C::BackRight},
        {C::FrontLeft, C::FrontRight, C::FrontCenter, C::LowFrequency, C::SideLeft, C::SideRight},
        {C::FrontLeft, C::FrontRight, C::FrontCenter, C::LowFrequency, C::BackCenter, C::SideLeft,
         C::SideRight},
        {C::FrontLeft, C::FrontRight, C::FrontCenter, C::LowFrequency, C::BackLeft, C::BackRight,
         C::SideLeft, C::SideRight},
    };
    return layouts;
}

class TSpread final : public TDecoder {
public:
    TSpread(std::unique_ptr<TDecoder> aInner, const std::vector<TChannel>& aLayout,
            std::vector<int> aSlots)
        : fInner(std::move(aInner)), fSlots(std::move(aSlots)) {
        fInfo = fInner->Info();
        fInfo.Channels = static_cast<int>(aLayout.size());
        fInfo.Placement = aLayout;
    }

    std::int64_t Read(std::int16_t* aOut, std::int64_t aFrames) override {
        return Spread(aOut, aFrames);
    }
    std::int64_t Read(float* aOut, std::int64_t aFrames) override { return Spread(aOut, aFrames); }
    void Rewind() override { fInner->Rewind(); }
    std::int64_t Seek(std::int64_t aFrame) override { return fInner->Seek(aFrame); }
    std::string Fault() const override { return fInner->Fault(); }

private:
    template <typename Sample> std::int64_t Spread(Sample* aOut, std::int64_t aFrames) {
        const std::size_t from = fSlots.size();
        const auto to = static_cast<std::size_t>(fInfo.Channels);
        // The narrower frames are read into the front of the room and spread from the back, so
        // that no frame is overwritten before it is spread.
        const std::int64_t read = fInner->Read(aOut, aFrames);
        for (std::int64_t f = read; f-- > 0;) {
            Sample frame[8] = {};
            std::copy_n(aOut + f * static_cast<std::int64_t>(from), from, frame);
            Sample* out = aOut + f * static_cast<std::int64_t>(to);
            std::fill_n(out, to, Sample{});
            for (std::size_t c = 0; c < from; ++c) {
                out[fSlots[c]] = frame[c];
            }
        }
        return read;
    }

    std::unique_ptr<TDecoder> fInner;
    std::vector<int> fSlots; // for each channel of the file, its place in the wider layout
};

} // namespace

std::unique_ptr<TDecoder> SpreadToLibraryLayout(std::unique_ptr<TDecoder> aDecoder) {
    const TSoundInfo& info = aDecoder->Info();
    if (info.Ambisonic || info.Channels <= 2 || info.Channels > 8) {
        return aDecoder;
    }
    std::vector<TChannel> places = info.Placement;
    if (places.empty()) {
        // Unnamed, the counts that no layout of the library has are named by the wave order.
        if (info.Channels == 3) {
            places = {C::FrontLeft, C::FrontRight, C::FrontCenter};
        } else if (info.Channels == 5) {
            places = {C::FrontLeft, C::FrontRight, C::FrontCenter, C::BackLeft, C::BackRight};
        } else {
            return aDecoder;
        }
    }
    for (const auto& layout : LibraryLayouts()) {
        if (layout.size() < places.size()) {
            continue;
        }
        std::vector<int> slots;
        for (const TChannel place : places) {
            const auto at = std::find(layout.begin(), layout.end(), place);
            const int slot = static_cast<int>(at - layout.begin());
            if (at == layout.end() || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
                break;
            }
            slots.push_back(slot);
        }
        if (slots.size() != places.size()) {
            continue;
        }
        if (layout.size() == places.size()) {
            return aDecoder; // a layout of the library already, in whatever order
        }
        return std::make_unique<TSpread>(std::move(aDecoder), layout, std::move(slots));
    }
    return aDecoder;
}

} // namespace pellmar
