#pragma once

#include <stdexcept>
#include <string>

// The exception of the tree code; what() gives the same text as GetMessage.
class xmlError : public std::runtime_error {
public:
    explicit xmlError(const std::string& message) : std::runtime_error(message) {}

    std::string GetMessage() const { return what(); }
};
