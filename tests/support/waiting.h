// Waiting on a condition, never on a time that assumes how fast the machine is: the time given is
// only how long a condition that never comes is waited for.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace support {

// Checks condition every few milliseconds until it holds: for what happens in a thread of its own,
// such as the audio library's mixing. False when it never did.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace support
