/*
 * Splits the chosen log path once, then builds each stamped file name by putting a time stamp
 * before the extension; only "/" separates folders.
 */
#include "LogFileName.h"

#include <cstdio>

LogFileName::LogFileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        baseName = path;
        return;
    }
    folder = slash == 0 ? "/" : path.substr(0, slash);
    baseName = path.substr(slash + 1);
}

std::string LogFileName::Stamped(const std::string& stamp) const
{
    std::string name = baseName;
    const std::size_t dot = name.rfind('.');
    // A name with no dot gets the stamp and ".txt", so "data" becomes "data" + stamp + ".txt"; for
    // ".log" the stamp goes at position 0.
    if (dot == std::string::npos)
        name += stamp + ".txt";
    else
        name.insert(dot, stamp);
    if (folder.empty())
        return name;
    // Only the root folder "/" ends in a slash, and this check keeps the separator from being
    // doubled there.
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string LogFileName::Stamp(const CalendarDate& date, const ClockTime& time)
{
    char text[48];
    std::snprintf(text, sizeof text, "-%04d-%02d-%02dT%02d%02d%02d", date.year, date.month, date.day, time.hour,
                  time.minute, time.second);
    return text;
}
