// The audio error check that the audio objects of both programs make after their calls.
#pragma once

#include "openal.h"

#include <string>
#include <string_view>

namespace openal {

// The library's text for an error code, or the code in hex ("0xA004") when the library has none,
// as when no context is current.
std::string ErrorText(ALenum code);

// Drops any pending error, so that the checks that follow see only their own calls.
inline void ClearError() {
    alGetError();
}

// Reads the error state; a non-zero code raises Exception with format's "%s" filled with the
// code's text. The read leaves the state clear for the next call.
void CheckError(std::string_view format);

} // namespace openal
