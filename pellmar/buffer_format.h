// How a sound file's decoded frames go into buffers of the audio library: the buffer format that
// holds its speaker layout, given what the bound library offers.
#pragma once

#include "decoders/sound_file.h"

#include "openal/openal.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pellmar {

// What the bound library offers beyond the core formats.
class TFormatOffer {
public:
    virtual ~TFormatOffer() = default;
    virtual bool HasExtension(const char* aName) const = 0;
    // The value of a named enum; 0 where the library does not know it.
    virtual ALenum EnumValue(const char* aName) const = 0;
};

// The offer of the library in the entry-point table, asked on the current context.
class TLibraryOffer final : public TFormatOffer {
public:
    bool HasExtension(const char* aName) const override;
    ALenum EnumValue(const char* aName) const override;
};

// How decoded frames reach a buffer.
struct TUpload {
    ALenum Format = 0;
    int Channels = 0;
    ALsizei SampleRate = 0;
    // What the decoder hands out, and what the buffer holds: 16-bit where the library has no
    // floating point for the layout, each value rounded and kept within range.
    TSampleType Decoded = TSampleType::Short;
    TSampleType Stored = TSampleType::Short;
    // For each channel of a buffer's frame, the file's channel that feeds it; empty where they
    // come in the buffer's order already.
    std::vector<int> Order;

    std::size_t FrameBytes() const noexcept {
        return static_cast<std::size_t>(Channels) *
               (Stored == TSampleType::Float ? sizeof(float) : sizeof(std::int16_t));
    }
};

// The upload for a file described by aInfo, or why it cannot be played: Refusal completes "The
// sound file ... cannot be played: ". Asks aOffer only for what the file needs.
struct TUploadChoice {
    std::optional<TUpload> Upload;
    std::string Refusal;
};
TUploadChoice ChooseUpload(const TSoundInfo& aInfo, const TFormatOffer& aOffer);

// Decodes up to aFrames frames of aFile into aOut as aUpload stores them (converted, channels in
// the buffer's order), growing aOut as needed; gives the count of frames, fewer only where the
// file's reads stop (its Damage tells the end of the sound from damage).
std::int64_t DecodeFrames(TSoundFile& aFile, const TUpload& aUpload, std::int64_t aFrames,
                          std::vector<std::byte>& aOut);

} // namespace pellmar
