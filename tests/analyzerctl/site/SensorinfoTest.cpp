/*
 * Checks how meteo variable type numbers and unit numbers map to display texts, one table of cases
 * per test, including numbers just outside the known range that must come back as "unknown".
 */
#include "Sensorinfo.h"

#include <gtest/gtest.h>

TEST(Sensorinfo, VariableCodesAndDescriptions)
{
    struct Case {
        unsigned type;
        const char* code;
        const char* description;
    };
    for (const Case& c : {Case{1, "TA", "Air temperature"}, Case{21, "PPFD", "Photosyn. photon flux density (PAR)"},
                          Case{39, "VIN", "Input Voltage"}, Case{99, "", "other"}, Case{0, "unknown", "unknown"},
                          Case{40, "unknown", "unknown"}, Case{100, "unknown", "unknown"}}) {
        SCOPED_TRACE(c.type);
        // Both outputs start as "x", so each case proves they are overwritten, even for type 99,
        // whose code is empty.
        std::string code = "x", description = "x";
        MeteoVariableInfo(c.type, code, description);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(description, c.description);
    }
}

TEST(Sensorinfo, UnitTexts)
{
    struct Case {
        unsigned unit;
        const char* text;
    };
    for (const Case& c : {Case{1, "K"}, Case{2, "C"}, Case{7, "umol/m^2/s^1"}, Case{20, "degrees"}, Case{99, "other"},
                          Case{0, "unknown"}, Case{21, "unknown"}}) {
        SCOPED_TRACE(c.unit);
        std::string text;
        MeteoUnitText(c.unit, text);
        EXPECT_EQ(text, c.text);
    }
}
