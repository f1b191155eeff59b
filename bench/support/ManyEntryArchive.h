#pragma once

#include <array>
#include <string>

// The archives the viewer benchmarks time: entries of each count, of
// BenchArchiveRecords records each.
constexpr std::array<int, 3> BenchArchiveEntries{1000, 4000, 16000};
constexpr int BenchArchiveRecords = 150;

// A ".qgx" archive in folder of entries of recordsPerEntry 20 Hz analyzer
// records each, every entry with the file's header lines, the entries
// following each other in time; "" when it could not be written.
std::string WriteManyEntryArchive(const std::string& folder, int entries, int recordsPerEntry);

// The archive of entries for a benchmark, saying so; "" with a message when
// it could not be written.
std::string WriteBenchArchive(const std::string& folder, int entries);
