#pragma once

#include <string>

// Error of a socket operation, carrying one message text.
class socketException {
public:
    explicit socketException(std::string message) : message(std::move(message)) {}

    const std::string& Message() const { return message; }

private:
    std::string message;
};
