/*
 * Splits the given name once into base and extension. Each file's name is then built from its
 * first record's date and time, and each timestamp maps to the end of the interval that holds it.
 */
#include "SplitNames.h"

#include <cstdio>

SplitNames::SplitNames(const std::string& fileName, std::int32_t split) : split(split)
{
    // Only the name after the last folder separator carries the extension.
    const std::size_t slash = fileName.rfind('/');
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        base = fileName.substr(0, dot);
        extension = fileName.substr(dot);
    } else {
        base = fileName;
    }
}

std::string SplitNames::Name(const RecordStamp& first)
{
    char stamp[32];
    // Below a day the name also carries hour and minute, so the files of one day get different
    // names.
    if (split < 86400)
        std::snprintf(stamp, sizeof stamp, "-%04u-%02u-%02uT%02u%02u", unsigned(first.year),
                      unsigned(first.month), unsigned(first.day), unsigned(first.hour), unsigned(first.minute));
    else
        std::snprintf(stamp, sizeof stamp, "-%04u-%02u-%02u", unsigned(first.year), unsigned(first.month),
                      unsigned(first.day));
    std::string name = base + stamp + extension;
    for (int n = 2; !given.insert(name).second; ++n)
        name = base + stamp + "-" + std::to_string(n) + extension;
    return name;
}

std::int64_t SplitNames::Boundary(std::int64_t seconds) const
{
    // Floor division, so intervals before 1970 have their length too.
    std::int64_t interval = seconds / split;
    // With split 3600, seconds -1 gives interval 0 and remainder -1, floored to -1, so the
    // boundary is 0; seconds 7200 gives 10800.
    if (seconds % split < 0)
        --interval;
    return (interval + 1) * split;
}
