/*
 * Checks TimeValue's Normalize, its += and -= operators and its ToString text against fixed
 * tables. Normalize is expected to carry whole seconds out of the nanosecond field, leaving both
 * fields with the same sign and nanoseconds below one billion in magnitude. Sums and differences
 * are expected to come out already normalised.
 */
#include "TimeValue.h"

#include <gtest/gtest.h>

namespace {

struct NormalizeCase {
    TimeValue in;
    TimeValue out;
};

TEST(TimeValueTest, NormalizeCarriesOneSecond)
{
    // Each row pairs an input with its normalised fields: {1, -1} borrows a second to become {0,
    // 999999999}, while {-2, 1} moves toward zero to become {-1, -999999999}. Rows that are
    // already normalised, such as {0, -500000000}, must come back unchanged.
    const NormalizeCase cases[] = {
        {{1, -1}, {0, 999999999}},
        {{0, -1000000000}, {-1, 0}},
        {{2, 1500000000}, {3, 500000000}},
        {{0, 1000000000}, {1, 0}},
        {{-2, 1}, {-1, -999999999}},
        {{-2, -1000000001}, {-3, -1}},
        {{0, -500000000}, {0, -500000000}},
        {{5, 999999999}, {5, 999999999}},
    };
    for (const NormalizeCase& c : cases) {
        TimeValue v = c.in;
        v.Normalize();
        // The trace names the input value, so a failing row can be told apart from the others.
        SCOPED_TRACE(c.in.ToString());
        EXPECT_EQ(v.seconds, c.out.seconds);
        EXPECT_EQ(v.nanoseconds, c.out.nanoseconds);
    }
}

TEST(TimeValueTest, SumsAndDifferencesStayNormalised)
{
    TimeValue a{1, 700000000};
    a += TimeValue{0, 400000000};
    EXPECT_EQ(a.seconds, 2);
    EXPECT_EQ(a.nanoseconds, 100000000);

    TimeValue b{1, 200000000};
    b -= TimeValue{1, 700000000};
    EXPECT_EQ(b.seconds, 0);
    EXPECT_EQ(b.nanoseconds, -500000000);

    TimeValue c{-1, -900000000};
    c -= TimeValue{0, 200000000};
    EXPECT_EQ(c.seconds, -2);
    EXPECT_EQ(c.nanoseconds, -100000000);

    TimeValue d{3, 0};
    // -= must return a reference to d itself; 3 minus 5.25 seconds leaves -2.25.
    EXPECT_EQ(&(d -= TimeValue{5, 250000000}), &d);
    EXPECT_EQ(d.ToString(), "-2.250000000");
}

TEST(TimeValueTest, TextHasNineFractionDigits)
{
    // A value with zero seconds and negative nanoseconds must still show its minus sign, as in
    // -0.500000000.
    const std::pair<TimeValue, const char*> cases[] = {
        {{12, 5000}, "12.000005000"},
        {{-3, -250000000}, "-3.250000000"},
        {{0, -500000000}, "-0.500000000"},
        {{0, 0}, "0.000000000"},
        {{0, 999999999}, "0.999999999"},
        {{1700000000, 1}, "1700000000.000000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.first.ToString(), c.second);
}

}  // namespace
