/*
 * Tests, without any window, the text rules of the chart settings and the RealTimeTrace model
 * behind a live chart. The settings tests pass texts straight to SpanFromText, ReadRangeText,
 * RangeText and BitmapFileName. The trace tests first set the span and the time unit with Reset
 * and ApplyTime. They then feed records through AddRecord, each with an instrument index, the left
 * and right fields and a time string. Each result is read from the returned Shown flags and texts,
 * from the Left and Right point lists and from the axis bounds.
 */
#include "ChartSettings.h"
#include "RealTimeTrace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ChartSettingsText, SpanIsAWholeIntegerOr1000)
{
    // Only a whole number is taken, with surrounding spaces or a leading plus allowed, and 0 stays
    // 0; a fraction, letters, an empty text, trailing letters or a value too large for an int all
    // give 1000.
    const struct {
        const char* text;
        int span;
    } cases[] = {
        {"60", 60},   {" 45 ", 45}, {"0", 0},        {"+30", 30},         {"60.5", 1000},
        {"abc", 1000}, {"", 1000},  {"12abc", 1000}, {"99999999999", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SpanFromText(c.text), c.span);
    }
}

TEST(ChartSettingsText, ARangeThatIsNoNumberLeavesTheField)
{
    // A rejected text returns false and leaves the field at its earlier 7.0; an accepted text may
    // carry spaces and an exponent. RangeText writes no trailing zeros.
    float value = 7.0f;
    EXPECT_TRUE(ReadRangeText("12.5", value));
    EXPECT_FLOAT_EQ(value, 12.5f);
    EXPECT_TRUE(ReadRangeText(" -1e3 ", value));
    EXPECT_FLOAT_EQ(value, -1000.0f);
    for (const char* text : {"", "abc", "12abc", "1,5"}) {
        SCOPED_TRACE(text);
        value = 7.0f;
        EXPECT_FALSE(ReadRangeText(text, value));
        EXPECT_FLOAT_EQ(value, 7.0f);
    }
    EXPECT_EQ(RangeText(1000.0f), "1000");
    EXPECT_EQ(RangeText(0.0f), "0");
    EXPECT_EQ(RangeText(12.5f), "12.5");
}

TEST(ChartSettingsText, BitmapNamesEndInLowerCaseBmp)
{
    // A name is kept only if it already ends in lower-case ".bmp"; "x.BMP", "a.bmp.txt" and "bmp"
    // without its dot all get ".bmp" appended.
    const struct {
        const char* name;
        const char* saved;
    } cases[] = {
        {"chart", "chart.bmp"}, {"x.bmp", "x.bmp"}, {"x.BMP", "x.BMP.bmp"}, {"a.bmp.txt", "a.bmp.txt.bmp"},
        {"bmp", "bmp.bmp"},     {".bmp", ".bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BitmapFileName(c.name), c.saved);
    }
}

class TraceTest : public ::testing::Test {
protected:
    // Second(n) records n seconds after this index; in seconds mode it plots at x = n - 1, so
    // Second(0) is at -1 and Second(61) at 60.
    static constexpr int Start = 1000;

    // One record a second (the index counts 300 a second) with the left value.
    RealTimeTrace::Shown Second(int second, const std::string& value = "400.5")
    {
        return trace.AddRecord(Start + 300 * second, {true, value, 2}, {}, "10:00:00:000");
    }

    RealTimeTrace trace;
};

TEST_F(TraceTest, ScrollsOnceXPassesTheSpanAndDropsTheOldestPoint)
{
    // Records 0 to 61 fill x = -1 to 60, which is the 60 s span plus both ends, so 62 points.
    // Record 62, at x = 61, passes the span: the axis shifts by one to 1..61 and the point at -1
    // is dropped.
    trace.Reset(60, 0);
    trace.ApplyTime(60, ChartSeconds);
    for (int second = 0; second <= 61; ++second) {
        const RealTimeTrace::Shown shown = Second(second);
        EXPECT_FALSE(shown.scrolled) << second;
        EXPECT_EQ(shown.left, "400.50");
        EXPECT_EQ(shown.right, "*");
    }
    ASSERT_EQ(trace.Left().Count(), 62u);
    EXPECT_DOUBLE_EQ(trace.Left().At(0).x, -1.0) << "the first record is one unit before 0";
    EXPECT_DOUBLE_EQ(trace.AxisMaximum(), 60.0);

    EXPECT_TRUE(Second(62).scrolled) << "x = 61";
    EXPECT_DOUBLE_EQ(trace.AxisMinimum(), 1.0);
    EXPECT_DOUBLE_EQ(trace.AxisMaximum(), 61.0);
    EXPECT_EQ(trace.Left().Count(), 62u) << "the new point replaced the oldest";
    EXPECT_DOUBLE_EQ(trace.Left().At(0).x, 0.0);
    EXPECT_EQ(trace.Right().Count(), 0u);
}

TEST_F(TraceTest, MinutesDivideTheTimeBySixty)
{
    trace.Reset(5, 0);
    // In minutes, x = (n - 1) / 60: Second(301) sits exactly on 5 and does not scroll, while
    // Second(302), at 301/60, does.
    trace.ApplyTime(5, ChartMinutes);
    Second(0);
    Second(150);
    EXPECT_FLOAT_EQ(float(trace.Left().At(1).x), 150.0f / 60.0f - 1.0f / 60.0f);
    EXPECT_FALSE(Second(301).scrolled) << "5 minutes less a sixtieth";
    EXPECT_TRUE(Second(302).scrolled);
}

TEST_F(TraceTest, ANonNumberIsShownAsStarsAndNotPlotted)
{
    trace.Reset(60, 0);
    trace.ApplyTime(60, ChartSeconds);
    // The left field carries two decimals (as in "400.50"), so a non-number shows as "**.**" and
    // adds no point.
    const RealTimeTrace::Shown shown = Second(0, "abc");
    EXPECT_EQ(shown.left, "**.**");
    EXPECT_EQ(trace.Left().Count(), 0u);
}

TEST_F(TraceTest, PausedCountsButDrawsNothingAndResumesAtThePresent)
{
    trace.Reset(60, 0);
    trace.ApplyTime(60, ChartSeconds);
    Second(0);
    // While paused, x keeps following the index, but nothing is plotted and the axis stays at
    // 0..60; the first record after resuming, at x = 100, scrolls straight to the present.
    trace.SetPaused(true);
    EXPECT_FALSE(Second(1).drawn);
    EXPECT_FALSE(Second(100).drawn);
    EXPECT_EQ(trace.Left().Count(), 1u);
    EXPECT_DOUBLE_EQ(trace.AxisMaximum(), 60.0);
    trace.SetPaused(false);
    EXPECT_TRUE(Second(101).scrolled);
    ASSERT_EQ(trace.Left().Count(), 2u) << "the point before the pause carries the line to the left edge";
    EXPECT_DOUBLE_EQ(trace.Left().At(0).x, -1.0);
    EXPECT_DOUBLE_EQ(trace.Left().At(1).x, 100.0);
}

TEST_F(TraceTest, ASpanOfZeroScrollsOnAnEmptyRange)
{
    // With span 0, only x = 0 and below are not beyond the axis; Second(2), at x = 1, scrolls and
    // leaves the minimum equal to the maximum.
    trace.Reset(0, 0);
    trace.ApplyTime(0, ChartSeconds);
    Second(0);
    EXPECT_FALSE(Second(1).scrolled) << "x = 0 is not beyond";
    EXPECT_TRUE(Second(2).scrolled);
    EXPECT_DOUBLE_EQ(trace.AxisMinimum(), trace.AxisMaximum());
}

TEST_F(TraceTest, DecimalTimePlotsAtTheNextPositionAndKeepsEveryPoint)
{
    trace.Reset(3, 0);
    // Decimal time ignores the index: each record goes one position further (x = 0..9), and with
    // span 3 all ten points are kept, none dropped.
    trace.ApplyTime(3, ChartDecimalTime);
    for (int second = 0; second < 10; ++second)
        trace.AddRecord(Start + 300 * second, {true, "1", 0}, {true, "2", 0}, "12:30:00:000");
    ASSERT_EQ(trace.Left().Count(), 10u);
    EXPECT_DOUBLE_EQ(trace.Left().At(9).x, 9.0);
    EXPECT_EQ(trace.Right().At(9).label, "12.50000");
}

TEST_F(TraceTest, DecimalTimeLabelsReadMissingFieldsAsZero)
{
    // The label is hours + minutes/60 + seconds/3600 with five decimals; the milliseconds do not
    // count: 12 + 34/60 + 56/3600 = 12.58222. A missing field counts as 0, and so does a field
    // that is no number.
    const struct {
        const char* time;
        const char* label;
    } cases[] = {
        {"12:30:00:000", "12.50000"}, {"12:34:56:789", "12.58222"}, {"12:30", "12.50000"},
        {"01:00:36", "1.01000"},      {"", "0.00000"},              {"ab:cd", "0.00000"},
    };
    trace.Reset(3, 0);
    trace.ApplyTime(3, ChartDecimalTime);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        trace.AddRecord(Start, {true, "1", 0}, {}, c.time);
        EXPECT_EQ(trace.Left().At(trace.Left().Count() - 1).label, c.label);
    }
}

TEST_F(TraceTest, ChangedTimeSettingsAreNoticed)
{
    // TimeChanged compares both the span and the unit with those last applied.
    EXPECT_TRUE(trace.TimeChanged(60, ChartSeconds)) << "nothing applied yet";
    trace.ApplyTime(60, ChartSeconds);
    EXPECT_FALSE(trace.TimeChanged(60, ChartSeconds));
    EXPECT_TRUE(trace.TimeChanged(30, ChartSeconds));
    EXPECT_TRUE(trace.TimeChanged(60, ChartMinutes));
}

} // namespace
