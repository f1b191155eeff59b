#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "SubFile.h"

class DataSet;

// The lines of a plain file or of one archive entry, with their byte offsets.
class LineSource {
public:
    virtual ~LineSource() = default;

    // Makes the next line current; false at the end or after a failure.
    virtual bool ReadLine() = 0;
    virtual const char* LineBegin() const = 0;
    virtual const char* LineEnd() const = 0;
    virtual std::int64_t LineOffset() const = 0;
    // Why reading ended before the data's end; empty when it did not.
    virtual std::string ErrorText() const = 0;
    virtual std::int64_t ErrorOffset() const = 0;
    // The archive entry read; none for a plain file.
    virtual SubFile Entry() const = 0;
};

struct LineLoadCallbacks {
    static constexpr int ProgressLines = 1000;

    // Asked before every line; true ends the load.
    std::function<bool()> cancelled;
    // Every ProgressLines lines: the bytes read so far (before + line offset).
    std::function<void(std::int64_t done)> progress;
};

// The sum of two sizes of at least 0, held at the largest value instead of
// overflowing (archives may declare any entry size).
inline std::int64_t AddSizes(std::int64_t a, std::int64_t b)
{
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

// Feeds every line of source to target as its entry; a read failure becomes
// a warning of target. before is the size of what the load read ahead of
// this entry. False when cancelled.
bool LoadLines(LineSource& source, DataSet& target, const LineLoadCallbacks& callbacks,
               std::int64_t before = 0);
