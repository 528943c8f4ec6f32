// The one export of the module that holds FFmpeg's decoder: its table of entries, each refusal
// handed back as words rather than thrown across the module's edge.
#include "ffmpeg_module.h"

#include "ffmpeg_decoder.h"

namespace pellmar {
namespace {

TDecoder* OpenDecoder(TByteSource& aSource, const char* aKind, std::string& aRefusal) {
    try {
        return new TFfmpegDecoder(aSource, aKind);
    } catch (const TRefusal& refusal) {
        aRefusal = refusal.what();
        return nullptr;
    }
}

constexpr TFfmpegModule Module{sizeof(TFfmpegModule), FfmpegModuleVersion, FfmpegModuleLayout,
                               OpenDecoder};

} // namespace
} // namespace pellmar

extern "C" __attribute__((visibility("default"))) const pellmar::TFfmpegModule*
pellmar_ffmpeg_module() {
    return &pellmar::Module;
}
