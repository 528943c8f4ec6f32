// A module in the place of FFmpeg's decoder whose table is of another build (another version, or
// a table of another size): the loader must refuse it without calling into it.
#include "pellmar/decoders/ffmpeg_module.h"

#include <cstdlib>

namespace {

pellmar::TDecoder* Open(pellmar::TByteSource&, const char*, std::string&) {
    std::abort();
}

#ifdef STALE_SIZE
constexpr pellmar::TFfmpegModule Table{8, pellmar::FfmpegModuleVersion, pellmar::FfmpegModuleLayout,
                                       Open};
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
