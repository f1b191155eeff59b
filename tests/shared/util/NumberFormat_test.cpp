/*
 * Tests the number text helpers. ReformatNumber rewrites text at a precision and stream flags and
 * returns the shown value. ReadLeadingNumber and CheckNumberText check and read number text,
 * FloatToText writes printf patterns, WriteGeneralNumber must match "%g", and FormatByteCount
 * picks a unit. Large sampled sets compare output with snprintf and classic-locale streams, and
 * one test checks that a comma-decimal global locale changes nothing.
 */
#include "NumberFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <ios>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Stream flag sets are kept as int because ReformatNumber takes its flags as int.
const int fixedPoint = std::ios_base::fixed | std::ios_base::showpoint;
const int scientific = std::ios_base::scientific;

// name becomes the test's suffix, and value is the double ReformatNumber must return.
struct ReformatCase {
    const char* name;
    const char* text;
    int precision;
    int flags;
    bool pad;
    const char* expected;
    double value;
};

class Reformat : public ::testing::TestWithParam<ReformatCase> {};

TEST_P(Reformat, RewritesTextAndReturnsTheShownValue)
{
    const ReformatCase& c = GetParam();
    std::string text = c.text;
    double value = ReformatNumber(text, c.precision, c.flags, c.pad);
    EXPECT_EQ(text, c.expected);
    EXPECT_DOUBLE_EQ(value, c.value);
}

// Cases expected here: precision -1 rounds like 0 ("401"), and text that is not a number gives
// "**.**" and returns FLT_MIN. Flags 0 use general notation with 4 significant digits. fixed
// together with scientific gives hexadecimal, as streams do. Padding right-aligns to 9 characters
// ("     3.14") and never cuts wider text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reformat,
    ::testing::Values(
        ReformatCase{"Fixed3", "400.123456", 3, std::ios_base::fixed, false, "400.123", 400.123},
        ReformatCase{"PrecisionZero", "400.123456", 0, std::ios_base::fixed, false, "400", 400},
        ReformatCase{"NegativePrecision", "400.523456", -1, fixedPoint, false, "401", 401},
        ReformatCase{"TrailingText", "12.5abc", 2, fixedPoint, false, "12.50", 12.5},
        ReformatCase{"LeadingBlanks", "  7", 1, fixedPoint, false, "7.0", 7},
        ReformatCase{"Empty", "", 2, fixedPoint, false, "**.**", FLT_MIN},
        ReformatCase{"NotANumber", "abc", 2, fixedPoint, false, "**.**", FLT_MIN},
        ReformatCase{"Scientific", "0.000123456", 3, scientific, false, "1.235e-04", 1.235e-4},
        ReformatCase{"General", "400.123456", 4, 0, false, "400.1", 400.1},
        ReformatCase{"ShowPositive", "5", 1, fixedPoint | std::ios_base::showpos, false, "+5.0", 5},
        ReformatCase{"Padded", "3.14159", 2, fixedPoint, true, "     3.14", 3.14},
        ReformatCase{"PaddedWide", "-123456.5", 2, fixedPoint, true, "-123456.50", -123456.5},
        ReformatCase{"Hexadecimal", "1.5", 1, std::ios_base::fixed | std::ios_base::scientific, false,
                     "0x1.8p+0", 1.5}),
    [](const ::testing::TestParamInfo<ReformatCase>& info) { return std::string(info.param.name); });

// Makes ',' the decimal point, so the locale test can show the helpers ignore it.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

} // namespace

TEST(NumberFormat, ReadLeadingNumberTakesTheNumberAtTheStart)
{
    double value = 0;
    // A sign, fraction and exponent are read up to the first other character. Empty text, a sign
    // alone, inf, nan and out-of-range values are refused, and the float overload also refuses
    // 1e39.
    EXPECT_TRUE(ReadLeadingNumber(" +1.5e2x", value));
    EXPECT_DOUBLE_EQ(value, 150);
    EXPECT_TRUE(ReadLeadingNumber("-.25", value));
    EXPECT_DOUBLE_EQ(value, -0.25);
    for (const char* text : {"", "x1", "+-1", "-", ".", "inf", "nan", "1e999"})
        EXPECT_FALSE(ReadLeadingNumber(text, value)) << text;
    float small = 0;
    EXPECT_FALSE(ReadLeadingNumber("1e39", small));
    EXPECT_TRUE(ReadLeadingNumber("3.5", small));
    EXPECT_FLOAT_EQ(small, 3.5f);
}

TEST(NumberFormat, CheckNumberTextMarksNonNumbers)
{
    // A non-number is replaced by "NAN"; valid text is left as it is, and 1e40 fails the check.
    std::string bad = "x1";
    EXPECT_FALSE(CheckNumberText(bad));
    EXPECT_EQ(bad, "NAN");
    std::string good = "1.0";
    EXPECT_TRUE(CheckNumberText(good));
    EXPECT_EQ(good, "1.0");
    std::string tooBig = "1e40";
    EXPECT_FALSE(CheckNumberText(tooBig));
}

TEST(NumberFormat, FloatToTextFollowsPrintfPatterns)
{
    // Printf-style output: precision -1 falls back to 6 decimals, scientific uses "E" with a
    // two-digit exponent, and the fourth argument pads to 9 characters.
    EXPECT_EQ(FloatToText(38.66f, 1, false), "38.7");
    EXPECT_EQ(FloatToText(38.66f, 0, false), "39");
    EXPECT_EQ(FloatToText(-0.5f, 2, false), "-0.50");
    EXPECT_EQ(FloatToText(1234.5f, 2, true), "1.23E+03");
    EXPECT_EQ(FloatToText(1e-5f, 1, true), "1.0E-05");
    EXPECT_EQ(FloatToText(2.5f, -1, false), "2.500000");
    EXPECT_EQ(FloatToText(2.5f, 1, false, true), "      2.5");
}

// Every sampled value, its negation and its neighbours either side.
TEST(NumberFormat, WriteGeneralNumberPrintsWhatPrintfPrints)
{
    // Fixed edge values: zero, the smallest subnormal, the smallest normal, the largest double,
    // infinity, NaN, and values whose six-digit rounding carries into an extra digit.
    std::vector<double> values = {0.0, 5e-324, 2.2250738585072014e-308, 1e300, 999999.5, 9.999995, 99999.95,
                                  0.000099999949, 1234565.0, 0.5, 2.5e-5, 1e27, 1e-17,
                                  std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // Every 1999th float bit pattern below 0x7f800000 covers the positive finite floats.
    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 1999) {
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    for (int exponent = -30; exponent <= 30; ++exponent) {
        const double power = std::pow(10.0, exponent);
        values.push_back(power);
        // Six-digit numbers ending in .5 at each power of ten give values like 1.000005e3, which
        // sit on %g's rounding ties.
        for (double digits = 100000.5; digits < 1000000.0; digits += 8999.0)
            values.push_back(digits * power * 1e-5);
    }
    // The fixed seed keeps the samples the same on every run. Each draw adds both a raw bit
    // pattern and its top 53 bits scaled by 2^-113 to 2^6.
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        values.push_back(std::ldexp(static_cast<double>(bits >> 11), -53 + static_cast<int>(bits % 120) - 60));
    }
    const auto check = [](double value) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%g", value);
        // WriteGeneralNumber returns the end pointer, so the text is cut at that pointer and no
        // terminator is assumed.
        char written[GeneralNumberChars];
        const char* end = WriteGeneralNumber(written, value);
        EXPECT_EQ(std::string(written, static_cast<std::size_t>(end - written)), expected) << std::hexfloat << value;
    };
    for (double value : values) {
        // Each value is checked with its neighbours toward zero and toward infinity, and with each
        // of their negations.
        for (double near : {value, std::nextafter(value, 0.0), std::nextafter(value, HUGE_VAL)}) {
            check(near);
            check(-near);
        }
    }
}

// Fixed notation as a classic-locale stream writes it, for every sampled
// value and its negation, at every precision the windows use and beyond.
TEST(NumberFormat, ReformatNumberWritesFixedAsAStreamDoes)
{
    // Decimal ties such as 2.675 and 1.005 are not exact in binary, so the stream's rounding of
    // the true value decides the last digit.
    std::vector<double> values = {0.0, 0.5, 1.5, 2.5, 0.125, 0.375, 1.005, 2.675, 0.045, 999.9995, 9.5, 1e15 + 0.5,
                                  1e22, 1e300, 5e-324, 123456789.987654321};
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        // Scaled values reach up to about 2^29. The next two draws add three-decimal values just
        // past a rounding point and values on 1/64 steps that float holds exactly.
        values.push_back(std::ldexp(static_cast<double>(bits >> 11), -53 + static_cast<int>(bits % 50) - 20));
        values.push_back(static_cast<double>(bits % 2000000) / 1000.0 + 0.0005);
        values.push_back(static_cast<double>(static_cast<float>(static_cast<double>(bits % 100000) / 64.0)));
    }
    for (double value : values) {
        for (double signedValue : {value, -value}) {
            char text[40];
            // "%.17g" gives text that reads back as the same double.
            std::snprintf(text, sizeof text, "%.17g", signedValue);
            for (int precision : {-1, 0, 1, 2, 3, 4, 6, 8, 20}) {
                for (int flags : {static_cast<int>(std::ios_base::fixed), fixedPoint}) {
                    std::ostringstream stream;
                    stream.imbue(std::locale::classic());
                    // A negative precision is compared with the stream's output at precision 0.
                    stream << std::fixed << std::setprecision(std::max(precision, 0)) << signedValue;
                    std::string reformatted = text;
                    ReformatNumber(reformatted, precision, flags, false);
                    ASSERT_EQ(reformatted, stream.str()) << text << " at " << precision;
                }
            }
        }
    }
}

TEST(NumberFormat, ByteCountsPickTheirUnit)
{
    // Values from 1024 up are divided by 1024 per unit step; anything below 1024 is shown in
    // Bytes. The suffix follows a space even when it is empty.
    EXPECT_EQ(FormatByteCount(1536, "free"), "1.5 K free");
    EXPECT_EQ(FormatByteCount(512, ""), "512.0 Bytes ");
    EXPECT_EQ(FormatByteCount(1023, ""), "1023.0 Bytes ");
    EXPECT_EQ(FormatByteCount(1048576, "Free"), "1.0 MB Free");
    EXPECT_EQ(FormatByteCount(3.5f * 1073741824.0f, ""), "3.5 GB ");
    EXPECT_EQ(FormatByteCount(2.0f * 1099511627776.0f, "x"), "2.0 TB x");
    // For NaN only the unit part of the text is checked.
    EXPECT_EQ(FormatByteCount(std::nan(""), "").substr(4), "Bytes ");
}

TEST(NumberFormat, TextsIgnoreTheUsersLocale)
{
    // Installs a comma-decimal global locale while the helpers run; they must still read and write
    // '.'.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    std::string text = "1.25";
    double value = ReformatNumber(text, 1, std::ios_base::fixed, false);
    std::string floatText = FloatToText(2.5f, 1, false);
    // Restored before the checks so later tests run in the previous locale.
    std::locale::global(previous);
    EXPECT_EQ(text, "1.2");
    EXPECT_DOUBLE_EQ(value, 1.2);
    EXPECT_EQ(floatText, "2.5");
}
