// The buffer format for a sound file's speaker layout and samples, and the decoding of its frames
// into what that format holds.
#include "buffer_format.h"

#include "openal/error_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

namespace pellmar {

// A library may set an error for a name it does not know; the offer leaves the error state as
// clear as it found it, so that what a caller reads next is its own call's.
bool TLibraryOffer::HasExtension(const char* aName) const {
    const bool present = openal::alIsExtensionPresent(aName) != AL_FALSE;
    openal::ClearError();
    return present;
}

ALenum TLibraryOffer::EnumValue(const char* aName) const {
    const ALenum value = openal::alGetEnumValue(aName);
    openal::ClearError();
    return value;
}

namespace {

enum class Speakers { Mono, Stereo, Quad, X51, X61, X71, BFormat2D, BFormat3D };

// A buffer format: core ones by their value, the others by the name of their enum and of the
// extension that brings it.
struct Format {
    Speakers speakers;
    TSampleType samples;
    ALenum core;
    const char* name;
    const char* extension;
};

constexpr const char* Float32 = "AL_EXT_FLOAT32";
constexpr const char* Multichannel = "AL_EXT_MCFORMATS";
constexpr const char* BFormat = "AL_EXT_BFORMAT";
using S = TSampleType;

constexpr Format Formats[] = {
    {Speakers::Mono, S::Short, AL_FORMAT_MONO16, nullptr, nullptr},
    {Speakers::Mono, S::Float, 0, "AL_FORMAT_MONO_FLOAT32", Float32},
    {Speakers::Stereo, S::Short, AL_FORMAT_STEREO16, nullptr, nullptr},
    {Speakers::Stereo, S::Float, 0, "AL_FORMAT_STEREO_FLOAT32", Float32},
    {Speakers::Quad, S::Short, 0, "AL_FORMAT_QUAD16", Multichannel},
    {Speakers::Quad, S::Float, 0, "AL_FORMAT_QUAD32", Multichannel},
    {Speakers::X51, S::Short, 0, "AL_FORMAT_51CHN16", Multichannel},
    {Speakers::X51, S::Float, 0, "AL_FORMAT_51CHN32", Multichannel},
    {Speakers::X61, S::Short, 0, "AL_FORMAT_61CHN16", Multichannel},
    {Speakers::X61, S::Float, 0, "AL_FORMAT_61CHN32", Multichannel},
    {Speakers::X71, S::Short, 0, "AL_FORMAT_71CHN16", Multichannel},
    {Speakers::X71, S::Float, 0, "AL_FORMAT_71CHN32", Multichannel},
    {Speakers::BFormat2D, S::Short, 0, "AL_FORMAT_BFORMAT2D_16", BFormat},
    {Speakers::BFormat2D, S::Float, 0, "AL_FORMAT_BFORMAT2D_FLOAT32", BFormat},
    {Speakers::BFormat3D, S::Short, 0, "AL_FORMAT_BFORMAT3D_16", BFormat},
    {Speakers::BFormat3D, S::Float, 0, "AL_FORMAT_BFORMAT3D_FLOAT32", BFormat},
};

// What the user is told an extension brings.
const char* Feature(const char* extension) {
    if (std::strcmp(extension, Float32) == 0) {
        return "floating-point";
    }
    if (std::strcmp(extension, Multichannel) == 0) {
        return "multichannel";
    }
    return "ambisonic";
}

std::string Lacks(const char* extension) {
    return std::string("it needs the audio library's ") + Feature(extension) + " support (" +
           extension + "), which this library lacks";
}

// Either what was found, or why the file cannot be played.
template <typename T> using Found = std::variant<T, std::string>;

struct Layout {
    Speakers speakers;
    std::vector<int> order; // as TUpload::Order
};

using C = TChannel;

// The library's layouts and the places of their channels, in the order that its buffers hold
// them (the wave format's order of speakers).
struct Places {
    Speakers speakers;
    std::vector<TChannel> places;
};
const std::vector<Places>& LayoutPlaces() {
    static const std::vector<Places> layouts = {
        {Speakers::Stereo, {C::FrontLeft, C::FrontRight}},
        {Speakers::Quad, {C::FrontLeft, C::FrontRight, C::BackLeft, C::BackRight}},
        {Speakers::X51,
         {C::FrontLeft, C::FrontRight, C::FrontCenter, C::LowFrequency, C::BackLeft, C::BackRight}},
        {Speakers::X61,
         {C::FrontLeft, C::FrontRight, C::FrontCenter, C::LowFrequency, C::BackCenter, C::SideLeft,
          C::SideRight}},
        {Speakers::X71,
         {C::FrontLeft, C::FrontRight, C::FrontCenter, C::LowFrequency, C::BackLeft, C::BackRight,
          C::SideLeft, C::SideRight}},
    };
    return layouts;
}

const char* PlaceName(TChannel place) {
    switch (place) {
    case C::Unnamed:
        return "none";
    case C::Mono:
        return "mono";
    case C::FrontLeft:
        return "front left";
    case C::FrontRight:
        return "front right";
    case C::FrontCenter:
        return "front centre";
    case C::LowFrequency:
        return "low frequency";
    case C::BackLeft:
        return "back left";
    case C::BackRight:
        return "back right";
    case C::BackCenter:
        return "back centre";
    case C::SideLeft:
        return "side left";
    case C::SideRight:
        return "side right";
    case C::Other:
        return "another";
    }
    return "";
}

// Where a layout has one pair of speakers behind the front (quad, 5.1), side and back stand for
// each other, as the library's 5.1 sounds on side speakers.
TChannel Behind(TChannel place) {
    switch (place) {
    case C::SideLeft:
        return C::BackLeft;
    case C::SideRight:
        return C::BackRight;
    default:
        return place;
    }
}

Found<Layout> LayoutOf(const TSoundInfo& info) {
    const int channels = info.Channels;
    if (info.Ambisonic) {
        if (channels == 3) {
            return Layout{Speakers::BFormat2D, {}};
        }
        if (channels == 4) {
            return Layout{Speakers::BFormat3D, {}};
        }
        return "it holds ambisonics in " + std::to_string(channels) +
               " channels, and only the first order (3 or 4 channels) can be played";
    }
    if (channels == 1) {
        return Layout{Speakers::Mono, {}}; // whichever speaker it names, one channel plays as mono
    }
    if (info.Placement.empty()) {
        // No places named: the layout that the count has by convention.
        for (const Places& layout : LayoutPlaces()) {
            if (static_cast<int>(layout.places.size()) == channels) {
                return Layout{layout.speakers, {}};
            }
        }
        return "it has " + std::to_string(channels) +
               " channels, and the audio library has no speaker layout of that many";
    }
    for (const Places& layout : LayoutPlaces()) {
        if (static_cast<int>(layout.places.size()) != channels) {
            continue;
        }
        const bool onePairBehind =
            layout.speakers == Speakers::Quad || layout.speakers == Speakers::X51;
        std::vector<int> order(layout.places.size(), -1);
        bool fits = true;
        for (int c = 0; c < channels && fits; ++c) {
            const TChannel place = onePairBehind ? Behind(info.Placement[c]) : info.Placement[c];
            const auto slot = std::find(layout.places.begin(), layout.places.end(), place);
            fits = slot != layout.places.end() && order[slot - layout.places.begin()] < 0;
            if (fits) {
                order[slot - layout.places.begin()] = c;
            }
        }
        if (fits) {
            bool inOrder = true;
            for (int c = 0; c < channels; ++c) {
                inOrder = inOrder && order[c] == c;
            }
            return Layout{layout.speakers, inOrder ? std::vector<int>{} : order};
        }
    }
    std::string places;
    for (TChannel place : info.Placement) {
        places += (places.empty() ? "" : ", ") + std::string(PlaceName(place));
    }
    return "its channels are meant for the speakers " + places +
           ", which make no layout that the audio library has";
}

} // namespace

TUploadChoice ChooseUpload(const TSoundInfo& aInfo, const TFormatOffer& aOffer) {
    if (aInfo.Channels <= 0) {
        return {std::nullopt, "it declares no channels"};
    }
    if (aInfo.SampleRate <= 0) {
        return {std::nullopt,
                "its sample rate of " + std::to_string(aInfo.SampleRate) + " Hz is not valid"};
    }
    const Found<Layout> found = LayoutOf(aInfo);
    if (const auto* refusal = std::get_if<std::string>(&found)) {
        return {std::nullopt, *refusal};
    }
    const Layout& layout = std::get<Layout>(found);

    TUpload upload;
    upload.Channels = aInfo.Channels;
    upload.SampleRate = aInfo.SampleRate;
    upload.Decoded = aInfo.Samples;
    upload.Order = layout.order;
    // Floating point where the samples need it and the library has it, else 16-bit; the reason
    // of the best format where the library has neither.
    std::vector<TSampleType> targets = {TSampleType::Short};
    if (aInfo.Samples == TSampleType::Float) {
        targets.insert(targets.begin(), TSampleType::Float);
    }
    std::string refusal;
    for (const TSampleType target : targets) {
        const Format* format =
            std::find_if(std::begin(Formats), std::end(Formats), [&](const Format& f) {
                return f.speakers == layout.speakers && f.samples == target;
            });
        if (format->core != 0) {
            upload.Format = format->core;
        } else if (aOffer.HasExtension(format->extension)) {
            upload.Format = std::max(aOffer.EnumValue(format->name), 0);
        }
        if (upload.Format != 0) {
            upload.Stored = target;
            return {upload, ""};
        }
        if (refusal.empty()) {
            refusal = Lacks(format->extension);
        }
    }
    return {std::nullopt, refusal};
}

namespace {

// Puts each frame's channels in the buffer's order.
template <typename Sample>
void Reorder(Sample* samples, std::int64_t frames, const std::vector<int>& order) {
    std::array<Sample, 8> frame{};
    const std::size_t channels = order.size();
    for (std::int64_t f = 0; f < frames; ++f) {
        Sample* at = samples + f * static_cast<std::int64_t>(channels);
        std::copy(at, at + channels, frame.begin());
        for (std::size_t c = 0; c < channels; ++c) {
            at[c] = frame[static_cast<std::size_t>(order[c])];
        }
    }
}

} // namespace

std::int64_t DecodeFrames(TSoundFile& aFile, const TUpload& aUpload, std::int64_t aFrames,
                          std::vector<std::byte>& aOut) {
    const auto samples =
        static_cast<std::size_t>(aFrames) * static_cast<std::size_t>(aUpload.Channels);
    if (aUpload.Decoded == TSampleType::Short) {
        aOut.resize(std::max(aOut.size(), samples * sizeof(std::int16_t)));
        auto* out = reinterpret_cast<std::int16_t*>(aOut.data());
        const std::int64_t frames = aFile.Read(out, aFrames);
        if (!aUpload.Order.empty()) {
            Reorder(out, frames, aUpload.Order);
        }
        return frames;
    }
    aOut.resize(std::max(aOut.size(), samples * sizeof(float)));
    auto* out = reinterpret_cast<float*>(aOut.data());
    const std::int64_t frames = aFile.Read(out, aFrames);
    if (!aUpload.Order.empty()) {
        Reorder(out, frames, aUpload.Order);
    }
    if (aUpload.Stored == TSampleType::Short) {
        // Front to back in place: each 16-bit value lands at or before the float it comes from.
        auto* shorts = reinterpret_cast<std::int16_t*>(aOut.data());
        const auto count =
            static_cast<std::size_t>(frames) * static_cast<std::size_t>(aUpload.Channels);
        for (std::size_t i = 0; i < count; ++i) {
            const float value = out[i];
            shorts[i] = ShortSample(value);
        }
    }
    return frames;
}

} // namespace pellmar
