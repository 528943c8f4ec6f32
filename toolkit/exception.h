// The plain exception of the system, with plain or formatted messages.
#pragma once

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace toolkit {

// Fills each "%s" of format with the next argument, in order; "%%" gives one "%". Missing
// arguments leave their "%s" empty and spare ones are dropped, so no message can go wrong at run
// time whatever the argument text holds.
std::string Format(std::string_view format, std::initializer_list<std::string_view> args);

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : fMessage(std::move(message)) {}

    static Exception CreateFmt(std::string_view format,
                               std::initializer_list<std::string_view> args) {
        return Exception(Format(format, args));
    }

    const std::string& Message() const noexcept { return fMessage; }
    const char* what() const noexcept override { return fMessage.c_str(); }

private:
    std::string fMessage;
};

// Raised when a file stream cannot open its file.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// Raised when a file stream's read fails for a reason other than the end of the file.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// Raised when an event's sender is not of the kind its handler takes.
class EInvalidCast : public Exception {
public:
    EInvalidCast() : Exception("Invalid class typecast") {}
};

} // namespace toolkit
