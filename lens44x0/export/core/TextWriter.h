#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "DataRecord.h"

// Writes one tab-separated text file: a header line of column names, then
// one line per record of the chosen time columns and the values, lines
// ending with LF. A writer given no record writes nothing.
class TextWriter {
public:
    // Bits of the time-column mask.
    enum : std::uint32_t {
        Seconds = 1,
        Nanoseconds = 2,
        Date = 4,
        Time = 8,
        Timestamp = 16,
        UtcOffset = 32,  // with Timestamp: the record's UTC offset after it
    };

    explicit TextWriter(std::ostream& out);

    void SetColumns(const std::vector<std::string>& names);
    void WriteRecord(const DataRecord& record);

    // A value as "%g" writes it, with the fewest significant digits from 6
    // to 17 that read back as the same number; "nan", "inf", "-inf".
    static std::size_t FormatValue(double value, char* text);

    std::uint32_t mask = Seconds | Nanoseconds;

private:
    void WriteHeader(const DataRecord& record);
    void WriteHeaderLine();
    void WriteField(const std::string& name);
    void Put(const char* text, std::size_t size);

    std::ostream& out;
    bool headerWritten = false;
    std::vector<std::string> columns;
};
