#pragma once

#include <string>
#include <vector>

// What an auxiliary input can carry of a sonic anemometer, and the units each
// kind offers.
extern const std::vector<std::string> sonicOutputTypes; // "Other", "U", "V", "W", "Ts", "SOS"
extern const std::vector<std::string> allUnits;
extern const std::vector<std::string> speedUnits;
extern const std::vector<std::string> temperatureUnits;

// The units offered for the entry of sonicOutputTypes at typeIndex; any index
// that is no sonic output (-1, 0, out of range) offers allUnits.
const std::vector<std::string>& UnitsForType(int typeIndex);
