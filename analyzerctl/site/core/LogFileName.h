#pragma once

#include "InstrumentClock.h"

#include <string>

// Names of the PC log files: the path the user chose, stamped with the time
// each file starts.
class LogFileName {
public:
    // Cuts path at its last "/" into the folder (without that "/"; "/" for a
    // file in the root folder) and the file-name part.
    LogFileName(const std::string& path);

    // The chosen path with the stamp before the last "." of its file-name
    // part, or with the stamp and ".txt" appended when that part has none.
    std::string Stamped(const std::string& stamp) const;

    // "-2024-05-07T134502".
    static std::string Stamp(const CalendarDate& date, const ClockTime& time);

private:
    std::string folder;
    std::string baseName;
};
