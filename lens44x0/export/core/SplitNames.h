#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "DataRecord.h"

// Names and ends of the files of a split export: a file holds one interval
// of split seconds, aligned in UTC from 1970-01-01, and is named after the
// local date (and, below a day, time) of its first record. A name that this
// export already gave gets "-2", "-3", ... before the extension.
class SplitNames {
public:
    SplitNames(const std::string& fileName, std::int32_t split);

    // The name of a file whose first record is first.
    std::string Name(const RecordStamp& first);
    // The first UTC second after the interval that holds seconds.
    std::int64_t Boundary(std::int64_t seconds) const;

private:
    std::string base;
    std::string extension;
    std::int32_t split;
    std::set<std::string> given;
};
