#pragma once

#include <cstdint>
#include <string>

// The archive entry that lines come from: the name it goes by, its position
// in archive order and where its record starts in the archive's directory.
// A plain file has an empty name and position -1.
struct SubFile {
    std::string name;
    int index = -1;
    std::uint64_t record = 0;

    bool InArchive() const { return index >= 0; }
};
