/*
 * Tests the text form of stored addresses and the integer parsers used for their fields. Entry
 * joins three fields and a DIRECT or MODEM flag with "  ::  ", and Split takes that text apart
 * again. ReadInteger returns an optional, and ToInteger throws on bad text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "StoredAddress.h"

namespace {

TEST(StoredAddress, EntrySplitsBackIntoItsFields)
{
    const std::string entry = StoredAddress::Entry("10.1.2.3", "4410", "5050", false);
    EXPECT_EQ(entry, "10.1.2.3  ::  4410  ::  5050  ::  DIRECT");
    const StoredAddress split = StoredAddress::Split(entry);
    EXPECT_EQ(split.fields, (std::vector<std::string>{"10.1.2.3", "4410", "5050"}));
    EXPECT_EQ(split.modem, false);
    EXPECT_EQ(StoredAddress::Split(StoredAddress::Entry("h", "1", "2", true)).modem, true);
}

TEST(StoredAddress, FewerSeparatorsFillFewerFieldsAndLeaveTheFlag)
{
    struct Case {
        const char* entry;
        std::vector<std::string> fields;
    };
    // Only the exact two-space separator counts, and with k separators the first k pieces become
    // fields, so "a :: b" yields none. The flag is set only when four pieces exist.
    for (const Case& c : {Case{"no separator", {}}, Case{"a  ::  b", {"a"}}, Case{"a  ::  b  ::  c", {"a", "b"}},
                          Case{"a :: b", {}}}) {
        SCOPED_TRACE(c.entry);
        const StoredAddress split = StoredAddress::Split(c.entry);
        EXPECT_EQ(split.fields, c.fields);
        EXPECT_FALSE(split.modem.has_value());
    }
    // The flag compares case-sensitively: lower-case "modem" reads as false.
    EXPECT_EQ(StoredAddress::Split("a  ::  b  ::  c  ::  modem").modem, false) << "only MODEM sets the flag";
}

TEST(FieldNumbers, WholeDecimalIntegersOnly)
{
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    // Surrounding spaces and a plus sign are accepted, hex and doubled signs are not, and a
    // 20-digit value overflows to nullopt.
    for (const Case& c : {Case{"4410", 4410}, Case{" +7 ", 7}, Case{"-1", -1}, Case{"", std::nullopt},
                          Case{"44a", std::nullopt}, Case{"--5", std::nullopt}, Case{"0x10", std::nullopt},
                          Case{"99999999999999999999", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadInteger(c.text), c.value);
    }
    EXPECT_EQ(ToInteger("70000"), 70000);
    try {
        ToInteger("");
        ADD_FAILURE() << "an empty field is no integer";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
    // 3000000000 is past the 32-bit int maximum of 2147483647, so ToInteger throws although the
    // text is a whole decimal.
    EXPECT_THROW(ToInteger("3000000000"), std::runtime_error);
}

} // namespace
