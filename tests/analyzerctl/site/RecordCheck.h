#pragma once

#include <string>

// The check field a PC log record ends in for the text before it: the sum of
// its bytes, each 0 to 255, modulo 256, right-aligned in three characters.
inline std::string CheckOf(const std::string& text)
{
    unsigned sum = 0;
    for (const unsigned char byte : text)
        sum = (sum + byte) % 256;
    const std::string digits = std::to_string(sum);
    return std::string(3 - digits.size(), ' ') + digits;
}
