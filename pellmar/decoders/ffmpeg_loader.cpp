// Loading the module of FFmpeg's decoder, from beside the program, at the first file that may
// need it: its table checked against this build's before anything in it is called.
#include "ffmpeg_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace pellmar {
namespace {

// Where the module lies, from the program's folder, and its file: set by the build, as installed
// and in the build tree alike.
constexpr char ModuleFolder[] = PELLMAR_MODULE_DIR;
constexpr char ModuleFileName[] = PELLMAR_FFMPEG_MODULE;

// The module in the library folder beside the program's; empty where the program's own file
// cannot be found.
std::string ModuleBesideProgram() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) {
        return {};
    }
    return (program.parent_path() / ModuleFolder / ModuleFileName).lexically_normal().string();
}

const TFfmpegModule* Linked = nullptr;

} // namespace

TFfmpegLoader::TFfmpegLoader(std::string aModuleFile) : fModuleFile(std::move(aModuleFile)) {}

const TFfmpegModule* TFfmpegLoader::Load(std::string& aWhy) {
    if (fModule != nullptr) {
        return fModule;
    }
    if (fModuleFile.empty()) {
        aWhy = "the program's own file cannot be found through /proc/self/exe";
        return nullptr;
    }
    // Local binding keeps FFmpeg's symbols out of the process's global scope.
    void* module = dlopen(fModuleFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        aWhy = why != nullptr ? why : fModuleFile + " cannot be loaded";
        return nullptr;
    }
    const auto entry =
        reinterpret_cast<const TFfmpegModule* (*)()>(dlsym(module, FfmpegModuleEntry));
    const TFfmpegModule* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr) {
        aWhy = fModuleFile + " is not this program's module: it gives no " + FfmpegModuleEntry;
    } else if (table->Size != sizeof(TFfmpegModule) || table->Version != FfmpegModuleVersion ||
               table->Layout != FfmpegModuleLayout) {
        // Only the size is read of a table whose size differs: the rest may lie elsewhere.
        const std::string differs =
            table->Size != sizeof(TFfmpegModule)
                ? "its table is " + std::to_string(table->Size) + " bytes, this program's " +
                      std::to_string(sizeof(TFfmpegModule))
                : "its interface is " + std::to_string(table->Version) + "." +
                      std::to_string(table->Layout) + ", this program's " +
                      std::to_string(FfmpegModuleVersion) + "." +
                      std::to_string(FfmpegModuleLayout);
        aWhy = fModuleFile + " is of another build of this program (" + differs +
               "); installing the program again mends it";
    }
    if (!aWhy.empty()) {
        dlclose(module);
        return nullptr;
    }
    fModule = table;
    return fModule;
}

std::unique_ptr<TDecoder> TFfmpegLoader::Open(TByteSource& aSource, const char* aKind) {
    const TFfmpegModule* module = nullptr;
    std::string why;
    {
        const std::lock_guard lock(fLock);
        module = Load(why);
    }
    if (module == nullptr) {
        throw TModuleMissing(
            aKind != nullptr
                ? std::string("its first bytes are those of ") + aKind +
                      ", whose decoder could not be loaded: " + why
                : "it is in none of the formats read without FFmpeg's decoder, and that decoder "
                  "could not be loaded: " +
                      why,
            why);
    }
    std::string refusal;
    std::unique_ptr<TDecoder> decoder(module->Open(aSource, aKind, refusal));
    if (decoder == nullptr) {
        throw TRefusal(refusal);
    }
    return decoder;
}

TFfmpegLoader& FfmpegLoader() {
    // Never freed: a decoder it made may be freed as late as the program's last static object.
    static TFfmpegLoader& loader =
        Linked != nullptr ? *new TFfmpegLoader(*Linked) : *new TFfmpegLoader(ModuleBesideProgram());
    return loader;
}

void UseLinkedFfmpeg(const TFfmpegModule& aModule) {
    Linked = &aModule;
}

} // namespace pellmar
