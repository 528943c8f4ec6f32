// A module in the place of FFmpeg's decoder whose table is of another build (another version, a
// table of another size, or types that cross of other sizes): the loader must refuse it without
// calling into it.
#include "pellmar/decoders/ffmpeg_module.h"

#include <cstdlib>

namespace {

pellmar::TDecoder* Open(pellmar::TByteSource&, const char*, std::string&) {
    std::abort();
}

#if defined(STALE_SIZE)
constexpr pellmar::TFfmpegModule Table{8, pellmar::FfmpegModuleVersion, pellmar::FfmpegModuleLayout,
                                       Open};
#elif defined(STALE_LAYOUT)
// The right size and version, built where a type that crosses had another size.
constexpr pellmar::TFfmpegModule Table{sizeof(pellmar::TFfmpegModule), pellmar::FfmpegModuleVersion,
                                       pellmar::FfmpegModuleLayout ^ 0x01000000u, Open};
#else
constexpr pellmar::TFfmpegModule Table{sizeof(pellmar::TFfmpegModule),
                                       pellmar::FfmpegModuleVersion + 1,
                                       pellmar::FfmpegModuleLayout, Open};
#endif

} // namespace

extern "C" __attribute__((visibility("default"))) const pellmar::TFfmpegModule*
pellmar_ffmpeg_module() {
    return &Table;
}
