/*
 * Converts option text to values, each failure a std::runtime_error naming the option and the
 * text. NumberInto wraps ToInt as an option's apply, writing into a field the caller keeps alive.
 */
#include "ToolOptions.h"

#include <charconv>
#include <fstream>
#include <sstream>

int ToInt(const std::string& text, const char* option)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // from_chars refuses a leading plus, a space or an out-of-range number, and ptr must reach the
    // end, so "5x" and "" fail; "-1" parses but is refused here.
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value < 0)
        throw std::runtime_error(std::string("bad number for ") + option + ": " + text);
    return value;
}

int ToPort(const std::string& text)
{
    const int port = ToInt(text, "--port");
    if (port > 65535)
        throw std::runtime_error("bad port: " + text);
    return port;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::function<void(const std::string&)> NumberInto(int& field, const char* option)
{
    // The lambda holds a reference to field, so field must outlive the option table that keeps it.
    return [&field, option](const std::string& value) { field = ToInt(value, option); };
}
