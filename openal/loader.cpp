// The entry-point table and the loader that fills it from a library file.
#include "openal.h"

#include <dlfcn.h>

namespace openal {

void* OpenALLibraryHandle = nullptr;

LPALGETPROCADDRESS alGetProcAddress = nullptr;
#define OPENAL_DEFINE_ENTRY_POINT(name, type) type name = nullptr;
OPENAL_ENTRY_POINTS(OPENAL_DEFINE_ENTRY_POINT)
#undef OPENAL_DEFINE_ENTRY_POINT

namespace {

// The system's dynamic-library interface, in three calls.
void* LoadLibraryFile(const std::string& name) {
    // Local binding keeps the library's symbols out of the process's global scope.
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* LookUpExport(void* library, const char* name) {
    return dlsym(library, name);
}
void ReleaseLibrary(void* library) {
    dlclose(library);
}

struct EntryPoint {
    const char* name;
    void* (*get)();
    void (*set)(void*);
};

#define OPENAL_TABLE_ROW(name, type)                                                               \
    EntryPoint{#name, [] { return reinterpret_cast<void*>(name); },                                \
               [](void* address) { name = reinterpret_cast<type>(address); }},
constexpr EntryPoint Table[] = {OPENAL_TABLE_ROW(alGetProcAddress, LPALGETPROCADDRESS)
                                    OPENAL_ENTRY_POINTS(OPENAL_TABLE_ROW)};
#undef OPENAL_TABLE_ROW

static_assert(std::size(Table) == EntryPointCount);

} // namespace

bool LoadOpenALLibrary(const std::string& LibraryName) {
    if (OpenALLibraryHandle != nullptr) {
        // Every variable points into the library about to be released; none may stay callable,
        // also when the load below fails.
        for (const EntryPoint& entry : Table) {
            entry.set(nullptr);
        }
        ReleaseLibrary(OpenALLibraryHandle);
        OpenALLibraryHandle = nullptr;
    }
    OpenALLibraryHandle = LoadLibraryFile(LibraryName);
    alGetProcAddress = OpenALLibraryHandle != nullptr
                           ? reinterpret_cast<LPALGETPROCADDRESS>(
                                 LookUpExport(OpenALLibraryHandle, "alGetProcAddress"))
                           : nullptr;
    if (OpenALLibraryHandle == nullptr) {
        return false;
    }
    for (const EntryPoint& entry : std::span(Table).subspan(1)) {
        entry.set(ResolveEntryPoint(entry.name));
    }
    return true;
}

void* ResolveEntryPoint(const ALchar* Name) {
    void* address = alGetProcAddress != nullptr ? alGetProcAddress(Name) : nullptr;
    // Without a library handle the platform would search the whole process instead.
    if (address == nullptr && OpenALLibraryHandle != nullptr) {
        address = LookUpExport(OpenALLibraryHandle, Name);
    }
    return address;
}

std::vector<std::string_view> EntryPointNames() {
    std::vector<std::string_view> names;
    names.reserve(std::size(Table));
    for (const EntryPoint& entry : Table) {
        names.emplace_back(entry.name);
    }
    return names;
}

void* EntryPointAddress(std::string_view name) {
    for (const EntryPoint& entry : Table) {
        if (name == entry.name) {
            return entry.get();
        }
    }
    return nullptr;
}

std::vector<std::string> MissingEntryPoints(std::initializer_list<std::string_view> names) {
    std::vector<std::string> missing;
    for (std::string_view name : names) {
        if (EntryPointAddress(name) == nullptr) {
            missing.emplace_back(name);
        }
    }
    return missing;
}

} // namespace openal
