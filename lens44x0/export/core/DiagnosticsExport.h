#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ExportProgress.h"
#include "ExportSource.h"

class DataFragment;

// Writes one tab-separated table of the changes of five DIAG status bits:
// a row for each record at which one of them differs from the record before.
// Each record's bits are looked up by name in its own section's DIAG bit names.
class DiagnosticsExport {
public:
    static const std::array<const char*, 5> WatchedBits;

    DiagnosticsExport(const ExportSource& source, ExportProgress& progress);
    void Run(const std::string& fileName);
    // After Run: a line for the messages when sections of the data name no
    // DIAG bits, whose watched bits cannot be told; empty otherwise.
    const std::string& Notice() const { return notice; }

    // Bits from this one on are not looked at: they read 0.
    static constexpr unsigned ReadBits = 16;
    // Bit number of each watched name in names: its last position; ReadBits
    // when absent, so that a flag the section does not name reads 0.
    static std::array<unsigned, 5> BitPositions(const std::vector<std::string>& names);
    // "YYYY-MM-DD hh:mm:ss.t" in UTC.
    static std::string Timestamp(std::int64_t seconds, std::int32_t nanoseconds);

private:
    void NoticeUnnamedBits(const std::string& fileName);

    const ExportSource& source;
    ExportProgress& progress;
    std::string notice;
};
