/*
 * Checks the small text helpers: USB state names, month abbreviations, date-time text and its
 * current-time form, splitting on a separator, and trimming.
 */
#include "TextFormat.h"

#include <gtest/gtest.h>

TEST(TextFormat, UsbStatesHaveTheirTexts)
{
    const char* expected[] = {"Drive not present", "Logging", "Not logging", "Error",
                              "Out of space", "Buffering data...", "Ready"};
    for (unsigned state = 0; state < 7; ++state)
        EXPECT_EQ(UsbStateText(state), expected[state]);
    // Any state past the list, however large, falls back to the text of state 0.
    EXPECT_EQ(UsbStateText(7), "Drive not present");
    EXPECT_EQ(UsbStateText(4000000000u), "Drive not present");
}

TEST(TextFormat, MonthAbbreviations)
{
    // Months are numbered from 1; 0 and 13 give an empty string.
    EXPECT_EQ(MonthAbbreviation(1), "Jan");
    EXPECT_EQ(MonthAbbreviation(12), "Dec");
    EXPECT_EQ(MonthAbbreviation(0), "");
    EXPECT_EQ(MonthAbbreviation(13), "");
}

TEST(TextFormat, DateTimeTextHasNoLeadingZerosOnDayAndHour)
{
    // tm_mon counts from 0, so 2 is March. Day and hour have no leading zero, minutes and seconds
    // have two digits, and true wraps the text in double quotes.
    std::tm time{};
    time.tm_year = 2016 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 7;
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 3;
    EXPECT_EQ(DateTimeText(time, false), "Mar 7 2016 at 9:05:03");
    EXPECT_EQ(DateTimeText(time, true), "\"Mar 7 2016 at 9:05:03\"");
    time.tm_mon = 11;
    time.tm_mday = 31;
    time.tm_hour = 23;
    time.tm_min = 59;
    time.tm_sec = 58;
    EXPECT_EQ(DateTimeText(time, false), "Dec 31 2016 at 23:59:58");
}

TEST(TextFormat, NowTextIsTheLocalTime)
{
    // Times are read before and after, so a second ticking over between them still passes.
    std::time_t before = std::time(nullptr);
    std::string text = NowText(true);
    std::time_t after = std::time(nullptr);
    std::tm a{}, b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    EXPECT_TRUE(text == DateTimeText(a, true) || text == DateTimeText(b, true)) << text;
}

TEST(TextFormat, SplitStringKeepsEmptyFields)
{
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"a,b", {"a", "b"}},     {"a,,b", {"a", "", "b"}}, {"a,", {"a", ""}},
        {",a", {"", "a"}},       {"", {}},                 {",", {"", ""}},
        {"abc", {"abc"}},        {"a,b,", {"a", "b", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // out starts with "kept", which shows that SplitString appends instead of clearing. It
        // returns only the count it added: none for empty text, and two empty fields for ",".
        std::vector<std::string> out{"kept"};
        int count = SplitString(c.text, ',', out);
        EXPECT_EQ(count, static_cast<int>(c.fields.size()));
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(out, expected);
    }
}

TEST(TextFormat, TrimTakesTheGivenBlanksOffBothEnds)
{
    struct Case {
        std::string_view text;
        std::string_view blanks;
        std::string_view expected;
    };
    // Trim removes only the given characters. WhiteSpace includes \v and \f, and with " \t" the
    // trailing newline stays.
    const Case cases[] = {
        {" \t a b \r\n", WhiteSpace, "a b"},
        {"\v\fx\f\v", WhiteSpace, "x"},
        {" \t\r\n", WhiteSpace, ""},
        {"", WhiteSpace, ""},
        {"plain", WhiteSpace, "plain"},
        {" 5\n", " \t", "5\n"},
        {"\r path \r", " \t\r", "path"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trim(c.text, c.blanks), c.expected) << c.text;
}
