// How a wave file goes into a buffer of the audio library: the buffer format that holds its
// encoding and speaker layout as they are, or the conversion that keeps its sound, given what the
// bound library offers.
#pragma once

#include "openal/openal.h"
#include "openal/wave_reader.h"

#include <optional>
#include <string>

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

// How the samples change on their way to the buffer.
enum class TConversion {
    None,
    Int24ToFloat,
    Int32ToFloat,
    DoubleToFloat,
    Int24ToShort,
    Int32ToShort,
    FloatToShort,
    DoubleToShort,
    ImaAdpcmToShort,
};

struct TUpload {
    ALenum Format = 0;
    TConversion Conversion = TConversion::None;
    // MS ADPCM: the samples of one channel in a block, set through BlockParameter before the
    // upload; 0 where the library's own block size fits and nothing is set.
    ALint SamplesPerBlock = 0;
    ALenum BlockParameter = 0;
};

// The upload for a file of aFormat, or why it cannot be played: Refusal completes "The wave file
// ... cannot be played: ". Asks aOffer only for what the file needs.
struct TUploadChoice {
    std::optional<TUpload> Upload;
    std::string Refusal;
};
TUploadChoice ChooseUpload(const openal::TWaveFormat& aFormat, const TFormatOffer& aOffer);

// Converts aSize bytes of whole frames (or blocks) of a file of aFormat, as ChooseUpload chose for
// it, taking their block; the
// converted block's size goes to aConvertedSize. Samples are converted where they lie, in the
// block grown where they grow. Like the reader's blocks, the result holds whole frames and at
// most what an upload's size can say. Raises std::bad_alloc when there is no room; the block is
// then freed.
openal::TWaveBlock ConvertSamples(TConversion aConversion, const openal::TWaveFormat& aFormat,
                                  openal::TWaveBlock aData, ALsizei aSize, ALsizei& aConvertedSize);

} // namespace pellmar
