/*
 * Maps the numeric type and unit codes of meteorological sensors to texts, using two fixed tables
 * indexed from 1. Code 99 maps to "other", and any other code outside a table maps to "unknown".
 */
#include "Sensorinfo.h"

namespace {

// One table row: the short code and the readable description of one variable type.
struct Variable {
    const char* code;
    const char* description;
};

// Types 1 to 39 in order.
const Variable Variables[] = {
    {"TA", "Air temperature"},
    {"PA", "Air pressure"},
    {"RH", "Relative humidity"},
    {"RG", "Global radiation"},
    {"RN", "Net radiation"},
    {"RD", "Diffuse radiation"},
    {"RR", "Reflected radiation"},
    {"R_uva", "UVA radiation"},
    {"R_uvb", "UVB radiation"},
    {"SWIN", "Shortwave incoming radiation"},
    {"SWOUT", "Shortwave outgoing radiation"},
    {"SWBC", "Shortwave below canopy radiation"},
    {"SWDIF", "Shortwave diffused radiation"},
    {"LWIN", "Longwave incoming radiation"},
    {"LWOUT", "Longwave outgoing radiation"},
    {"TC", "Canopy temperature"},
    {"TBOLE", "Bole temperature"},
    {"P", "Precipitation"},
    {"P_RAIN", "Rain Precipitation"},
    {"P_SNOW", "Snow Precipitation"},
    {"PPFD", "Photosyn. photon flux density (PAR)"},
    {"PPFDD", "Diffuse PPFD"},
    {"PPFDR", "Reflected PPFD"},
    {"PPFDBC", "Below canopy PPFD"},
    {"APAR", "Absorbed phot. act. radiation"},
    {"ALB", "Albedo"},
    {"PRI", "Photochemical reflectance index"},
    {"LAI", "LAI"},
    {"SAPFLOW", "Sap flow"},
    {"STEMFLOW", "Stem flow"},
    {"TBC", "Air temperature below canopy"},
    {"TR", "Tree transpiration"},
    {"WS", "Wind speed"},
    {"MWS", "Max wind speed"},
    {"WD", "Wind direction"},
    {"SWC", "Soil moisture"},
    {"SHF", "Soil heat flux"},
    {"TS", "Soil temperature"},
    {"VIN", "Input Voltage"},
};

// Units 1 to 20 in order.
const char* const Units[] = {
    "K", "C", "F", "kPa", "Pa", "W/m^2", "umol/m^2/s^1", "mm", "cm", "m", "%Vol", "m^3/m^3", "mmH2O/m^2/s", "ml/h", "cm/s", "m/s", "mm/h", "V", "%", "degrees",
};

// The code that both functions turn into "other" rather than "unknown".
constexpr unsigned Other = 99;

} // namespace

void MeteoVariableInfo(unsigned type, std::string& code, std::string& description)
{
    // The sizeof ratio gives the row count, 39, so type 1 reads row 0 and type 39 reads the last
    // row; type 0 fails the lower bound. Example: type 3 reads Variables[2], giving "RH" and
    // "Relative humidity".
    if (type >= 1 && type <= sizeof Variables / sizeof Variables[0]) {
        code = Variables[type - 1].code;
        description = Variables[type - 1].description;
    } else if (type == Other) {
        // Unlike the unknown case, type 99 leaves the code empty.
        code.clear();
        description = "other";
    } else {
        code = "unknown";
        description = "unknown";
    }
}

void MeteoUnitText(unsigned unit, std::string& text)
{
    // The table has 20 entries, so units 1 to 20 index it directly. Example: unit 6 reads
    // Units[5], "W/m^2".
    if (unit >= 1 && unit <= sizeof Units / sizeof Units[0])
        text = Units[unit - 1];
    else
        text = unit == Other ? "other" : "unknown";
}
