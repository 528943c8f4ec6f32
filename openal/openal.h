// The audio library binding: the entry-point table and its loader, the default device and context.
#pragma once

// Debian's headers of the library declare its prototypes whatever these say; nothing of ours
// calls or links them, and the build checks that no program needs the library at link time.
#define AL_NO_PROTOTYPES
#define ALC_NO_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>

#include "entry_points.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace openal {

// The one place that names the library's file.
inline constexpr char LibraryFileName[] = "libopenal.so.1";

// alHint is not in the 1.1 standard; this signature is ours and nothing calls it.
using LPALHINT = void(AL_APIENTRY*)(ALenum target, ALenum mode);
using PALbyte = ALbyte*;

// The handle of the library that the last successful load bound; nil before.
extern void* OpenALLibraryHandle;

// The entry-point table: one variable per function, nil until a load resolves it.
extern LPALGETPROCADDRESS alGetProcAddress;
#define OPENAL_DECLARE_ENTRY_POINT(name, type) extern type name;
OPENAL_ENTRY_POINTS(OPENAL_DECLARE_ENTRY_POINT)
#undef OPENAL_DECLARE_ENTRY_POINT

inline constexpr int EntryPointCount = 90;

// Releases the library loaded before (if any), loads LibraryName and fills the table. True when
// the file loaded, however many functions it offers; false, with every variable nil, when not.
bool LoadOpenALLibrary(const std::string& LibraryName);

// The address of the function Name: the library's alGetProcAddress first, then its export table.
void* ResolveEntryPoint(const ALchar* Name);

// The names of the whole table, alGetProcAddress first, then in look-up order.
std::vector<std::string_view> EntryPointNames();
// The current value of the named variable; nil for a name that is not in the table.
void* EntryPointAddress(std::string_view name);
// Those of names whose variables are nil (names not in the table included), in the given order.
// A caller tests what it needs with this before its first call through the table.
std::vector<std::string> MissingEntryPoints(std::initializer_list<std::string_view> names);

// Opens the default device, creates a context with default attributes and makes it current.
// Neither parameter is read. Nothing is reported: when no device opens, no context is current.
void OpenDefaultContext(ALint aReserved, std::span<const PALbyte> aAttributes);
// Clears the current context, destroys it and closes its device; with none current, the same
// calls go out with nil.
void CloseCurrentContext();

} // namespace openal
