#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the floor's plain one-pass parse of a data file found: the record
// lines of its "DATA" section, the checksums that did not match, and the sum,
// smallest and largest value of every number column.
struct FloorResult {
    std::uint64_t records = 0;
    std::uint64_t checksumErrors = 0;
    std::vector<double> sum;
    std::vector<double> minimum;
    std::vector<double> maximum;
    bool ok = false;
};

// The least a load of the file must do, as the viewer's own figures are
// measured against: every line's fields walked once, every number read with
// the viewer's number reader, the checksum checked and the column sums and
// extremes kept. With threads > 1 the file is cut into that many ranges of
// lines, each read with pread and parsed by a thread of its own.
FloorResult FloorParse(const std::string& path, int threads);
