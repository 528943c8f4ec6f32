// What the tests compare of the system's reports: the message that an action raises, and a
// message with the full path of the file that it names filled in.
#pragma once

#include "toolkit/exception.h"

#include <functional>
#include <string>

namespace support {

// The message of the Exception that action raises; "(nothing raised)" when it raises none.
inline std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const toolkit::Exception& error) {
        return error.Message();
    }
    return "(nothing raised)";
}

// message with "{file}" standing for path.
inline std::string WithFile(std::string message, const std::string& path) {
    if (const auto at = message.find("{file}"); at != std::string::npos) {
        message.replace(at, 6, path);
    }
    return message;
}

} // namespace support
