/*
 * Tests StatusText's text helpers on fixed inputs: the diagnostics verdict and warning flag per
 * model, the meteo device caption, the rule that flags continuous logging above two hertz along
 * with its instruction text, and the anemometer line.
 */
#include "StatusText.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(StatusText, DiagnosticsVerdictByModel)
{
    struct Case {
        int diagVal;
        ModelKind modelKind;
        const char* text;
        bool warning;
    };
    // One raw value can get opposite verdicts by model: 0xF0FF is OK on the 4420A but Service on
    // the 4410, and 0xF7FF is the reverse.
    const Case cases[] = {
        {0xFFFF, Model4410, "OK", false},          {0xFFEF, Model4410, "Check sync", true},
        {0xFF0F, Model4420A, "Service", true},     {0xF0FF, Model4420A, "OK", false},
        {0xF0FF, Model4410, "Service", true},      {0xF7FF, Model4410, "Check Tout", true},
        {0xF7FF, Model4420A, "OK", false},         {0x1FF7F, Model4420A, "Check chopper", true},
        {0xFFCF, Model4420A, "Service", true},
    };
    for (const Case& c : cases) {
        const DiagVerdict verdict = DiagnosticsVerdict(c.diagVal, c.modelKind);
        EXPECT_EQ(verdict.text, c.text) << std::hex << c.diagVal << " kind " << c.modelKind;
        EXPECT_EQ(verdict.warning, c.warning) << std::hex << c.diagVal;
    }
}

TEST(StatusText, MeteoDeviceNamesCompareExactly)
{
    // CR3000, CSI and CR1000 all show as "CSI (port)". Lower-case "cr3000" and an empty name both
    // give "", so the names compare exactly.
    EXPECT_EQ(MeteoDeviceText("CR3000", "D"), "CSI (D)");
    EXPECT_EQ(MeteoDeviceText("CSI", ""), "CSI ()");
    EXPECT_EQ(MeteoDeviceText("CR1000", "COM1"), "CSI (COM1)");
    EXPECT_EQ(MeteoDeviceText("KOBU", "x"), "Orvan KOBU (x)");
    EXPECT_EQ(MeteoDeviceText("SUTRON", "y"), "SUTRON (y)");
    EXPECT_EQ(MeteoDeviceText("cr3000", "D"), "");
    EXPECT_EQ(MeteoDeviceText("", "D"), "");
}

TEST(StatusText, ContinuousLoggingAboveTwoHertzIsIncompatible)
{
    // "5" passes while "5.0" is flagged, so the rate matches as text, not as a number. A second
    // argument of "30" instead of "0" also passes.
    EXPECT_TRUE(IsLoggingIncompatible("5.0", "0"));
    EXPECT_TRUE(IsLoggingIncompatible("10.0", "0"));
    EXPECT_TRUE(IsLoggingIncompatible("20.0", "0"));
    EXPECT_FALSE(IsLoggingIncompatible("2.0", "0"));
    EXPECT_FALSE(IsLoggingIncompatible("5", "0"));
    EXPECT_FALSE(IsLoggingIncompatible("5.0", "30"));
    const std::string text = IncompatibleLoggingText;
    EXPECT_EQ(text.rfind("Incompatible Logging Configuration detected.\n\nContinuous", 0), 0u);
    EXPECT_NE(text.find("\n6.  Press the \"Apply\" button to commit the change.\n\nCompleting"), std::string::npos);
    // Besides its opening and step 6, the instruction text must contain exactly 11 line breaks.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

TEST(StatusText, AnemometerLine)
{
    // With "0" the line is analog and the fourth argument is ignored. With "1" it is digital and
    // the status follows a blank line. Model names are shown upper-cased.
    EXPECT_EQ(SonicText("0", "gill", "wm", "ignored"), "Analog:  Gill:  WM");
    EXPECT_EQ(SonicText("1", "gill", "r3-50", "Connected"), "Digital:  Gill:  R3-50\n\n(Connected)");
    EXPECT_EQ(SonicText("1", "", "", ""), "Digital:  :  \n\n");
}
