#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Option values of the tools' command lines; a bad value throws
// std::runtime_error saying which.

// A whole non-negative decimal number.
int ToInt(const std::string& text, const char* option);
// A --port value, 0 to 65535.
int ToPort(const std::string& text);
std::string ReadFile(const std::string& path);
// An option's apply that reads a whole non-negative number into field.
std::function<void(const std::string&)> NumberInto(int& field, const char* option);

// One entry of a table of names a command line takes (a fault's, say), with
// what it means for --help.
template <typename T>
struct NamedValue {
    const char* name;
    T value;
    const char* help;
};

// The value the table gives the name; none for a name it lacks.
template <typename T>
std::optional<T> FindNamed(const std::vector<NamedValue<T>>& table, const std::string& name)
{
    for (const NamedValue<T>& entry : table) {
        if (name == entry.name)
            return entry.value;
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

// An entry of a --help list: a name ("--port N", "split-lines") and what it does.
struct HelpEntry {
    std::string name;
    std::string help;
};

template <typename T>
std::vector<HelpEntry> HelpEntries(const std::vector<NamedValue<T>>& table)
{
    std::vector<HelpEntry> entries;
    for (const NamedValue<T>& entry : table)
        entries.push_back({entry.name, entry.help});
    return entries;
}
