// The time axis without a window: steps, aligned ends and ticks of the
// scale engine checked against the C library's own reading of the zone
// files, the label sequence, and one plot rendered offscreen.
#include <gtest/gtest.h>

#include <QPixmap>
#include <qwt_plot.h>
#include <qwt_scale_div.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "TestApplication.h"
#include "TimeScaleDraw.h"
#include "TimeScaleEngine.h"
#include "TimeSteps.h"
#include "Timezone.h"

namespace {

// Qwt's default step limits of a plot axis.
constexpr int MaxMajor = 8;
constexpr int MaxMinor = 5;

// The local time of t as glibc reads the zone (TZ=zone, localtime_r).
class SystemZone {
public:
    // Sets TZ and calls tzset so that localtime_r and mktime below read the named zone; the
    // previous value is kept for the destructor.
    explicit SystemZone(const std::string& zone)
    {
        const char* old = std::getenv("TZ");
        saved = old ? old : "";
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~SystemZone()
    {
        // Puts the saved TZ back and calls tzset again so later code reads that setting.
        setenv("TZ", saved.c_str(), 1);
        tzset();
    }
    // Static, so it reads whichever zone is set at the time; the checks use it while a SystemZone
    // object is alive.
    static struct tm Local(int64_t t)
    {
        const time_t value = static_cast<time_t>(t);
        struct tm local {};
        localtime_r(&value, &local);
        return local;
    }
    static int64_t FromLocal(int year, int month, int day, int hour, int minute, int second = 0)
    {
        struct tm local {};
        // struct tm counts years from 1900 and months from 0, so March 2021 becomes 121 and 2.
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // -1 lets mktime work out whether daylight saving is in force at that local time, so
        // callers give plain wall-clock times.
        local.tm_isdst = -1;
        return mktime(&local);
    }

private:
    std::string saved;
};

// A tick at t lies on a local boundary of the step's unit and count.
bool OnLocalBoundary(int64_t t, const TimeStep& step)
{
    const struct tm l = SystemZone::Local(t);
    // Each unit requires every smaller field to be zero and its own field to be a multiple of the
    // count; day and year steps ignore the count.
    switch (step.unit) {
    case TimeStep::Second:
        return l.tm_sec % step.count == 0;
    case TimeStep::Minute:
        return l.tm_sec == 0 && l.tm_min % step.count == 0;
    case TimeStep::Hour:
        return l.tm_sec == 0 && l.tm_min == 0 && l.tm_hour % step.count == 0;
    case TimeStep::Day:
        return l.tm_sec == 0 && l.tm_min == 0 && l.tm_hour == 0;
    case TimeStep::Month:
        // tm_mon is zero-based, so a count of 3 accepts January, April, July and October 1st.
        return l.tm_sec == 0 && l.tm_min == 0 && l.tm_hour == 0 && l.tm_mday == 1 && l.tm_mon % step.count == 0;
    case TimeStep::Year:
        return l.tm_sec == 0 && l.tm_min == 0 && l.tm_hour == 0 && l.tm_mday == 1 && l.tm_mon == 0;
    }
    return false;
}

// One parameter row: a local start in the row's zone, the range width in seconds, the step
// autoScale should choose for that width, and whether the range crosses an offset change.
struct RangeCase {
    const char* zone;
    int year, month, day, hour, minute, second;  // local start
    double width;                                 // seconds
    double step;                                  // expected step size
    bool clockChange;                             // the range holds a change of the zone's offset
};

// Widths run from 8 seconds to three years in four zones; for example 600 seconds expects
// 300-second steps and 86400 expects 21600, six hours.
const RangeCase RangeCases[] = {
    {"Europe/Berlin", 2021, 3, 5, 14, 7, 13, 8, 1, false},
    {"Europe/Berlin", 2021, 3, 5, 14, 7, 13, 600, 300, false},
    {"Europe/Berlin", 2021, 3, 5, 14, 7, 13, 3600, 900, false},
    {"Europe/Berlin", 2021, 3, 5, 14, 7, 13, 86400, 21600, false},
    {"Europe/Berlin", 2021, 3, 5, 14, 7, 13, 14 * 86400.0, 172800, false},
    {"Europe/Berlin", 2021, 3, 27, 22, 0, 0, 6 * 3600.0, 3600, true},
    {"America/New_York", 2021, 1, 10, 9, 58, 30, 8 * 3600.0, 3600, false},
    {"America/New_York", 2021, 1, 10, 9, 58, 30, 3 * 86400.0, 86400, false},
    {"America/New_York", 2021, 2, 3, 0, 0, 0, 200 * 86400.0, 2592000, false},
    {"America/New_York", 2021, 11, 6, 20, 0, 0, 12 * 3600.0, 7200, true},
    {"Asia/Kolkata", 2021, 6, 1, 10, 12, 0, 5 * 3600.0, 3600, false},
    {"Asia/Kolkata", 2021, 6, 1, 10, 12, 0, 30 * 86400.0, 345600, false},
    {"Asia/Kolkata", 2019, 5, 17, 3, 0, 0, 3 * 365 * 86400.0, 31536000, false},
    {"Australia/Lord_Howe", 2021, 7, 2, 8, 40, 0, 2 * 3600.0, 900, false},
    {"Australia/Lord_Howe", 2021, 1, 1, 0, 0, 0, 600 * 86400.0, 7776000, true},
    {"Australia/Lord_Howe", 2021, 10, 2, 22, 10, 0, 8 * 3600.0, 3600, true},
};

// The range as the engine's auto-scale widens it to whole local steps,
// checking the step it chose.
QwtInterval AutoScaled(const TimeScaleEngine& engine, double x1, double x2, double step)
{
    // autoScale takes both ends by reference and widens them to whole steps; the returned interval
    // is built from the widened values.
    double chosen = 0.0;
    engine.autoScale(MaxMajor, x1, x2, chosen);
    EXPECT_EQ(chosen, step);
    return QwtInterval(x1, x2);
}

class TimeAxisRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(TimeAxisRanges, TicksFallOnLocalBoundaries)
{
    const RangeCase& c = GetParam();
    // The C library is switched to the row's zone so the boundary checks read the same zone as the
    // engine.
    SystemZone system(c.zone);
    TimeScaleEngine engine{Timezone(c.zone)};
    const double x1 = static_cast<double>(
        SystemZone::FromLocal(c.year, c.month, c.day, c.hour, c.minute, c.second));
    const double x2 = x1 + c.width;

    // divideScale keeps the given ends as its bounds, unlike autoScale, and places the ticks
    // inside them.
    const QwtScaleDiv division = engine.divideScale(x1, x2, MaxMajor, MaxMinor);
    const QList<double> majors = division.ticks(QwtScaleDiv::MajorTick);
    ASSERT_FALSE(majors.isEmpty());
    EXPECT_EQ(division.lowerBound(), x1);
    EXPECT_EQ(division.upperBound(), x2);

    const double step = c.step;
    // TimeStepOf maps the expected step size to its row of unit and count, which the boundary
    // check needs.
    const TimeStep& row = TimeStepOf(step);
    const QwtInterval aligned = AutoScaled(engine, x1, x2, step);
    // The widened start lies on a local boundary and never after the original start.
    EXPECT_TRUE(OnLocalBoundary(static_cast<int64_t>(aligned.minValue()), row));
    EXPECT_LE(aligned.minValue(), x1);

    for (double tick : majors) {
        EXPECT_GE(tick, x1);
        EXPECT_LE(tick, x2);
    }
    // Without an offset change, and for month or year steps even with one, every major tick must
    // be a local boundary.
    if (!c.clockChange || row.unit == TimeStep::Month || row.unit == TimeStep::Year) {
        // Calendar steps follow the local calendar across changes too.
        for (double tick : majors)
            EXPECT_TRUE(OnLocalBoundary(static_cast<int64_t>(tick), row)) << static_cast<int64_t>(tick);
    } else {
        // Fixed steps from the aligned start: the offset change moves the
        // later ticks off the local boundaries by its size.
        const int64_t first = static_cast<int64_t>(aligned.minValue());
        // The offset in force at the aligned start is the reference for the fixed-step check.
        const long offsetBefore = SystemZone::Local(first).tm_gmtoff;
        bool shifted = false;
        for (double tick : majors) {
            const int64_t t = static_cast<int64_t>(tick);
            // Fixed steps keep a whole number of steps from the aligned start in absolute seconds.
            EXPECT_EQ((t - first) % static_cast<int64_t>(step), 0);
            const long change = SystemZone::Local(t).tm_gmtoff - offsetBefore;
            // This reduces to t plus the offset before the change, so each tick is checked against
            // the old offset; under the new one, a half-hour change would put hourly ticks on half
            // hours.
            const int64_t wall = t + SystemZone::Local(t).tm_gmtoff - change;
            EXPECT_EQ(wall % static_cast<int64_t>(step), 0) << t;
            shifted = shifted || change != 0;
        }
        // At least one tick lies after the change, so the rows marked with a change really
        // exercise it.
        EXPECT_TRUE(shifted);
    }
}

// Builds names gtest accepts: non-alphanumerics become underscores, as in Europe_Berlin_600_1 for
// the second row, and the index keeps every name unique.
std::string CaseName(const ::testing::TestParamInfo<RangeCase>& info)
{
    std::string name =
        std::string(info.param.zone) + "_" + std::to_string(static_cast<long long>(info.param.width));
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeAxisRanges, ::testing::ValuesIn(RangeCases), CaseName);

// Ticks as whole seconds, so they compare exactly with mktime results.
std::vector<int64_t> Ticks(const QwtScaleDiv& division, QwtScaleDiv::TickType type)
{
    std::vector<int64_t> ticks;
    for (double tick : division.ticks(type))
        ticks.push_back(static_cast<int64_t>(tick));
    return ticks;
}

TEST(TimeAxis, TicksOfThePartsExamples)
{
    // New York in January is five hours behind UTC, which the midnight checks below rely on.
    SystemZone system("America/New_York");
    TimeScaleEngine engine{Timezone("America/New_York")};
    const auto at = [](int day, int hour, int minute, int second = 0) {
        return SystemZone::FromLocal(2021, 1, day, hour, minute, second);
    };

    // One hour: 15-minute majors on local quarter hours, two minor ticks
    // between, none at the range's end.
    QwtScaleDiv division = engine.divideScale(at(10, 10, 0), at(10, 11, 0), MaxMajor, MaxMinor);
    // Majors at 10:00, 10:15, 10:30 and 10:45; the end at 11:00 is left out.
    EXPECT_EQ(Ticks(division, QwtScaleDiv::MajorTick),
              (std::vector<int64_t>{at(10, 10, 0), at(10, 10, 15), at(10, 10, 30), at(10, 10, 45)}));
    // Five-minute points from 10:05 to 10:55 are eleven; less the three majors this leaves eight
    // minors.
    EXPECT_EQ(Ticks(division, QwtScaleDiv::MinorTick),
              (std::vector<int64_t>{at(10, 10, 5), at(10, 10, 10), at(10, 10, 20), at(10, 10, 25), at(10, 10, 35),
                                    at(10, 10, 40), at(10, 10, 50), at(10, 10, 55)}));
    EXPECT_TRUE(division.ticks(QwtScaleDiv::MediumTick).isEmpty());

    // One day: 6-hour majors at local midnight (05:00 UTC, 5 h behind),
    // hourly ticks with the third one medium.
    division = engine.divideScale(at(10, 0, 0), at(11, 0, 0), MaxMajor, MaxMinor);
    EXPECT_EQ(Ticks(division, QwtScaleDiv::MajorTick),
              (std::vector<int64_t>{at(10, 0, 0), at(10, 6, 0), at(10, 12, 0), at(10, 18, 0)}));
    EXPECT_EQ(at(10, 0, 0) % 86400, 5 * 3600);
    EXPECT_EQ(Ticks(division, QwtScaleDiv::MediumTick),
              (std::vector<int64_t>{at(10, 3, 0), at(10, 9, 0), at(10, 15, 0), at(10, 21, 0)}));
    // Hours 1 to 23 are 23 points; less the majors at 6, 12 and 18 and the mediums at 3, 9, 15 and
    // 21 this leaves 16.
    EXPECT_EQ(division.ticks(QwtScaleDiv::MinorTick).size(), 16);

    // Two days, day steps: majors at local midnight only.
    division = engine.divideScale(at(10, 7, 0), at(19, 7, 0), MaxMajor, MaxMinor);
    // Every major of a nine-day range falls on local midnight, which is 05:00 UTC.
    for (int64_t tick : Ticks(division, QwtScaleDiv::MajorTick))
        EXPECT_EQ(tick % 86400, 5 * 3600);

    // 09:58:30 to 10:07:00 in 5-minute steps: aligned down to 10:05.
    const QwtInterval shortEnd = AutoScaled(engine, at(10, 9, 58, 30), at(10, 10, 7), 300);
    // The start moves down to 09:55, the last five-minute boundary before 09:58:30.
    EXPECT_EQ(shortEnd.minValue(), at(10, 9, 55));
    EXPECT_EQ(shortEnd.maxValue(), at(10, 10, 5));
    division = engine.divideScale(at(10, 9, 58, 30), at(10, 10, 7), MaxMajor, MaxMinor);
    // Only 10:00 is a major; one-minute minors stop at 10:04, with neither 10:05 nor 10:06 marked.
    EXPECT_EQ(Ticks(division, QwtScaleDiv::MajorTick), (std::vector<int64_t>{at(10, 10, 0)}));
    EXPECT_EQ(Ticks(division, QwtScaleDiv::MinorTick),
              (std::vector<int64_t>{at(10, 9, 59), at(10, 10, 1), at(10, 10, 2), at(10, 10, 3), at(10, 10, 4)}));
    division = engine.divideScale(at(10, 9, 58, 30), at(10, 10, 7, 30), MaxMajor, MaxMinor);
    const QwtInterval longEnd = AutoScaled(engine, at(10, 9, 58, 30), at(10, 10, 7, 30), 300);
    // Half a minute later the end goes up to 10:10 instead of down to 10:05, and 10:05 becomes a
    // second major.
    EXPECT_EQ(longEnd.maxValue(), at(10, 10, 10));
    EXPECT_EQ(Ticks(division, QwtScaleDiv::MajorTick), (std::vector<int64_t>{at(10, 10, 0), at(10, 10, 5)}));

    // Quarter steps on January, April, July and October 1st; the end
    // aligned down to July 1st is no tick.
    division = engine.divideScale(SystemZone::FromLocal(2021, 2, 14, 0, 0),
                                  SystemZone::FromLocal(2022, 9, 1, 0, 0), MaxMajor, MaxMinor);
    // Quarterly majors from April 2021 to April 2022; January 2021 lies before the start.
    std::vector<int64_t> quarters;
    for (int month : {4, 7, 10})
        quarters.push_back(SystemZone::FromLocal(2021, month, 1, 0, 0));
    for (int month : {1, 4})
        quarters.push_back(SystemZone::FromLocal(2022, month, 1, 0, 0));
    EXPECT_EQ(Ticks(division, QwtScaleDiv::MajorTick), quarters);
}

TEST(TimeAxis, EmptyOrInvalidRangeGivesEmptyDivision)
{
    TimeScaleEngine engine{Timezone("UTC")};
    // Equal ends, whether 5 or 0, give a division bounded by 0 and 0 with no ticks.
    for (const auto& [x1, x2] : {std::pair{5.0, 5.0}, std::pair{0.0, 0.0}}) {
        const QwtScaleDiv division = engine.divideScale(x1, x2, MaxMajor, MaxMinor);
        EXPECT_EQ(division.lowerBound(), 0.0);
        EXPECT_EQ(division.upperBound(), 0.0);
        EXPECT_TRUE(division.ticks(QwtScaleDiv::MajorTick).isEmpty());
    }
    // An inverted range keeps its bounds as given instead of collapsing to 0.
    const QwtScaleDiv inverted = engine.divideScale(7200.0, 0.0, MaxMajor, MaxMinor);
    EXPECT_EQ(inverted.lowerBound(), 7200.0);
    EXPECT_EQ(inverted.upperBound(), 0.0);
}

std::string Label(const TimeScaleDraw& draw, int64_t t)
{
    return draw.label(static_cast<double>(t)).text().toStdString();
}

TEST(TimeAxis, LabelSequence)
{
    SystemZone system("Europe/Berlin");
    const TimeScaleDraw draw{Timezone("Europe/Berlin")};
    const auto at = [](int day, int hour, int minute) {
        return SystemZone::FromLocal(2021, 3, day, hour, minute);
    };
    // A run's first label shows time, date and year; the draw remembers earlier labels, so later
    // ones show only what changed.
    EXPECT_EQ(Label(draw, at(5, 14, 30)), "14:30\nMar 5\n2021");
    // Same day: only the time, with a trailing line feed.
    EXPECT_EQ(Label(draw, at(5, 14, 45)), "14:45\n");
    // Local midnight shows the date alone.
    EXPECT_EQ(Label(draw, at(6, 0, 0)), "Mar 6\n");
    // A new day at a time other than midnight shows time and date but no year.
    EXPECT_EQ(Label(draw, at(6, 6, 0)), "06:00\nMar 6\n");
    // Going back to Mar 5 without passing the run's first label stays in the run: time only.
    EXPECT_EQ(Label(draw, at(5, 14, 45)), "14:45\n");
    EXPECT_EQ(Label(draw, at(6, 0, 0)), "Mar 6\n");
    // A step back before the run's first label starts a new run.
    EXPECT_EQ(Label(draw, at(4, 9, 0)), "09:00\nMar 4\n2021");
    // Seconds only when not 0; a new year shows it.
    EXPECT_EQ(Label(draw, at(4, 9, 5) + 7), "09:05:07\n");
    // Midnight on Jan 1 shows date and year but no time.
    EXPECT_EQ(Label(draw, SystemZone::FromLocal(2022, 1, 1, 0, 0)), "Jan 1\n2022");

    // The tracker cuts the fraction of 7.9 down to :07 and gives the value in six significant
    // digits.
    EXPECT_EQ(draw.trackerText(static_cast<double>(at(5, 9, 5)) + 7.9, 1234567.0).text().toStdString(),
              "(09:05:07,1.23457e+06)");
    // At midnight the tracker shows date and year together.
    EXPECT_EQ(draw.trackerText(static_cast<double>(at(6, 0, 0)), -0.5).text().toStdString(), "(Mar 6\n2021,-0.5)");
}

// Records the labels Qwt asks for, in order.
class RecordingScaleDraw : public TimeScaleDraw {
public:
    using TimeScaleDraw::TimeScaleDraw;
    // Calls the real label first so the recorded text is exactly what Qwt receives.
    QwtText label(double value) const override
    {
        const QwtText text = TimeScaleDraw::label(value);
        asked.push_back({static_cast<int64_t>(value), text.text().toStdString()});
        return text;
    }
    // Mutable because label is a const method.
    mutable std::vector<std::pair<int64_t, std::string>> asked;
};

TEST(TimeAxis, PlotAsksForTheEndsFirst)
{
    TestApplication();
    SystemZone system("Asia/Kolkata");
    QwtPlot plot;
    // The plot owns the engine and, below, the draw handed to it.
    plot.setAxisScaleEngine(QwtPlot::xBottom, new TimeScaleEngine(Timezone("Asia/Kolkata")));
    const int64_t start = SystemZone::FromLocal(2021, 6, 1, 18, 0);
    // 18:00 to 06:00 the next morning in the India zone.
    plot.setAxisScale(QwtPlot::xBottom, static_cast<double>(start), static_cast<double>(start + 12 * 3600));
    plot.updateAxes();
    auto* draw = new RecordingScaleDraw(Timezone("Asia/Kolkata"));
    plot.setAxisScaleDraw(QwtPlot::xBottom, draw);
    plot.resize(700, 350);
    plot.replot();
    // grab renders the widget to a pixmap, making Qwt ask for the labels without showing a window.
    plot.grab();

    const auto at = [](int day, int hour) { return SystemZone::FromLocal(2021, 6, day, hour, 0); };
    ASSERT_GE(draw->asked.size(), 6u);
    // Qwt asks for the first and last major labels before those between; so 04:00 on Jun 2 gets
    // the date, and midnight later shows Jun 2 alone.
    const std::vector<std::pair<int64_t, std::string>> expected = {
        {at(1, 18), "18:00\nJun 1\n2021"},
        {at(2, 4), "04:00\nJun 2\n"},
        {at(1, 20), "20:00\n"},
        {at(1, 22), "22:00\n"},
        {at(2, 0), "Jun 2\n"},
        {at(2, 2), "02:00\n"},
    };
    // Only the first six requests are compared; any later ones are ignored.
    const std::vector<std::pair<int64_t, std::string>> first(draw->asked.begin(), draw->asked.begin() + 6);
    EXPECT_EQ(first, expected);
}

}  // namespace
