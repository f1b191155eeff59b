#pragma once

#include <map>
#include <shared_mutex>
#include <string>

// Process-wide table from a column header text to its units, shared by every
// loading thread.
extern std::map<std::string, std::string> ColumnUnits;
extern std::shared_mutex ColumnUnitsLock;

// Fills the table with the default units once (headers that carry no units).
void InitDefaultUnits();

// Units of a header text; empty when the table has no entry.
std::string LookUpUnits(const std::string& header);

// Stores the units of a header text, replacing an earlier entry.
void SetColumnUnits(const std::string& header, const std::string& units);
