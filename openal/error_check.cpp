// Error texts and the raising error check.
#include "error_check.h"

#include "toolkit/exception.h"

#include <cstdio>

namespace openal {

std::string ErrorText(ALenum code) {
    if (const ALchar* text = alGetString(code)) {
        return text;
    }
    // The longest result, "0x" with eight digits of a 32-bit code and the terminator, takes 11
    // characters.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
    return hex;
}

void CheckError(std::string_view format) {
    // Kept in a local, because reading clears the error and the message below still needs the
    // code.
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) {
        throw toolkit::Exception::CreateFmt(format, {ErrorText(code)});
    }
}

} // namespace openal
