#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// Option values of the tools' command lines; a bad value throws
// std::runtime_error saying which.

// A whole non-negative decimal number.
int ToInt(const std::string& text, const char* option);
// A --port value, 0 to 65535.
int ToPort(const std::string& text);
std::string ReadFile(const std::string& path);

// The value the table gives the name; none for a name it lacks.
template <typename T, std::size_t N>
std::optional<T> FindNamed(const std::pair<const char*, T> (&table)[N], const std::string& name)
{
    for (const auto& [tableName, value] : table) {
        if (name == tableName)
            return value;
    }
    return std::nullopt;
}

// The value; throws "unknown <what>: <text>" when there is none.
template <typename T>
T Known(const std::optional<T>& value, const char* what, const std::string& text)
{
    if (!value)
        throw std::runtime_error(std::string("unknown ") + what + ": " + text);
    return *value;
}
