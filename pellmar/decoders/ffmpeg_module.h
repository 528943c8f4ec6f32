// What pellmar shares with its loadable module of FFmpeg's decoder: the module's table of entries,
// the version both must agree on, and the one function it exports.
#pragma once

#include "byte_source.h"
#include "decoder.h"

#include <cstdint>
#include <string>

namespace pellmar {

// Raised whenever the table below or a type that crosses it (TDecoder, TByteSource, TSoundInfo,
// TRefusal) changes, so that a module left over from another build is refused, never called.
inline constexpr std::uint32_t FfmpegModuleVersion = 3;
// The sizes of the types that cross, as a second check for a change that the version missed.
inline constexpr std::uint32_t FfmpegModuleLayout =
    static_cast<std::uint32_t>(sizeof(TDecoder) << 24 | sizeof(TByteSource) << 16 |
                               sizeof(TSoundInfo) << 8 | sizeof(TRefusal));

struct TFfmpegModule {
    std::uint32_t Size;    // sizeof(TFfmpegModule) where the module was built
    std::uint32_t Version; // FfmpegModuleVersion there
    std::uint32_t Layout;  // FfmpegModuleLayout there
    // Opens FFmpeg's decoder over aSource, as TFfmpegDecoder(aSource, aKind) does: the decoder,
    // which the caller owns, or nil with the refusal's words in aRefusal.
    TDecoder* (*Open)(TByteSource& aSource, const char* aKind, std::string& aRefusal);
};

// The name the module's one export is looked up by.
inline constexpr char FfmpegModuleEntry[] = "pellmar_ffmpeg_module";

} // namespace pellmar

// The module's one export: its table, which lives as long as the module.
extern "C" const pellmar::TFfmpegModule* pellmar_ffmpeg_module();
