#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// The lines from mark on; none when mark is past the end.
inline std::vector<std::string> LinesFrom(const std::vector<std::string>& lines, std::size_t mark)
{
    return std::vector<std::string>(lines.begin() + long(std::min(mark, lines.size())), lines.end());
}

inline bool Holds(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
