/*
 * Holds the fixed option lists behind the auxiliary input editor's combo boxes, and maps a sonic
 * type index to its units.
 */
#include "AuxInputLists.h"

const std::vector<std::string> sonicOutputTypes = {"Other", "U", "V", "W", "Ts", "SOS"};
const std::vector<std::string> allUnits = {"Other", "m/s", "cm/s", "Volts", "K", "C"};
const std::vector<std::string> speedUnits = {"m/s", "cm/s", "Volts"};
const std::vector<std::string> temperatureUnits = {"K", "C", "Volts"};

const std::vector<std::string>& UnitsForType(int typeIndex)
{
    // Indices follow sonicOutputTypes: U, V, W (1 to 3) and SOS (5) give speed units, and Ts (4)
    // gives temperature units.
    switch (typeIndex) {
    case 1:
    case 2:
    case 3:
    case 5:
        return speedUnits;
    case 4:
        return temperatureUnits;
    default:
        return allUnits;
    }
}
