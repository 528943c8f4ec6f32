// The formats and enum values that the test double knows, each with the extension that brings it,
// and the library's extension queries over the ones a test offers.
#include "fake_state.h"

#include <algorithm>
#include <cstring>

using namespace fakelib;

namespace {

// Each row gives name, value, the extension that brings it (null for core formats), channels and
// bytes per sample. A negative last column marks a block-coded format and 0 a value that is not a
// format. alGetEnumValue searches the rows by name and OfferedFormat by value, so one row serves
// both. A new negative code also needs its own case in SamplesPerFrame and FrameBytes, whose
// defaults treat the column as a real byte count.
constexpr KnownEnum KnownEnums[] = {
    {"AL_FORMAT_MONO8", AL_FORMAT_MONO8, nullptr, 1, 1},
    {"AL_FORMAT_MONO16", AL_FORMAT_MONO16, nullptr, 1, 2},
    {"AL_FORMAT_STEREO8", AL_FORMAT_STEREO8, nullptr, 2, 1},
    {"AL_FORMAT_STEREO16", AL_FORMAT_STEREO16, nullptr, 2, 2},
    {"AL_FORMAT_MONO_FLOAT32", 0x10010, "AL_EXT_FLOAT32", 1, 4},
    {"AL_FORMAT_STEREO_FLOAT32", 0x10011, "AL_EXT_FLOAT32", 2, 4},
    {"AL_FORMAT_MONO_DOUBLE_EXT", 0x10012, "AL_EXT_DOUBLE", 1, 8},
    {"AL_FORMAT_STEREO_DOUBLE_EXT", 0x10013, "AL_EXT_DOUBLE", 2, 8},
    {"AL_FORMAT_MONO_MULAW_EXT", 0x10014, "AL_EXT_MULAW", 1, 1},
    {"AL_FORMAT_STEREO_MULAW_EXT", 0x10015, "AL_EXT_MULAW", 2, 1},
    {"AL_FORMAT_MONO_ALAW_EXT", 0x10016, "AL_EXT_ALAW", 1, 1},
    {"AL_FORMAT_STEREO_ALAW_EXT", 0x10017, "AL_EXT_ALAW", 2, 1},
    {"AL_FORMAT_QUAD8", 0x1204, "AL_EXT_MCFORMATS", 4, 1},
    {"AL_FORMAT_QUAD16", 0x1205, "AL_EXT_MCFORMATS", 4, 2},
    {"AL_FORMAT_QUAD32", 0x1206, "AL_EXT_MCFORMATS", 4, 4},
    {"AL_FORMAT_51CHN8", 0x120A, "AL_EXT_MCFORMATS", 6, 1},
    {"AL_FORMAT_51CHN16", 0x120B, "AL_EXT_MCFORMATS", 6, 2},
    {"AL_FORMAT_51CHN32", 0x120C, "AL_EXT_MCFORMATS", 6, 4},
    {"AL_FORMAT_61CHN8", 0x120D, "AL_EXT_MCFORMATS", 7, 1},
    {"AL_FORMAT_61CHN16", 0x120E, "AL_EXT_MCFORMATS", 7, 2},
    {"AL_FORMAT_61CHN32", 0x120F, "AL_EXT_MCFORMATS", 7, 4},
    {"AL_FORMAT_71CHN8", 0x1210, "AL_EXT_MCFORMATS", 8, 1},
    {"AL_FORMAT_71CHN16", 0x1211, "AL_EXT_MCFORMATS", 8, 2},
    {"AL_FORMAT_71CHN32", 0x1212, "AL_EXT_MCFORMATS", 8, 4},
    {"AL_FORMAT_QUAD_MULAW", 0x10021, "AL_EXT_MULAW_MCFORMATS", 4, 1},
    {"AL_FORMAT_51CHN_MULAW", 0x10023, "AL_EXT_MULAW_MCFORMATS", 6, 1},
    {"AL_FORMAT_61CHN_MULAW", 0x10024, "AL_EXT_MULAW_MCFORMATS", 7, 1},
    {"AL_FORMAT_71CHN_MULAW", 0x10025, "AL_EXT_MULAW_MCFORMATS", 8, 1},
    {"AL_FORMAT_BFORMAT2D_8", 0x20021, "AL_EXT_BFORMAT", 3, 1},
    {"AL_FORMAT_BFORMAT2D_16", 0x20022, "AL_EXT_BFORMAT", 3, 2},
    {"AL_FORMAT_BFORMAT2D_FLOAT32", 0x20023, "AL_EXT_BFORMAT", 3, 4},
    {"AL_FORMAT_BFORMAT3D_8", 0x20031, "AL_EXT_BFORMAT", 4, 1},
    {"AL_FORMAT_BFORMAT3D_16", 0x20032, "AL_EXT_BFORMAT", 4, 2},
    {"AL_FORMAT_BFORMAT3D_FLOAT32", 0x20033, "AL_EXT_BFORMAT", 4, 4},
    {"AL_FORMAT_BFORMAT2D_MULAW", 0x10031, "AL_EXT_MULAW_BFORMAT", 3, 1},
    {"AL_FORMAT_BFORMAT3D_MULAW", 0x10032, "AL_EXT_MULAW_BFORMAT", 4, 1},
    {"AL_FORMAT_MONO_IMA4", 0x1300, "AL_EXT_IMA4", 1, -1},
    {"AL_FORMAT_STEREO_IMA4", 0x1301, "AL_EXT_IMA4", 2, -1},
    {"AL_FORMAT_MONO_MSADPCM_SOFT", 0x1302, "AL_SOFT_MSADPCM", 1, -2},
    {"AL_FORMAT_STEREO_MSADPCM_SOFT", 0x1303, "AL_SOFT_MSADPCM", 2, -2},
    {"AL_UNPACK_BLOCK_ALIGNMENT_SOFT", UnpackBlockAlignment, "AL_SOFT_block_alignment", 0, 0},
};

} // namespace

namespace fakelib {

bool Offered(const char* extension) {
    const auto& offered = S().extensions;
    // The null test must come first: core rows have no extension, and std::find would compare each
    // string with a null pointer. Names must match whole and in case.
    return extension == nullptr ||
           std::find(offered.begin(), offered.end(), extension) != offered.end();
}

const KnownEnum* OfferedFormat(ALenum value) {
    for (const KnownEnum& known : KnownEnums) {
        // The sampleBytes test keeps AL_UNPACK_BLOCK_ALIGNMENT_SOFT from passing as a format,
        // though alGetEnumValue can still answer it.
        if (known.value == value && known.sampleBytes != 0 && Offered(known.extension)) {
            return &known;
        }
    }
    return nullptr;
}

// Counts samples per channel. An alignment of 0 or less picks the default block, 65 or 64 samples;
// formats that are not block-coded ignore it.
int SamplesPerFrame(const KnownEnum& format, ALint blockAlignment) {
    switch (format.sampleBytes) {
    case -1:
        return blockAlignment > 0 ? blockAlignment : 65;
    case -2:
        return blockAlignment > 0 ? blockAlignment : 64;
    default:
        return 1;
    }
}

int FrameBytes(const KnownEnum& format, ALint blockAlignment) {
    const int samples = SamplesPerFrame(format, blockAlignment);
    switch (format.sampleBytes) {
    case -1:
        // Each channel has a 4-byte header holding one sample, then half a byte for each other
        // sample, in groups of 8. So 65 samples take 64 / 2 + 4 = 36 bytes, or 72 in stereo, while
        // 66 gives 0: no such block exists, and a caller must rule that out before dividing by the
        // result.
        return (samples - 1) % 8 == 0 ? ((samples - 1) / 2 + 4) * format.channels : 0;
    case -2:
        // Here a 7-byte header per channel holds two samples: 64 samples take 62 / 2 + 7 = 38
        // bytes, or 76 in stereo. An odd count or one below 2 gives 0.
        return samples >= 2 && samples % 2 == 0 ? ((samples - 2) / 2 + 7) * format.channels : 0;
    default:
        return format.channels * format.sampleBytes;
    }
}

} // namespace fakelib

FAKE_EXPORT ALboolean alIsExtensionPresent(const ALchar* name) {
    // What Call returns is not used, so a failure rule matching this query leaves its answer
    // unchanged.
    Call("alIsExtensionPresent(%s)", name ? name : "nil");
    if (name == nullptr) {
        SetError(AL_INVALID_VALUE);
        return AL_FALSE;
    }
    return Offered(name) ? AL_TRUE : AL_FALSE;
}

// Names of values the double does not offer set an error, as a library may.
FAKE_EXPORT ALenum alGetEnumValue(const ALchar* name) {
    Call("alGetEnumValue(%s)", name ? name : "nil");
    for (const KnownEnum& known : KnownEnums) {
        // A null name matches no row and ends in the error below, as does a known name whose
        // extension is not offered.
        if (name != nullptr && std::strcmp(known.name, name) == 0 && Offered(known.extension)) {
            return known.value;
        }
    }
    SetError(AL_INVALID_VALUE);
    return 0;
}
