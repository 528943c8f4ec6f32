// The buffer format for a wave file's encoding and speakers, and the conversions for sample types
// that the library cannot take as they are.
#include "buffer_format.h"

#include "openal/error_check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <variant>

namespace pellmar {

// Sample bytes go to the library as they lie in the file, which stores them little-endian.
static_assert(std::endian::native == std::endian::little);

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

// How samples lie in the file, and how a buffer may hold them.
enum class Samples { U8, S16, S24, S32, F32, F64, MuLaw, ALaw, Ima4, MsAdpcm };

const char* Name(Speakers speakers) {
    switch (speakers) {
    case Speakers::Mono:
        return "mono";
    case Speakers::Stereo:
        return "stereo";
    case Speakers::Quad:
        return "quad";
    case Speakers::X51:
        return "5.1";
    case Speakers::X61:
        return "6.1";
    case Speakers::X71:
        return "7.1";
    case Speakers::BFormat2D:
        return "horizontal first-order ambisonics";
    case Speakers::BFormat3D:
        return "first-order ambisonics";
    }
    return "";
}

const char* Name(Samples samples) {
    switch (samples) {
    case Samples::U8:
        return "8-bit PCM";
    case Samples::S16:
        return "16-bit PCM";
    case Samples::S24:
        return "24-bit PCM";
    case Samples::S32:
        return "32-bit PCM";
    case Samples::F32:
        return "32-bit floating-point";
    case Samples::F64:
        return "64-bit floating-point";
    case Samples::MuLaw:
        return "μ-law";
    case Samples::ALaw:
        return "A-law";
    case Samples::Ima4:
        return "IMA ADPCM";
    case Samples::MsAdpcm:
        return "MS ADPCM";
    }
    return "";
}

// A buffer format: core ones by their value, the others by the name of their enum and of the
// extension that brings it.
struct Format {
    Speakers speakers;
    Samples samples;
    ALenum core;
    const char* name;
    const char* extension;
};

constexpr const char* Float32 = "AL_EXT_FLOAT32";
constexpr const char* Multichannel = "AL_EXT_MCFORMATS";
constexpr const char* MultichannelMuLaw = "AL_EXT_MULAW_MCFORMATS";
constexpr const char* BFormat = "AL_EXT_BFORMAT";
constexpr const char* BFormatMuLaw = "AL_EXT_MULAW_BFORMAT";
constexpr const char* BlockAlignment = "AL_SOFT_block_alignment";

constexpr Format Formats[] = {
    {Speakers::Mono, Samples::U8, AL_FORMAT_MONO8, nullptr, nullptr},
    {Speakers::Mono, Samples::S16, AL_FORMAT_MONO16, nullptr, nullptr},
    {Speakers::Mono, Samples::F32, 0, "AL_FORMAT_MONO_FLOAT32", Float32},
    {Speakers::Mono, Samples::F64, 0, "AL_FORMAT_MONO_DOUBLE_EXT", "AL_EXT_DOUBLE"},
    {Speakers::Mono, Samples::MuLaw, 0, "AL_FORMAT_MONO_MULAW_EXT", "AL_EXT_MULAW"},
    {Speakers::Mono, Samples::ALaw, 0, "AL_FORMAT_MONO_ALAW_EXT", "AL_EXT_ALAW"},
    {Speakers::Mono, Samples::MsAdpcm, 0, "AL_FORMAT_MONO_MSADPCM_SOFT", "AL_SOFT_MSADPCM"},
    {Speakers::Stereo, Samples::U8, AL_FORMAT_STEREO8, nullptr, nullptr},
    {Speakers::Stereo, Samples::S16, AL_FORMAT_STEREO16, nullptr, nullptr},
    {Speakers::Stereo, Samples::F32, 0, "AL_FORMAT_STEREO_FLOAT32", Float32},
    {Speakers::Stereo, Samples::F64, 0, "AL_FORMAT_STEREO_DOUBLE_EXT", "AL_EXT_DOUBLE"},
    {Speakers::Stereo, Samples::MuLaw, 0, "AL_FORMAT_STEREO_MULAW_EXT", "AL_EXT_MULAW"},
    {Speakers::Stereo, Samples::ALaw, 0, "AL_FORMAT_STEREO_ALAW_EXT", "AL_EXT_ALAW"},
    {Speakers::Stereo, Samples::MsAdpcm, 0, "AL_FORMAT_STEREO_MSADPCM_SOFT", "AL_SOFT_MSADPCM"},
    {Speakers::Quad, Samples::U8, 0, "AL_FORMAT_QUAD8", Multichannel},
    {Speakers::Quad, Samples::S16, 0, "AL_FORMAT_QUAD16", Multichannel},
    {Speakers::Quad, Samples::F32, 0, "AL_FORMAT_QUAD32", Multichannel},
    {Speakers::Quad, Samples::MuLaw, 0, "AL_FORMAT_QUAD_MULAW", MultichannelMuLaw},
    {Speakers::X51, Samples::U8, 0, "AL_FORMAT_51CHN8", Multichannel},
    {Speakers::X51, Samples::S16, 0, "AL_FORMAT_51CHN16", Multichannel},
    {Speakers::X51, Samples::F32, 0, "AL_FORMAT_51CHN32", Multichannel},
    {Speakers::X51, Samples::MuLaw, 0, "AL_FORMAT_51CHN_MULAW", MultichannelMuLaw},
    {Speakers::X61, Samples::U8, 0, "AL_FORMAT_61CHN8", Multichannel},
    {Speakers::X61, Samples::S16, 0, "AL_FORMAT_61CHN16", Multichannel},
    {Speakers::X61, Samples::F32, 0, "AL_FORMAT_61CHN32", Multichannel},
    {Speakers::X61, Samples::MuLaw, 0, "AL_FORMAT_61CHN_MULAW", MultichannelMuLaw},
    {Speakers::X71, Samples::U8, 0, "AL_FORMAT_71CHN8", Multichannel},
    {Speakers::X71, Samples::S16, 0, "AL_FORMAT_71CHN16", Multichannel},
    {Speakers::X71, Samples::F32, 0, "AL_FORMAT_71CHN32", Multichannel},
    {Speakers::X71, Samples::MuLaw, 0, "AL_FORMAT_71CHN_MULAW", MultichannelMuLaw},
    {Speakers::BFormat2D, Samples::U8, 0, "AL_FORMAT_BFORMAT2D_8", BFormat},
    {Speakers::BFormat2D, Samples::S16, 0, "AL_FORMAT_BFORMAT2D_16", BFormat},
    {Speakers::BFormat2D, Samples::F32, 0, "AL_FORMAT_BFORMAT2D_FLOAT32", BFormat},
    {Speakers::BFormat2D, Samples::MuLaw, 0, "AL_FORMAT_BFORMAT2D_MULAW", BFormatMuLaw},
    {Speakers::BFormat3D, Samples::U8, 0, "AL_FORMAT_BFORMAT3D_8", BFormat},
    {Speakers::BFormat3D, Samples::S16, 0, "AL_FORMAT_BFORMAT3D_16", BFormat},
    {Speakers::BFormat3D, Samples::F32, 0, "AL_FORMAT_BFORMAT3D_FLOAT32", BFormat},
    {Speakers::BFormat3D, Samples::MuLaw, 0, "AL_FORMAT_BFORMAT3D_MULAW", BFormatMuLaw},
};

// What the user is told an extension brings.
const char* Feature(const char* extension) {
    static constexpr struct {
        const char* extension;
        const char* feature;
    } features[] = {
        {Float32, "floating-point"},     {"AL_EXT_DOUBLE", "64-bit floating-point"},
        {Multichannel, "multichannel"},  {MultichannelMuLaw, "multichannel μ-law"},
        {BFormat, "ambisonic"},          {BFormatMuLaw, "ambisonic μ-law"},
        {"AL_EXT_MULAW", "μ-law"},       {"AL_EXT_ALAW", "A-law"},
        {"AL_SOFT_MSADPCM", "MS ADPCM"}, {BlockAlignment, "MS ADPCM block size"},
    };
    for (const auto& f : features) {
        if (std::strcmp(f.extension, extension) == 0) {
            return f.feature;
        }
    }
    return extension;
}

std::string Lacks(const char* extension) {
    return std::string("it needs the audio library's ") + Feature(extension) + " support (" +
           extension + "), which this library lacks";
}

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Either what was found, or why the file cannot be played.
template <typename T> using Found = std::variant<T, std::string>;

// Speaker bits of a channel mask, in the order that the channels of a frame follow.
constexpr std::uint32_t FrontLeft = 0x1, FrontRight = 0x2, FrontCenter = 0x4, LowFrequency = 0x8,
                        BackLeft = 0x10, BackRight = 0x20, BackCenter = 0x100, SideLeft = 0x200,
                        SideRight = 0x400;
constexpr std::uint32_t Front = FrontLeft | FrontRight;
constexpr std::uint32_t Center = FrontCenter | LowFrequency;

Found<Speakers> SpeakersOf(const openal::TWaveFormat& format) {
    const unsigned channels = format.Channels;
    if (format.SubFormat == openal::TWaveSubFormat::Ambisonic) {
        if (channels == 3) {
            return Speakers::BFormat2D;
        }
        if (channels == 4) {
            return Speakers::BFormat3D;
        }
        return "it holds ambisonics in " + std::to_string(channels) +
               " channels, and only the first order (3 or 4 channels) can be played";
    }
    if (channels == 1) {
        return Speakers::Mono; // whichever speaker its mask names, one channel plays as mono
    }
    if (format.ChannelMask == 0) {
        // No mask: the layout that the count has by convention.
        switch (channels) {
        case 2:
            return Speakers::Stereo;
        case 4:
            return Speakers::Quad;
        case 6:
            return Speakers::X51;
        case 7:
            return Speakers::X61;
        case 8:
            return Speakers::X71;
        default:
            return "it has " + std::to_string(channels) +
                   " channels, and the audio library has no speaker layout of that many";
        }
    }
    // The channels take the mask's speakers in order; speakers beyond the channels are not used.
    std::uint32_t used = 0;
    for (std::uint32_t rest = format.ChannelMask; rest != 0 && std::popcount(used) < int(channels);
         rest &= rest - 1) {
        used |= rest & (~rest + 1);
    }
    const std::string mask = "its channel mask " + Hex(format.ChannelMask, 8);
    if (std::popcount(used) < int(channels)) {
        return mask + " names fewer speakers than its " + std::to_string(channels) + " channels";
    }
    // The library's layouts, in the order of the mask's bits; side and back pairs stand for each
    // other where a layout has only one pair behind the front.
    static constexpr struct {
        std::uint32_t mask;
        Speakers speakers;
    } layouts[] = {
        {Front, Speakers::Stereo},
        {Front | BackLeft | BackRight, Speakers::Quad},
        {Front | SideLeft | SideRight, Speakers::Quad},
        {Front | Center | BackLeft | BackRight, Speakers::X51},
        {Front | Center | SideLeft | SideRight, Speakers::X51},
        {Front | Center | BackCenter | SideLeft | SideRight, Speakers::X61},
        {Front | Center | BackLeft | BackRight | SideLeft | SideRight, Speakers::X71},
    };
    for (const auto& layout : layouts) {
        if (layout.mask == used) {
            return layout.speakers;
        }
    }
    return mask + " names speakers in no layout that the audio library has";
}

// The standard predictor coefficients of MS ADPCM, the only ones that the library decodes with.
constexpr std::array<std::int16_t, 2> StandardCoefficients[] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// IMA ADPCM: a header of 4 bytes per channel with the first sample, then 4-byte words of 8
// samples, one word per channel in turn.
std::size_t ImaSamplesPerBlock(std::size_t blockBytes, std::size_t channels) {
    return (blockBytes / channels - 4) * 2 + 1;
}

// The samples of one channel in a block of the file, checked against the library's block layout.
Found<ALint> SamplesPerBlock(const openal::TWaveFormat& format, Samples samples) {
    const int channels = format.Channels;
    const int blockBytes = format.BlockAlign;
    const std::string blocks =
        std::string("its ") + Name(samples) + " blocks of " + std::to_string(blockBytes) + " bytes";
    if (format.BitsPerSample != 4) {
        return std::string("its ") + Name(samples) + " samples are " +
               std::to_string(format.BitsPerSample) + " bits, where that encoding has 4";
    }
    if (samples == Samples::Ima4) {
        if (blockBytes % (4 * channels) != 0 || blockBytes <= 4 * channels) {
            return blocks + " do not hold whole words of its " + std::to_string(channels) +
                   " channels";
        }
        return static_cast<ALint>(ImaSamplesPerBlock(blockBytes, channels));
    }
    if (format.Coefficients.size() != std::size(StandardCoefficients) ||
        !std::equal(format.Coefficients.begin(), format.Coefficients.end(),
                    std::begin(StandardCoefficients))) {
        return std::string("its MS ADPCM coefficients are not the standard ones, the only ones "
                           "that the audio library decodes with");
    }
    // A header of 7 bytes per channel with the first two samples, then a byte of two samples at
    // a time; the library takes blocks whose samples after the header come in pairs.
    const int afterHeader = 2 * (blockBytes - 7 * channels);
    if (blockBytes <= 7 * channels || afterHeader % (2 * channels) != 0) {
        return blocks + " do not hold whole sample pairs of its " + std::to_string(channels) +
               " channels";
    }
    return afterHeader / channels + 2;
}

Found<Samples> SamplesOf(const openal::TWaveFormat& format) {
    if (format.Channels == 0) {
        return std::string("it declares no channels");
    }
    const unsigned bits = format.BitsPerSample;
    const std::string width = std::to_string(bits);
    switch (format.FormatTag) {
    case openal::WaveFormatPcm:
        if (bits == 0) {
            return std::string("its format chunk gives its samples no bits");
        }
        switch (openal::WaveFrameBytes(format) / format.Channels) {
        case 1:
            return Samples::U8;
        case 2:
            return Samples::S16;
        case 3:
            return Samples::S24;
        case 4:
            return Samples::S32;
        default:
            return "its samples are " + width +
                   "-bit integers, and only 8, 16, 24 and 32 bits can be played";
        }
    case openal::WaveFormatIeeeFloat:
        if (bits == 32) {
            return Samples::F32;
        }
        if (bits == 64) {
            return Samples::F64;
        }
        return "its samples are " + width +
               "-bit floating-point numbers, and only 32 and 64 bits can be played";
    case openal::WaveFormatMuLaw:
    case openal::WaveFormatALaw: {
        const Samples samples =
            format.FormatTag == openal::WaveFormatMuLaw ? Samples::MuLaw : Samples::ALaw;
        if (bits != 8) {
            return std::string("its ") + Name(samples) + " samples are " + width +
                   " bits, where that encoding has 8";
        }
        return samples;
    }
    case openal::WaveFormatImaAdpcm:
        return Samples::Ima4;
    case openal::WaveFormatMsAdpcm:
        return Samples::MsAdpcm;
    default:
        break;
    }
    if (format.SubFormat == openal::TWaveSubFormat::Missing) {
        return std::string("its extensible format chunk ends before it names its encoding");
    }
    if (format.SubFormat == openal::TWaveSubFormat::Unknown) {
        const auto& g = format.SubFormatGuid;
        char guid[40];
        std::snprintf(guid, sizeof guid,
                      "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3],
                      g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12],
                      g[13], g[14], g[15]);
        return std::string("its encoding is the unknown extensible sub-format {") + guid + "}";
    }
    // Encodings that other programs write and that the library cannot decode.
    static constexpr struct {
        std::uint16_t tag;
        const char* name;
    } named[] = {
        {0x0010, "OKI ADPCM"},   {0x0014, "G.723 ADPCM"},
        {0x0031, "GSM 6.10"},    {0x0040, "G.721 ADPCM"},
        {0x0050, "MPEG audio"},  {0x0055, "MPEG Layer III"},
        {0x0064, "G.726 ADPCM"}, {0x0092, "AC-3 over S/PDIF"},
        {0x00FF, "AAC"},         {0x1610, "HE-AAC"},
        {0x2000, "AC-3"},        {0xF1AC, "FLAC"},
    };
    for (const auto& n : named) {
        if (n.tag == format.FormatTag) {
            return std::string("it is ") + n.name + " encoded";
        }
    }
    if (format.FormatTag == 0) {
        return std::string("its format tag is 0, which names no encoding");
    }
    return "it is encoded in a format (tag " + Hex(format.FormatTag, 4) +
           ") that this program does not know";
}

// How a buffer may hold each kind of sample, best first, and the conversion on the way.
struct Target {
    Samples stored;
    TConversion conversion;
};

std::vector<Target> TargetsFor(Samples samples) {
    using C = TConversion;
    switch (samples) {
    case Samples::S24:
        return {{Samples::F32, C::Int24ToFloat}, {Samples::S16, C::Int24ToShort}};
    case Samples::S32:
        return {{Samples::F32, C::Int32ToFloat}, {Samples::S16, C::Int32ToShort}};
    case Samples::F32:
        return {{Samples::F32, C::None}, {Samples::S16, C::FloatToShort}};
    case Samples::F64:
        return {{Samples::F64, C::None},
                {Samples::F32, C::DoubleToFloat},
                {Samples::S16, C::DoubleToShort}};
    // The library's own IMA ADPCM decoder (AL_EXT_IMA4, as this library has it) plays each
    // block one sample late and ends it on a wrong sample, a click per block; the decoding here
    // follows the encoding's reference to the sample.
    case Samples::Ima4:
        return {{Samples::S16, C::ImaAdpcmToShort}};
    default:
        return {{samples, C::None}};
    }
}

} // namespace

TUploadChoice ChooseUpload(const openal::TWaveFormat& aFormat, const TFormatOffer& aOffer) {
    // The encoding first: of a file that nothing can decode, its speakers do not matter.
    const Found<Samples> samples = SamplesOf(aFormat);
    if (const auto* refusal = std::get_if<std::string>(&samples)) {
        return {std::nullopt, *refusal};
    }
    const Found<Speakers> speakers = SpeakersOf(aFormat);
    if (const auto* refusal = std::get_if<std::string>(&speakers)) {
        return {std::nullopt, *refusal};
    }
    const Speakers layout = std::get<Speakers>(speakers);
    const Samples kind = std::get<Samples>(samples);

    TUpload upload;
    ALint samplesPerBlock = 0;
    if (kind == Samples::Ima4 || kind == Samples::MsAdpcm) {
        const Found<ALint> perBlock = SamplesPerBlock(aFormat, kind);
        if (const auto* refusal = std::get_if<std::string>(&perBlock)) {
            return {std::nullopt, *refusal};
        }
        samplesPerBlock = std::get<ALint>(perBlock);
    }

    // The first target that the library has a format for; else the reason of the best one.
    std::string refusal;
    for (const Target& target : TargetsFor(kind)) {
        const Format* format = nullptr;
        for (const Format& f : Formats) {
            if (f.speakers == layout && f.samples == target.stored) {
                format = &f;
                break;
            }
        }
        if (format == nullptr) {
            continue;
        }
        if (format->core != 0) {
            upload.Format = format->core;
        } else if (aOffer.HasExtension(format->extension)) {
            upload.Format = std::max(aOffer.EnumValue(format->name), 0);
        }
        if (upload.Format == 0) {
            if (refusal.empty()) {
                refusal = Lacks(format->extension);
            }
            continue;
        }
        upload.Conversion = target.conversion;
        break;
    }
    if (upload.Format == 0) {
        if (refusal.empty()) {
            refusal = std::string("the audio library has no format for ") + Name(kind) +
                      " sound in " + Name(layout);
        }
        return {std::nullopt, refusal};
    }

    // The library's MS ADPCM blocks hold 64 samples of a channel unless it is told another size.
    if (kind == Samples::MsAdpcm) {
        constexpr ALint LibraryBlock = 64;
        if (aOffer.HasExtension(BlockAlignment)) {
            upload.BlockParameter = std::max(aOffer.EnumValue("AL_UNPACK_BLOCK_ALIGNMENT_SOFT"), 0);
        }
        if (upload.BlockParameter != 0) {
            upload.SamplesPerBlock = samplesPerBlock;
        } else if (samplesPerBlock != LibraryBlock) {
            return {std::nullopt, Lacks(BlockAlignment)};
        }
    }
    return {upload, ""};
}

namespace {

template <typename T> T Load(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::int32_t Int24(const std::uint8_t* bytes) {
    // The top byte carries the sign; the shift back down keeps it.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) << 8 |
                                     static_cast<std::uint32_t>(bytes[1]) << 16 |
                                     static_cast<std::uint32_t>(bytes[2]) << 24) >>
           8;
}

std::int16_t Saturate(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

std::int16_t ShortOf(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return Saturate(std::llrint(std::clamp(value, -1.0, 1.0) * 32768.0));
}

// Of frames of frameBytes each, as many as an upload's size can say.
std::size_t UploadableFrames(std::size_t frames, std::size_t frameBytes) {
    return std::min(frames, std::numeric_limits<ALsizei>::max() / frameBytes);
}

// Converts the whole frames of channels samples of inBytes each in block where they lie: front to
// back where a sample shrinks or keeps its size, so that no output overtakes an input still to be
// read, back to front where it grows, in the block grown first; growing a large block maps more
// pages to it rather than copying it, so no second block of the whole sound is ever touched. Each
// input is read before its output is written. As many frames as an upload's size can say.
template <typename Out, typename Convert>
openal::TWaveBlock InPlace(openal::TWaveBlock block, std::size_t size, std::size_t channels,
                           std::size_t inBytes, Convert convert, ALsizei& convertedSize) {
    const std::size_t frames =
        std::min(size / (inBytes * channels),
                 std::numeric_limits<ALsizei>::max() / (sizeof(Out) * channels));
    const std::size_t count = frames * channels;
    if (count * sizeof(Out) > size) {
        void* grown = std::realloc(block.get(), count * sizeof(Out));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        static_cast<void>(block.release());
        block.reset(grown);
    }
    auto* bytes = static_cast<std::uint8_t*>(block.get());
    const auto one = [&](std::size_t i) {
        const Out value = convert(bytes + i * inBytes);
        std::memcpy(bytes + i * sizeof(Out), &value, sizeof(Out));
    };
    if (sizeof(Out) <= inBytes) {
        for (std::size_t i = 0; i < count; ++i) {
            one(i);
        }
    } else {
        for (std::size_t i = count; i-- > 0;) {
            one(i);
        }
    }
    convertedSize = static_cast<ALsizei>(count * sizeof(Out));
    return block;
}

// IMA ADPCM as its reference decodes it: per block and channel a header of the first sample and
// the step index, then 4-byte words of eight 4-bit codes, low nibble first, a word per channel
// in turn.
constexpr std::int16_t ImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int ImaIndexSteps[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

void DecodeImaBlock(const std::uint8_t* block, std::size_t channels, std::size_t samples,
                    std::int16_t* out) {
    for (std::size_t c = 0; c < channels; ++c) {
        const std::uint8_t* header = block + 4 * c;
        int predictor = static_cast<std::int16_t>(header[0] | header[1] << 8);
        int index = std::min<int>(header[2], 88);
        out[c] = static_cast<std::int16_t>(predictor);
        // Sample 1 + 8w + k of the channel is nibble k of its word w.
        const std::uint8_t* words = block + 4 * channels + 4 * c;
        for (std::size_t n = 1; n < samples; ++n) {
            const std::size_t word = (n - 1) / 8;
            const std::size_t nibble = (n - 1) % 8;
            const int code = words[word * 4 * channels + nibble / 2] >> (4 * (nibble % 2)) & 0xF;
            const int step = ImaSteps[index];
            int difference = step >> 3;
            if (code & 4) {
                difference += step;
            }
            if (code & 2) {
                difference += step >> 1;
            }
            if (code & 1) {
                difference += step >> 2;
            }
            predictor = std::clamp(code & 8 ? predictor - difference : predictor + difference,
                                   -32768, 32767);
            index = std::clamp(index + ImaIndexSteps[code & 7], 0, 88);
            out[n * channels + c] = static_cast<std::int16_t>(predictor);
        }
    }
}

} // namespace

openal::TWaveBlock ConvertSamples(TConversion aConversion, const openal::TWaveFormat& aFormat,
                                  openal::TWaveBlock aData, ALsizei aSize,
                                  ALsizei& aConvertedSize) {
    using C = TConversion;
    const std::size_t channels = std::max<std::size_t>(aFormat.Channels, 1);
    const std::size_t size = static_cast<std::size_t>(std::max(aSize, 0));
    if (aConversion == C::ImaAdpcmToShort) {
        const std::size_t blockBytes = aFormat.BlockAlign;
        const std::size_t perBlock = ImaSamplesPerBlock(blockBytes, channels);
        const std::size_t blocks =
            UploadableFrames(size / blockBytes * perBlock, sizeof(std::int16_t) * channels) /
            perBlock;
        const std::size_t bytes = blocks * perBlock * channels * sizeof(std::int16_t);
        openal::TWaveBlock decoded(std::malloc(std::max<std::size_t>(bytes, 1)));
        if (!decoded) {
            throw std::bad_alloc();
        }
        const auto* in = static_cast<const std::uint8_t*>(aData.get());
        auto* out = static_cast<std::int16_t*>(decoded.get());
        for (std::size_t b = 0; b < blocks; ++b) {
            DecodeImaBlock(in + b * blockBytes, channels, perBlock, out + b * perBlock * channels);
        }
        aConvertedSize = static_cast<ALsizei>(bytes);
        return decoded;
    }

    const auto toFloat = [&](std::size_t inBytes, auto convert) {
        return InPlace<float>(std::move(aData), size, channels, inBytes, convert, aConvertedSize);
    };
    const auto toShort = [&](std::size_t inBytes, auto convert) {
        return InPlace<std::int16_t>(std::move(aData), size, channels, inBytes, convert,
                                     aConvertedSize);
    };
    switch (aConversion) {
    case C::Int24ToFloat:
        return toFloat(
            3, [](const std::uint8_t* p) { return static_cast<float>(Int24(p)) * 0x1p-23f; });
    case C::Int32ToFloat:
        return toFloat(4, [](const std::uint8_t* p) {
            return static_cast<float>(Load<std::int32_t>(p)) * 0x1p-31f;
        });
    case C::DoubleToFloat:
        return toFloat(8,
                       [](const std::uint8_t* p) { return static_cast<float>(Load<double>(p)); });
    case C::Int24ToShort:
        return toShort(3, [](const std::uint8_t* p) {
            return Saturate((std::int64_t{Int24(p)} + 0x80) >> 8);
        });
    case C::Int32ToShort:
        return toShort(4, [](const std::uint8_t* p) {
            return Saturate((std::int64_t{Load<std::int32_t>(p)} + 0x8000) >> 16);
        });
    case C::FloatToShort:
        return toShort(4, [](const std::uint8_t* p) { return ShortOf(Load<float>(p)); });
    case C::DoubleToShort:
        return toShort(8, [](const std::uint8_t* p) { return ShortOf(Load<double>(p)); });
    case C::None:
    case C::ImaAdpcmToShort:
        break;
    }
    aConvertedSize = aSize;
    return aData;
}

} // namespace pellmar
