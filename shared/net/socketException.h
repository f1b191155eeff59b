#pragma once

#include <stdexcept>
#include <string>

// Error of a socket operation, carrying one message text; a std::exception,
// so one that escapes still shows its text.
class socketException : public std::runtime_error {
public:
    explicit socketException(const std::string& message) : std::runtime_error(message) {}

    std::string Message() const { return what(); }
};
