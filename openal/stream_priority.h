// The priority of the threads that carry the programs' sound to the sound server: the library's
// mixing thread, which its rt-prio setting raises, and the sound server client's event thread,
// which wakes it.
#pragma once

#include "settings_reader.h"

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace openal {

// Whether the library puts its mixing thread on a real-time priority: rt-prio, as it looks it up,
// above 0 (its default is 0 on Linux).
bool RealTimeMixing(const TSettingsTable& aTable);

// Whether a thread of this process may take the lowest round-robin real-time priority (root, or
// an RLIMIT_RTPRIO of 1 or more), tried on a thread of its own.
bool MayRunRealTime() noexcept;

// The ids of this process's threads whose name is aName.
std::vector<pid_t> ThreadsNamed(std::string_view aName);

// The name that the sound server's client library gives the thread that takes the server's
// requests for more sound and wakes the library's mixing thread for them.
inline constexpr std::string_view StreamEventThread = "threaded-ml";

// After a device has opened, where the library's settings put its mixing thread on a real-time
// priority: puts the sound server client's event threads on the same, the lowest round-robin
// real-time priority, not handed to children. A mixing thread that runs at once is of no use
// while the thread that wakes it waits behind busy processes. Where the process's limits
// (RLIMIT_RTPRIO) refuse it, the threads stay as they were; gives how many were raised.
int RaiseStreamThreads() noexcept;

} // namespace openal
