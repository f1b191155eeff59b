#pragma once

#include <string>

// Shows a time of day with milliseconds (12:34:56:789) without them.
class FormatItem
{
public:
    virtual ~FormatItem() = default;
    // Keeps what precedes the last ":"; a text without ":" is left as it is.
    virtual void Format(std::string& text);
};
