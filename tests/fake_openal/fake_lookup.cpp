// How the test double's functions are found: alGetProcAddress in each variant, and alHint with
// the twin that the look-up answers for it.
//
// The variants, built from the same sources by compile definitions:
//   FAKE_NO_GETPROCADDRESS   exports no alGetProcAddress;
//   FAKE_NIL_PROC_NAMES      its alGetProcAddress answers nil for alGenBuffers and every alc name;
// a variant that lacks functions hides them with a linker version script (partial.map).
#include "fake_state.h"

#include <cstring>

using namespace fakelib;

namespace fakelib {

void TwinOfHint(ALenum, ALenum) {
    Call("alHint(twin)");
}

} // namespace fakelib

FAKE_EXPORT void alHint(ALenum, ALenum) {
    Call("alHint");
}

#if !defined(FAKE_NO_GETPROCADDRESS)
FAKE_EXPORT void* alGetProcAddress(const ALchar* fname) {
    Call("alGetProcAddress(%s)", fname);
    if (std::strcmp(fname, "alHint") == 0) {
        return reinterpret_cast<void*>(&TwinOfHint);
    }
#if defined(FAKE_NIL_PROC_NAMES)
    if (std::strcmp(fname, "alGenBuffers") == 0 || std::strncmp(fname, "alc", 3) == 0) {
        return nullptr;
    }
#endif
    return OwnExport(fname);
}
#endif
