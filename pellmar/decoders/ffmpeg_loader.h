// FFmpeg's decoder as pellmar reaches it: from a module loaded at the first file that may need it,
// so that a start on any other file maps none of FFmpeg's libraries.
#pragma once

#include "byte_source.h"
#include "decoder.h"
#include "ffmpeg_module.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace pellmar {

// Raised where the module cannot be loaded, so that a caller who tried FFmpeg only as a second
// guess can still name the module's absence rather than its own reason alone.
class TModuleMissing : public TRefusal {
public:
    TModuleMissing(const std::string& aTold, std::string aWhy)
        : TRefusal(aTold), Why(std::move(aWhy)) {}
    std::string Why; // why the module could not be loaded, for a sentence of the caller's
};

// One module, loaded once and never unloaded: the decoders it made may outlive the loader.
class TFfmpegLoader {
public:
    // The module in the file aModuleFile.
    explicit TFfmpegLoader(std::string aModuleFile);
    // The module's code linked into the program itself.
    explicit TFfmpegLoader(const TFfmpegModule& aModule) : fModule(&aModule) {}
    TFfmpegLoader(const TFfmpegLoader&) = delete;
    TFfmpegLoader& operator=(const TFfmpegLoader&) = delete;

    // Opens FFmpeg's decoder over aSource, loading the module first where it is not yet loaded.
    // Raises TRefusal as the decoder refuses, and TModuleMissing where the module cannot be loaded,
    // in words that name aKind (what the file's first bytes show, or nil) and why; a later call
    // tries again.
    std::unique_ptr<TDecoder> Open(TByteSource& aSource, const char* aKind);

private:
    // The module's table, or nil with the reason in aWhy.
    const TFfmpegModule* Load(std::string& aWhy);

    std::mutex fLock;
    std::string fModuleFile;
    const TFfmpegModule* fModule = nullptr; // in the loaded module, or linked in
};

// The program's loader: the module in the library folder that the program was installed with,
// found from the program's own file, never from a search path or the current folder.
TFfmpegLoader& FfmpegLoader();

// Makes the program's loader use the module's code linked into the program (a fuzz target's
// build). Before the first file that FFmpeg reads.
void UseLinkedFfmpeg(const TFfmpegModule& aModule);

} // namespace pellmar
