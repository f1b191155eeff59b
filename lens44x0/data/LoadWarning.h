#pragma once

#include <cstdint>
#include <string>

// Something a load met and went on after: a line the grammar rejected, or
// the end of reading before the data's end.
struct LoadWarning {
    enum class Kind {
        BadLine,     // the line raised an error; the next line is read
        ReadFailed,  // the file or entry could not be read on: its rest is lost
    };

    Kind kind = Kind::BadLine;
    std::string entry;        // archive entry; empty for a plain file
    std::int64_t offset = -1;  // byte offset of the line or failure; -1 when not known
    std::string text;
};
