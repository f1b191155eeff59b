// Column roles, units, the number reader and record parsing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "ColumnUnits.h"
#include "DataFileLoad.h"
#include "DataSet.h"
#include "DataFragment.h"
#include "TextFunctions.h"

namespace {

std::unique_ptr<DataFragment> Section(const std::vector<std::string>& columns,
                                      const std::string& zone = "Unknown",
                                      const std::vector<std::string>& diagNames = {})
{
    auto f = std::make_unique<DataFragment>("f.txt", SubFile(), "I", "Unknown", "Unknown", zone, "DATA", columns);
    f->ApplyDiagBitNames(diagNames);
    f->SetupColumns();
    return f;
}

struct Parsed {
    bool ok;
    DataRecord record;
};

Parsed Parse(DataFragment& f, const std::string& line)
{
    // The record is sized to the section's value count before parsing, and ok stays false until
    // ParseFields reports a result.
    Parsed p{false, DataRecord(f.ValueCount())};
    // ParseFields gets an explicit end pointer, so the line needs no terminating NUL and may be
    // any slice of a larger buffer.
    p.ok = f.ParseFields(line.data(), line.data() + line.size(), p.record);
    return p;
}

// Adds every byte as unsigned and keeps the low eight bits, which is the value the CHK column is
// checked against in these tests; for "DATA\t" the bytes 68+65+84+65+9 give 291, and 291 & 0xFF is
// 35.
unsigned ByteSum(const std::string& text)
{
    unsigned sum = 0;
    for (char c : text)
        sum += static_cast<unsigned char>(c);
    return sum & 0xFFu;
}

// A unit comes from the parentheses after the column name, even when the closing one is missing;
// empty parentheses give no unit, some bare names have a default unit, and unknown names have
// none. LookUpUnits must agree with what the section stores.
TEST(ColumnSetup, UnitsComeFromHeadersAndDefaults)
{
    const std::pair<const char*, const char*> cases[] = {
        {"CH4D", "mmol/m^3"},       {"MSEC", "msec"},         {"CO2(mmol/m^3)", "mmol/m^3"},
        {"H2O(g/m^3", "g/m^3"},     {"Flag()", ""},           {"Nothing", ""},
        {"DIAG", "DIAG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto f = Section({c.first});
        // The value name keeps the column header exactly as written, units text included.
        ASSERT_EQ(f->ValueNames(), std::vector<std::string>{c.first});
        EXPECT_EQ(f->ValueUnits()[0], c.second);
        EXPECT_EQ(LookUpUnits(c.first), c.second);
    }
}

// Role names such as seconds, Nanoseconds, remark, Filename, chk and an empty header match
// whatever their letter case and are not values; SECONDS(s) carries units text, so it stays an
// ordinary value column.
TEST(ColumnSetup, RolesIgnoreLetterCaseButNotUnits)
{
    auto f = Section({"seconds", "Nanoseconds", "SECONDS(s)", "remark", "Filename", "", "chk", "Diag"});
    EXPECT_EQ(f->ValueNames(), (std::vector<std::string>{"SECONDS(s)", "Diag"}));
    EXPECT_EQ(f->ValueUnits(), (std::vector<std::string>{"s", ""}));
    // Each column read in its role; CHK sums the line from the tag up to itself.
    const std::string body = "DATA\t1714564800\t500\t7.5\tnote\tf.txt\tx\t";
    // The checksum covers the line from the tag through the TAB just before the CHK field; the
    // DIAG field "3" after CHK still becomes the last value.
    const Parsed good = Parse(*f, body + std::to_string(ByteSum(body)) + "\t3");
    ASSERT_TRUE(good.ok);
    EXPECT_EQ(good.record.time.seconds, 1714564800);
    EXPECT_EQ(good.record.time.nanoseconds, 500);
    EXPECT_EQ(good.record.values, (std::vector<double>{7.5, 3}));
    // A checksum one off in the low eight bits rejects the line and adds one to the section's
    // checksum error count.
    EXPECT_FALSE(Parse(*f, body + std::to_string((ByteSum(body) + 1) & 0xFFu) + "\t3").ok);
    EXPECT_EQ(f->ChecksumErrors(), 1u);
}

// ReadFloat skips leading blanks and stops at the first byte that cannot extend the number; a lone
// point reads as 0 with one byte used, a dangling exponent letter and sign are consumed, nan and
// inf match in any case, and only three letters of "infinity" are taken. Text with no number uses
// no bytes, and out-of-range exponents give infinity or zero.
TEST(ReadFloat, ScansAndConvertsExactly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double value;
        std::size_t consumed;
    } cases[] = {
        {"86399999", 86399999.0, 8},
        {"400.123456", 400.123456, 10},
        {"0.1", 0.1, 3},
        {"  -2.5e3x", -2500.0, 8},
        {"+5\t", 5.0, 2},
        {".", 0.0, 1},
        {".5", 0.5, 2},
        {"1e", 1.0, 2},
        {"1e+", 1.0, 3},
        {"nan", nan, 3},
        {"NaN1", nan, 3},
        {"inf", inf, 3},
        {"-INF", -inf, 4},
        {"infinity", inf, 3},
        {"abc", 0.0, 0},
        {"-", 0.0, 0},
        {"", 0.0, 0},
        {"1e400", inf, 5},
        {"-1e400", -inf, 6},
        {"1e-400", 0.0, 6},
        {"0.000000000000000000001234567891234", 1.234567891234e-21, 35},
        {"12345678901234567890", 12345678901234567890.0, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const char* end = nullptr;
        const double value = ReadFloat(text.data(), text.data() + text.size(), &end);
        // NaN never equals itself, so those cases are checked with isnan instead.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(value, c.value);
        // The end pointer shows how many bytes were consumed, which the field readers rely on to
        // find the next TAB.
        EXPECT_EQ(static_cast<std::size_t>(end - text.data()), c.consumed);
    }
}

// With the limit set inside "12345" after three digits, the result is 123 and the end pointer
// stops exactly at the limit.
TEST(ReadFloat, NeverReadsPastItsLimit)
{
    const std::string text = "12345";
    const char* end = nullptr;
    EXPECT_EQ(ReadFloat(text.data(), text.data() + 3, &end), 123.0);
    EXPECT_EQ(end, text.data() + 3);
}

// Every digit count on either side of the point, with and without room
// behind the number: the same bits as the C library's correctly rounded strtod.
TEST(ReadFloat, SameBitsAsStrtod)
{
    // A fixed seed makes every run draw the same numbers, so a failing text can be reproduced.
    std::mt19937_64 random(20240501);
    // The digit strings can start with zeros, which also covers inputs like "-000".
    auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += static_cast<char>('0' + random() % 10);
        return text;
    };
    for (int whole = 1; whole <= 20; ++whole) {
        // fraction -1 means no point at all, and 0 means a point with no digits after it.
        for (int fraction = -1; fraction <= 20; ++fraction) {
            for (int round = 0; round < 400; ++round) {
                std::string number = (round % 2 ? "-" : "") + digits(whole);
                if (fraction >= 0)
                    number += "." + digits(fraction);
                // The tails test that bytes behind the number never change its value; only the "e"
                // tail is consumed, matching the "1e" case above.
                const std::string tails[] = {"", "\t", "\t12.5\t0.25\t1\t", "e", " x"};
                for (const std::string& tail : tails) {
                    const std::string text = number + tail;
                    const char* end = nullptr;
                    const double value = ReadFloat(text.data(), text.data() + text.size(), &end);
                    // strtod sees only the number without its tail, so the tail cannot affect the
                    // expected value.
                    const double expected = std::strtod(number.c_str(), nullptr);
                    std::uint64_t got = 0;
                    std::uint64_t want = 0;
                    // Comparing bit patterns tells -0.0 from 0.0, which an ordinary double
                    // comparison would treat as equal.
                    std::memcpy(&got, &value, sizeof got);
                    std::memcpy(&want, &expected, sizeof want);
                    ASSERT_EQ(got, want) << text;
                    const std::size_t consumed = number.size() + (tail == "e" ? 1 : 0);
                    ASSERT_EQ(static_cast<std::size_t>(end - text.data()), consumed) << text;
                }
            }
        }
    }
}

// Every range that starts at one of the first twenty bytes and ends anywhere, empty ranges
// included, must give the plain unsigned byte sum; empty ranges give 0.
TEST(TextFunctions, SumBytes)
{
    std::mt19937 random(9);
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += static_cast<char>(random() % 256);
    for (std::size_t from = 0; from < 20; ++from) {
        for (std::size_t to = from; to <= text.size(); ++to) {
            std::uint64_t expected = 0;
            for (std::size_t k = from; k < to; ++k)
                expected += static_cast<unsigned char>(text[k]);
            ASSERT_EQ(SumBytes(text.data() + from, text.data() + to), expected) << from << " " << to;
        }
    }
}

// FirstNonSpace returns 0 when only blanks remain; RemoveControlSpace drops TAB and LF but keeps
// spaces; CollapseSpaces turns each run of blanks into one space; FindNoCase searches from its
// start index and gives npos once the start leaves no room for a match.
TEST(TextFunctions, CompareAndClean)
{
    EXPECT_EQ(CompareNoCase("Seconds", "SECONDS"), 0);
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("abcd", "ABC"), 0);
    EXPECT_EQ(FirstNonSpace(" \t x"), 'x');
    EXPECT_EQ(FirstNonSpace(" \t "), 0);
    EXPECT_EQ(RemoveControlSpace("a\tb c\n"), "ab c");
    EXPECT_EQ(CollapseSpaces("a  \tb   c"), "a b c");
    EXPECT_EQ(FindNoCase("xxAbCabc", "abc", 0), 2u);
    EXPECT_EQ(FindNoCase("xxAbCabc", "abc", 3), 5u);
    EXPECT_EQ(FindNoCase("abc", "abc", 3), std::string::npos);
}

// "DATA\t17\t" sums to 404, whose low byte is 148; without the last TAB it sums to 395, which
// gives 139. Both are accepted, as are 148+256 and a number padded with spaces, so the comparison
// uses only the low eight bits.
TEST(RecordParsing, ChecksumWithAndWithoutTheLastTab)
{
    auto f = Section({"A", "CHK"});
    const std::string body = "DATA\t17\t";
    const unsigned withTab = ByteSum(body);
    const unsigned withoutTab = ByteSum("DATA\t17");
    const struct {
        std::string chk;
        bool ok;
    } cases[] = {
        {std::to_string(withTab), true},
        {std::to_string(withTab + 256), true},
        {"  " + std::to_string(withTab), true},
        {std::to_string(withoutTab), true},
        {std::to_string((withTab + 1) & 0xFFu), false},
    };
    // Only lines rejected for a wrong checksum should add to the count, so the expected total is
    // kept alongside the cases.
    std::uint32_t rejected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chk);
        EXPECT_EQ(Parse(*f, body + c.chk).ok, c.ok);
        if (!c.ok)
            ++rejected;
        // The count builds up over every parse on the same section, so it is checked after each
        // case.
        EXPECT_EQ(f->ChecksumErrors(), rejected);
    }
    // A value that is not a number, and an empty CHK field, both reject the line without counting
    // as checksum errors, as the last check confirms.
    EXPECT_FALSE(Parse(*f, "DATA\tabc\t12").ok);
    EXPECT_FALSE(Parse(*f, "DATA\t17\t").ok);
    EXPECT_EQ(f->ChecksumErrors(), rejected) << "bad numbers are no checksum errors";
}

// A section whose only column is CHK: the sum 35 of "DATA\t" is printed as " 35" with a leading
// space, and the record is still accepted.
TEST(RecordParsing, PcLogRecordWithoutItems)
{
    auto f = Section({"CHK"});
    const unsigned sum = ByteSum("DATA\t");
    char chk[8];
    std::snprintf(chk, sizeof chk, "%3u", sum);
    EXPECT_TRUE(Parse(*f, std::string("DATA\t") + chk).ok);
}

// Columns with an empty header, REMARK or FILENAME are skipped whatever they contain; an empty or
// blank value field reads as NaN, a trailing TAB gives NaN for the last column, while a missing
// field or a non-number rejects the line.
TEST(RecordParsing, EmptyFieldsKeepTheirColumns)
{
    const struct {
        std::vector<std::string> columns;
        std::string line;
        bool ok;
        std::vector<double> values;
    } cases[] = {
        {{"A", "", "B"}, "DATA\t1\tzzz\t2", true, {1, 2}},
        {{"REMARK", "A"}, "DATA\t\t5", true, {5}},
        {{"A", "FILENAME", "B"}, "DATA\t1\t\t2", true, {1, 2}},
        {{"A", "REMARK", "B"}, "DATA\t1\tnote here\t2", true, {1, 2}},
        {{"A", "B", "C"}, "DATA\t1\t\t3", true, {1, NAN, 3}},
        {{"A", "B", "C"}, "DATA\t\t2\t3", true, {NAN, 2, 3}},
        {{"A", "B", "C"}, "DATA\t1\t  \t3", true, {1, NAN, 3}},
        {{"A", "B", "C"}, "DATA\t1\t2\t", true, {1, 2, NAN}},
        {{"A", "B", "C"}, "DATA\t1\t2", false, {}},
        {{"A", "B"}, "DATA\t1\tabc", false, {}},
        {{"A"}, "DATA\t", true, {NAN}},
        {{"MSEC"}, "DATA\t86399999", true, {86399999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto f = Section(c.columns);
        const Parsed p = Parse(*f, c.line);
        ASSERT_EQ(p.ok, c.ok);
        if (!c.ok)
            continue;
        ASSERT_EQ(p.record.values.size(), c.values.size());
        // NaN cannot be compared for equality, so expected NaN slots are checked with isnan.
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            if (std::isnan(c.values[i]))
                EXPECT_TRUE(std::isnan(p.record.values[i])) << i;
            else
                EXPECT_EQ(p.record.values[i], c.values[i]) << i;
        }
    }
}

// After DIAG comes one BOOL variable per bit name: a set bit k reads as k+1 and a clear bit as 0,
// so 5 (bits 0 and 2) gives 1, 0, 3, and 255 gives 1, 2, 3.
TEST(RecordParsing, DiagBitsBecomeVariables)
{
    auto f = Section({"DIAG", "X"}, "Unknown", {"A", "B", "C"});
    EXPECT_EQ(f->ValueNames(), (std::vector<std::string>{"DIAG", "DIAG:A", "DIAG:B", "DIAG:C", "X"}));
    EXPECT_EQ(f->ValueUnits(), (std::vector<std::string>{"DIAG", "BOOL", "BOOL", "BOOL", ""}));
    Parsed p = Parse(*f, "DATA\t5\t9");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.record.values, (std::vector<double>{5, 1, 0, 3, 9}));
    EXPECT_EQ(p.record.diag, 5u);
    p = Parse(*f, "DATA\t255\t9");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.record.values, (std::vector<double>{255, 1, 2, 3, 9}));
    p = Parse(*f, "DATA\t-1\t9");
    ASSERT_TRUE(p.ok);
    // "-1" is stored in the DIAG field as all 32 bits set.
    EXPECT_EQ(p.record.diag, 0xFFFFFFFFu);

    // Names past the 32 bits of the field read 0 even with every bit set.
    std::vector<std::string> names;
    for (int i = 0; i < 34; ++i)
        names.push_back("B" + std::to_string(i));
    f = Section({"DIAG", "X"}, "Unknown", names);
    p = Parse(*f, "DATA\t-1\t9");
    ASSERT_TRUE(p.ok);
    // With every bit set, the DIAG value reads as 2^32-1, the 32 bit variables read 1 through 32,
    // and the two names past bit 31 read 0.
    std::vector<double> expected{-1.0 + 4294967296.0};
    for (int i = 0; i < 34; ++i)
        expected.push_back(i < 32 ? i + 1.0 : 0.0);
    expected.push_back(9);
    EXPECT_EQ(p.record.values, expected);
}

// With an unknown zone, DATE and TIME are read as UTC and SECONDS is ignored; with a known zone a
// nonzero SECONDS wins, while SECONDS 0 falls back to the local DATE and TIME, so 14:00 in Berlin
// gives noon UTC with offset 7200. A fraction written after TIME replaces the NANOSECONDS column,
// which shows through only when TIME has no fraction.
TEST(RecordParsing, TimesFromSecondsOrDateAndTime)
{
    const std::int32_t noonUtc = 1714564800;  // 2024-05-01 12:00:00 UTC
    const struct {
        const char* name;
        std::string zone;
        std::vector<std::string> columns;
        std::string line;
        std::int32_t seconds;
        std::int32_t nanoseconds;
        std::int32_t utcOffset;
        int hour;
    } cases[] = {
        {"unknown zone takes date and time", "Unknown", {"DATE", "TIME", "SECONDS"},
         "DATA\t2024-05-01\t12:00:00\t0", noonUtc, 0, 0, 12},
        {"unknown zone even with seconds", "Unknown", {"DATE", "TIME", "SECONDS"},
         "DATA\t2024/05/01\t12:00:00\t5", noonUtc, 0, 0, 12},
        {"known zone keeps seconds", "Europe/Berlin", {"DATE", "TIME", "SECONDS"},
         "DATA\t2024.05.01\t12:00:00\t1714564800", noonUtc, 0, 7200, 12},
        {"known zone, seconds 0", "Europe/Berlin", {"DATE", "TIME", "SECONDS"},
         "DATA\t2024-05-01\t14:00:00\t0", noonUtc, 0, 7200, 14},
        {"seconds fill the local fields", "Europe/Berlin", {"SECONDS", "NANOSECONDS"},
         "DATA\t1714564800\t250", noonUtc, 250, 7200, 14},
        {"milliseconds", "Unknown", {"DATE", "TIME"}, "DATA\t2024-05-01\t12:00:00:789", noonUtc,
         789000000, 0, 12},
        {"fraction", "Unknown", {"DATE", "TIME"}, "DATA\t2024-05-01\t12:00:00.5", noonUtc,
         500000000, 0, 12},
        {"fraction to the nearest nanosecond", "Unknown", {"DATE", "TIME"},
         "DATA\t2024-05-01\t12:00:00.000007", noonUtc, 7000, 0, 12},
        {"lone point", "Unknown", {"NANOSECONDS", "DATE", "TIME"},
         "DATA\t40\t2024-05-01\t12:00:00.", noonUtc, 0, 0, 12},
        {"nanoseconds column", "Unknown", {"NANOSECONDS", "DATE", "TIME"},
         "DATA\t40\t2024-05-01\t12:00:00", noonUtc, 40, 0, 12},
        {"no time at all", "Unknown", {"A"}, "DATA\t1", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = Section(c.columns, c.zone);
        const Parsed p = Parse(*f, c.line);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.record.time.seconds, c.seconds);
        EXPECT_EQ(p.record.time.nanoseconds, c.nanoseconds);
        EXPECT_EQ(p.record.utcOffset, c.utcOffset);
        EXPECT_EQ(p.record.hour, c.hour);
        EXPECT_EQ(p.record.flags, 3);
    }
    auto f = Section({"DATE", "TIME"});
    // A TIME ending in a bare colon, or an empty DATE field, rejects the line.
    EXPECT_FALSE(Parse(*f, "DATA\t2024-05-01\t12:00:00:").ok);
    EXPECT_FALSE(Parse(*f, "DATA\t\t12:00:00").ok);
}


// The integer, date and time fields around their plain shapes: blanks, signs,
// other digit counts, bad digits and fields that end the line read as the
// general strtol-like reader reads them. Each field is read within a full line
// and as the line's last field.
TEST(RecordParsing, IntegerDateAndTimeFieldsAroundTheirPlainShape)
{
    // The enum values index both columns and fields; the trailing A column has no case of its own
    // and only checks that later fields still line up.
    enum Column { Seconds, Nanoseconds, Date, Time, Diag };
    const std::vector<std::string> columns = {"SECONDS", "NANOSECONDS", "DATE", "TIME", "DIAG", "A"};
    // The last field is long enough that every field within the line has
    // sixteen bytes from its TAB on, as every field at the end has not.
    const std::vector<std::string> fields = {"1714564800", "250", "2024-05-01", "12:34:56", "5", "1.5000000000"};
    // Marks rows where the record must be rejected, so their expected values are never checked.
    const std::int64_t bad = -99;
    const struct {
        Column column;
        std::string field;
        // Whether the record is good within the full line and at the line's end.
        bool goodInLine;
        bool goodAtEnd;
        // SECONDS, NANOSECONDS, DIAG: a; DATE: year, month, day; TIME: hour,
        // minute, second, nanoseconds.
        std::int64_t a, b = 0, c = 0, d = 0;
    } cases[] = {
        {Seconds, "1714564800", true, true, 1714564800},
        {Seconds, " 1714564800", true, true, 1714564800},
        {Seconds, "+1714564800", true, true, 1714564800},
        {Seconds, "-1714564800", true, true, -1714564800},
        {Seconds, "0", true, true, 0},
        {Seconds, "00000000000000000007", true, true, 7},
        {Seconds, "12345678901234567890", true, true, std::int64_t(1) << 52},
        {Seconds, "-12345678901234567890", true, true, -(std::int64_t(1) << 52)},
        {Seconds, "17x", false, true, 17},
        {Seconds, "17 ", false, true, 17},
        {Seconds, "", false, false, bad},
        {Seconds, "x17", false, false, bad},
        {Seconds, "-", false, false, bad},
        {Seconds, "+-1", false, false, bad},
        {Nanoseconds, "999999999", true, true, 999999999},
        {Nanoseconds, "99999999999", true, true, 2147483647},
        {Nanoseconds, "-99999999999", true, true, -2147483647 - 1},
        {Nanoseconds, "\n5", true, true, 5},
        {Diag, "4294967295", true, true, 2147483647},
        {Diag, "-1", true, true, 0xFFFFFFFF},
        {Diag, " +12", true, true, 12},
        {Diag, "12a", false, true, 12},
        {Date, "2024-05-01", true, true, 2024, 5, 1},
        {Date, "2024/05/01", true, true, 2024, 5, 1},
        {Date, "2024-5-1", true, true, 2024, 5, 1},
        {Date, "2024-05-1", true, true, 2024, 5, 1},
        {Date, "02024-05-01", true, true, 2024, 5, 1},
        {Date, "12024-05-01", true, true, 12024 % 65536, 5, 1},
        {Date, " 2024-05-01", true, true, 2024, 5, 1},
        {Date, "2024- 5-01", true, true, 2024, 5, 1},
        {Date, "2024-+5--1", true, true, 2024, 5, 255},
        {Date, "2024--05-01", true, true, 2024, 251, 1},
        {Date, "2024-05-011", true, true, 2024, 5, 11},
        {Date, "2024-05-01x", false, true, 2024, 5, 1},
        {Date, "2024-05-0a", false, true, 2024, 5, 0},
        {Date, "2024-05-", false, false, bad},
        {Date, "2024-05", false, false, bad},
        {Date, "2024-0x-01", true, true, 2024, 0, 255},
        {Date, "2x24-05-01", true, true, 2, 24, 5},
        {Date, "", false, false, bad},
        {Time, "12:34:56:789", true, true, 12, 34, 56, 789000000},
        {Time, "12:34:56:78", true, true, 12, 34, 56, 78000000},
        {Time, "12:34:56:0789", true, true, 12, 34, 56, 789000000},
        {Time, "12:34:56:7890", true, true, 12, 34, 56, -699934592},
        {Time, "12:34:56: 789", true, true, 12, 34, 56, 789000000},
        {Time, "12:34:56:-1", true, true, 12, 34, 56, -1000000},
        {Time, "12:34:56:", false, false, bad},
        {Time, "12:34:56:x", false, false, bad},
        {Time, "12:34:56", true, true, 12, 34, 56, 250},
        {Time, "12:34:56.5", true, true, 12, 34, 56, 500000000},
        {Time, "12:34:56x", false, true, 12, 34, 56, 250},
        {Time, "12:34:56:789x", false, true, 12, 34, 56, 789000000},
        {Time, "1:2:3:4", true, true, 1, 2, 3, 4000000},
        {Time, "12.34.56", true, true, 12, 34, 56, 250},
        {Time, "12:34:567", true, true, 12, 34, 567 % 256, 250},
        {Time, "12:3a:56", false, false, bad},
        {Time, "12:34x", false, false, bad},
        {Time, " 12:34:56:789", true, true, 12, 34, 56, 789000000},
    };
    // Each case runs twice, since a field behaves differently with the long A field after it than
    // as the last field of the line.
    for (const auto& c : cases) {
        for (const bool atEnd : {false, true}) {
            SCOPED_TRACE(c.field + (atEnd ? " at the end" : " in the line"));
            // At the end, the columns are cut right after the tested one, so it becomes the last
            // field and A is dropped.
            const std::size_t count = atEnd ? static_cast<std::size_t>(c.column) + 1 : columns.size();
            auto f = Section(std::vector<std::string>(columns.begin(), columns.begin() + count));
            std::string line = "DATA";
            for (std::size_t i = 0; i < count; ++i)
                line += "\t" + (i == static_cast<std::size_t>(c.column) ? c.field : fields[i]);
            DataRecord record(f->ValueCount());
            // ReadFields reports Good or Bad, and the expected outcome is picked per placement;
            // for example "17x" is rejected inside the line but read as 17 at its end.
            const FieldsRead read = f->ReadFields(line.data(), line.data() + line.size(), record);
            const bool good = atEnd ? c.goodAtEnd : c.goodInLine;
            ASSERT_EQ(read, good ? FieldsRead::Good : FieldsRead::Bad);
            if (!good)
                continue;
            switch (c.column) {
            case Seconds:
                EXPECT_EQ(record.time.seconds, c.a);
                break;
            case Nanoseconds:
                EXPECT_EQ(record.time.nanoseconds, c.a);
                break;
            case Diag:
                // The DIAG variable holds the field as an unsigned 32-bit number, so "-1" reads as
                // 4294967295.
                EXPECT_EQ(record.diag, static_cast<std::uint32_t>(c.a));
                EXPECT_EQ(record.values[0], static_cast<double>(static_cast<std::uint32_t>(c.a)));
                break;
            case Date:
                EXPECT_EQ(record.year, c.a);
                EXPECT_EQ(record.month, c.b);
                EXPECT_EQ(record.day, c.c);
                EXPECT_TRUE(record.flags & DataRecord::DateSet);
                break;
            case Time:
                EXPECT_EQ(record.hour, c.a);
                EXPECT_EQ(record.minute, c.b);
                EXPECT_EQ(record.second, c.c);
                // Without a fraction, the NANOSECONDS field 250 stays; ":7890" scales to 7890×10^6
                // nanoseconds, which in 32 bits wraps to 7,890,000,000−2^33 = −699,934,592.
                EXPECT_EQ(record.time.nanoseconds, c.d);
                EXPECT_EQ(record.flags, DataRecord::DateSet | DataRecord::TimeSet);
                break;
            }
            // A later field that still reads 1.5 shows the tested field consumed exactly its own
            // bytes.
            if (!atEnd) {
                EXPECT_EQ(record.values.back(), 1.5);
            }
        }
    }
}

// Ten threads parse at once, each with a column whose units only it knows, so each section must
// get its own units while they share a lookup table.
TEST(ColumnSetup, LoadingThreadsShareTheUnitsTable)
{
    const int threads = 10;
    std::vector<std::unique_ptr<DataSet>> sets;
    for (int t = 0; t < threads; ++t)
        sets.push_back(std::make_unique<DataSet>("file" + std::to_string(t) + ".txt"));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is copied into each worker, and sets is shared by reference but each thread touches
        // only its own entry.
        workers.emplace_back([&sets, t] {
            const std::string own = "Col" + std::to_string(t) + "(u" + std::to_string(t) + ")";
            std::string text = "DATAH\tSECONDS\tCH4\tShared(ppm)\t" + own + "\n";
            for (int i = 0; i < 200; ++i)
                text += "DATAH\tSECONDS\tCH4\tShared(ppm)\t" + own + "\nDATA\t" + std::to_string(1000 + i) + "\t1\t2\t3\n";
            ParseText(*sets[t], text);
        });
    }
    // All threads are joined before any results are read.
    for (std::thread& worker : workers)
        worker.join();
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(sets[t]->fragments.size(), 201u);
        // SECONDS is a role, not a value; CH4 gets its default unit, the others the unit in their
        // parentheses.
        EXPECT_EQ(sets[t]->fragments[1]->ValueUnits(),
                  (std::vector<std::string>{"umol/mol", "ppm", "u" + std::to_string(t)}));
    }
}

// The same parse of a line, field for field, bit for bit.
bool SameParse(bool okA, const DataRecord& a, bool okB, const DataRecord& b)
{
    // Values are compared byte for byte, so NaNs with equal bits match; the size check runs first
    // so memcmp never reads past the shorter vector.
    return okA == okB && a.time.seconds == b.time.seconds && a.time.nanoseconds == b.time.nanoseconds
        && a.utcOffset == b.utcOffset && a.flags == b.flags && a.diag == b.diag && a.values.size() == b.values.size()
        && std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0;
}

// The same random line is parsed alone and followed by more bytes; matching results show that no
// reader looks beyond the line's end.
TEST(RecordParsing, ArbitraryBytesStayInsideTheLine)
{
    const std::vector<std::string> columns = {"SECONDS", "NANOSECONDS", "DATE", "TIME", "DIAG", "REMARK",
                                              "",        "A",           "B",    "CHK"};
    // Two sections built alike each parse one copy of every line, so both see the same sequence of
    // lines.
    auto f = Section(columns, "Europe/Berlin", {"X", "Y"});
    auto g = Section(columns, "Europe/Berlin", {"X", "Y"});
    // The alphabet holds the bytes the number, date and time readers react to, plus TAB, CR and
    // space.
    const std::string alphabet = "0123456789.-+eE\t :/nNaAiIfF x\r";
    // Bytes after the line that would change any field read past its end.
    const std::string beyond = "7\t2024-05-07\t7\t7\n";
    std::mt19937 random(4410);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 80);
    for (int i = 0; i < 20000; ++i) {
        // The line sits at the end of its own allocation, so that a read past
        // its end is seen by the address sanitizer; its copy has more bytes
        // after it, which a read past the end would take in.
        const std::size_t n = length(random);
        // Exactly 5+n bytes with no terminator, so a read past the end leaves the allocation.
        std::unique_ptr<char[]> line(new char[5 + n]);
        std::memcpy(line.get(), "DATA\t", 5);
        for (std::size_t k = 0; k < n; ++k)
            line[5 + k] = alphabet[pick(random)];
        const std::string followed = std::string(line.get(), 5 + n) + beyond;
        DataRecord alone(f->ValueCount());
        DataRecord withMore(g->ValueCount());
        const bool okAlone = f->ParseFields(line.get(), line.get() + 5 + n, alone);
        // The end pointer stops at the line's own length, leaving the appended bytes just outside
        // the range given to the parser.
        const bool okWithMore = g->ParseFields(followed.data(), followed.data() + 5 + n, withMore);
        ASSERT_TRUE(SameParse(okAlone, alone, okWithMore, withMore)) << std::string(line.get(), 5 + n);
    }
}

}  // namespace
