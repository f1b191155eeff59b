#pragma once

#include <string>

// A ".qgx" archive in folder of entries of recordsPerEntry 20 Hz analyzer
// records each, every entry with the file's header lines, the entries
// following each other in time; "" when it could not be written.
std::string WriteManyEntryArchive(const std::string& folder, int entries, int recordsPerEntry);
