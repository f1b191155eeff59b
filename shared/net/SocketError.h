#pragma once

#include <stdexcept>
#include <string>

// Error of a SocketAddress operation.
class SocketError : public std::runtime_error {
public:
    explicit SocketError(const std::string& message) : std::runtime_error(message) {}
};
