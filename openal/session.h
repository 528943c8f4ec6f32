// A window's start and end of audio: bind the library, open the default device, with one clear
// report when that cannot be done.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace openal {

// Loads libraryName, checks that the context routines and every name in needed were resolved,
// and opens the default device with a current context. Raises toolkit::Exception with a message
// that says which step failed; no audio call goes through a nil entry point. Returns only with a
// context current.
void OpenAudio(const std::string& libraryName, std::span<const std::string_view> needed);

// Closes the context and device that the last OpenAudio opened; after a failed OpenAudio, or a
// second call, there is nothing to close and no audio call is made.
void CloseAudio();

} // namespace openal
