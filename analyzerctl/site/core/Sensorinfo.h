#pragma once

#include <string>

// The texts of the meteorological sensors' numeric codes.

// The variable's short code and description; "unknown" twice for a type the
// table does not hold.
void MeteoVariableInfo(unsigned type, std::string& code, std::string& description);
// The unit's text; "unknown" for a unit the table does not hold.
void MeteoUnitText(unsigned unit, std::string& text);
