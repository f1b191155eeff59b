#pragma once

#include <cstdint>
#include <vector>

#include "DataRecord.h"
#include "StatAccumulator.h"

// Consecutive good record lines of one section, read ahead by another thread
// and summed as the section's open statistics block would sum them from
// empty. Their times are complete without the section's local clock.
struct RecordRun {
    struct Line {
        std::int64_t offset = 0;
        std::int64_t length = 0;
        TimeValue time{0, 0};
    };

    Line first;
    Line last;
    std::size_t count = 0;
    // The lines after the first whose seconds pass those of every line
    // before them: only these can reach the section's next index boundary.
    std::vector<Line> rising;
    // The latest time of any line, seconds first.
    TimeValue latest{0, 0};
    StatAccumulator sums;
    // Smallest and largest values by the section's rules.
    std::vector<double> lowest;
    std::vector<double> highest;

    void Start(std::uint32_t valueCount);
    void Add(std::int64_t offset, std::int64_t length, const DataRecord& record);
};
