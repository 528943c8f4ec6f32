// A window's start and end of audio: bind the library, open the default device, with one clear
// report when that cannot be done.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace openal {

// Loads libraryName, checks that the context routines and every name in needed were resolved,
// and opens the default device with a current context. Raises toolkit::Exception with a message
// that says which step failed; no audio call goes through a nil entry point. Returns only with a
// context current.
void OpenAudio(const std::string& libraryName, std::initializer_list<std::string_view> needed);

// Closes the current context and its device when the context routines are bound; otherwise
// there is nothing to close and no call is made.
void CloseAudio();

} // namespace openal
