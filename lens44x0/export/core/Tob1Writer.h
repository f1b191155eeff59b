#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "DataRecord.h"

// Writes one TOB1 file: five quoted, comma-separated header lines ending in
// CR LF, then fixed-size little-endian records of SECONDS, NANOSECONDS,
// RECORD (UINT4) and one IEEE4 per value. The header and the time offset
// come from the file's first record; a writer given no record writes nothing.
class Tob1Writer {
public:
    explicit Tob1Writer(std::ostream& out);

    void SetEnvironment(const std::vector<std::string>& texts);
    void SetNames(const std::vector<std::string>& names);
    void SetUnits(const std::vector<std::string>& units);
    void SetProcessing(const std::vector<std::string>& texts);
    void WriteRecord(const DataRecord& record);

    // Letters, digits and '_' only, 'n' before a leading digit, 16 at most.
    static std::string MakeFieldName(const std::string& text);

private:
    void WriteHeader(const DataRecord& record);
    void WriteLine(const std::vector<std::string>& texts);
    void WriteTypes(std::uint32_t count);
    void WriteWord(std::uint32_t word);

    std::ostream& out;
    bool headerWritten = false;
    std::vector<std::string> environment;
    std::vector<std::string> names;
    std::vector<std::string> units;
    std::vector<std::string> processing;
    std::int32_t timeOffset = -631152000;
    std::uint32_t recordNumber = 0;
};
