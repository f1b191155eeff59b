/*
 * Lays out a Qwt time axis whose values are UTC seconds, with ticks on calendar boundaries of the
 * held zone. autoScale and divideScale pick a row of the step table. AlignInterval widens the
 * interval to whole local steps, and BuildTicks steps through that aligned interval and strips the
 * ticks back to the requested one. Month and year steps are rebuilt from local calendar fields, so
 * their length follows the calendar and daylight saving. Shorter steps add fixed counts of
 * seconds.
 */
#include "TimeScaleEngine.h"

#include <qwt_transform.h>

#include <algorithm>
#include <cmath>

#include "TimeSteps.h"

namespace {

// Integer division rounded toward negative infinity, so times before the epoch floor like later
// ones: -7 by 2 gives -4 where plain division gives -3.
int64_t FloorDivide(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The step starting at lo that reaches end, counted in whole steps below it.
int64_t WholeSteps(int64_t lo, int64_t end, int64_t step)
{
    return lo + step * FloorDivide(end - lo, step);
}

}  // namespace

TimeScaleEngine::TimeScaleEngine(const Timezone& timezone) : QwtScaleEngine(10), timezone(timezone)
{
    // The axis maps time linearly: every transformation() is a fresh null one.
    setTransformation(new QwtNullTransform);
}

void TimeScaleEngine::autoScale(int maxNumSteps, double& x1, double& x2, double& stepSize) const
{
    QwtInterval interval = QwtInterval(x1, x2).normalized();
    interval.setMinValue(interval.minValue() - lowerMargin());
    interval.setMaxValue(interval.maxValue() + upperMargin());
    if (testAttribute(QwtScaleEngine::Symmetric))
        interval = interval.symmetrize(reference());
    if (testAttribute(QwtScaleEngine::IncludeReference))
        interval = interval.extend(reference());
    // An invalid or zero-width interval is replaced by buildInterval around its upper end, so the
    // step search gets a nonzero width.
    if (!interval.isValid() || interval.width() == 0.0)
        interval = buildInterval(interval.maxValue());

    stepSize = TimeStepFor(interval.width(), maxNumSteps);
    if (!testAttribute(QwtScaleEngine::Floating))
        interval = AlignInterval(interval, stepSize);

    x1 = interval.minValue();
    x2 = interval.maxValue();
    // An inverted axis swaps the ends and reports a negative step; divideScale takes the step's
    // absolute value.
    if (testAttribute(QwtScaleEngine::Inverted)) {
        std::swap(x1, x2);
        stepSize = -stepSize;
    }
}

QwtScaleDiv TimeScaleEngine::divideScale(double x1, double x2, int maxMajorSteps, int maxMinorSteps,
                                         double stepSize) const
{
    const QwtInterval interval = QwtInterval(x1, x2).normalized();
    if (!interval.isValid() || interval.width() <= 0.0)
        return QwtScaleDiv();

    double step = std::fabs(stepSize);
    // A zero step leaves the choice here; at least two steps are allowed, so a maxMajorSteps of 0
    // or 1 still picks a row.
    if (step == 0.0)
        step = TimeStepFor(interval.width(), std::max(maxMajorSteps, 2));

    QList<double> ticks[QwtScaleDiv::NTickTypes];
    BuildTicks(interval, step, maxMinorSteps, ticks);
    QwtScaleDiv division(interval, ticks);
    if (x1 > x2)
        division.invert();
    return division;
}

QwtInterval TimeScaleEngine::AlignInterval(const QwtInterval& interval, double stepSize) const
{
    const int64_t t1 = static_cast<int64_t>(interval.minValue());
    // Adding 0.999 before truncation rounds a fractional end up to the next whole second, so the
    // last instant is not cut off.
    const int64_t t2 = static_cast<int64_t>(interval.maxValue() + 0.999);
    struct tm l1 {};
    struct tm l2 {};
    timezone.ToLocal(t1, &l1);
    timezone.ToLocal(t2, &l2);

    const TimeStep& row = TimeStepOf(stepSize);
    const int64_t c = row.count;
    int64_t lo = 0;
    int64_t hi = 0;
    switch (row.unit) {
    case TimeStep::Second:
        lo = t1 - l1.tm_sec % c;
        hi = WholeSteps(lo, t2, c);
        break;
    case TimeStep::Minute:
        // Example for 5-minute steps: t1 at local 10:07:30 gives lo = t1 - 2*60 - 30, which is
        // 10:05:00.
        lo = t1 - (l1.tm_min % c) * 60 - l1.tm_sec;
        hi = WholeSteps(lo, t2, 60 * c);
        if (l2.tm_sec >= 1)
            hi += 60 * c;
        break;
    case TimeStep::Hour:
        lo = t1 - (l1.tm_hour % c) * 3600 - l1.tm_min * 60 - l1.tm_sec;
        hi = WholeSteps(lo, t2, 3600 * c);
        if (l2.tm_sec >= 1 || l2.tm_min >= 1)
            hi += 3600 * c;
        break;
    case TimeStep::Day:
        lo = t1 - (l1.tm_mday % c) * 86400 - l1.tm_hour * 3600 - l1.tm_min * 60 - l1.tm_sec;
        hi = WholeSteps(lo, t2, 86400 * c);
        if (l2.tm_sec >= 1 || l2.tm_min >= 1 || l2.tm_hour >= 1 || l2.tm_mday >= 2)
            hi += 86400 * c;
        break;
    case TimeStep::Month: {
        const bool onBoundary = l2.tm_mday == 1 && l2.tm_hour == 0 && l2.tm_min == 0 && l2.tm_sec == 0;
        // Example with c 3: t1 in May (tm_mon 4) gives lo on April 1 (month 3), and t2 in May
        // gives hi from month 6, July. MonthStart carries months past 11 into the next year.
        lo = MonthStart(l1.tm_year, l1.tm_mon - l1.tm_mon % c);
        hi = MonthStart(l2.tm_year, static_cast<int>(c * (l2.tm_mon / c + (onBoundary ? 0 : 1))));
        break;
    }
    case TimeStep::Year: {
        const bool onBoundary = l2.tm_mon == 0 && l2.tm_mday == 1 && l2.tm_hour == 0 && l2.tm_min == 0 &&
                                l2.tm_sec == 0;
        const int64_t year1 = l1.tm_year + 1900;
        const int64_t year2 = l2.tm_year + 1900;
        // Years are compared as calendar years: year1 is floored to a multiple of c, and 1900 is
        // taken off again for tm_year.
        lo = MonthStart(static_cast<int>(FloorDivide(year1, c) * c - 1900), 0);
        hi = MonthStart(static_cast<int>(c * (year2 / c + (onBoundary ? 0 : 1)) - 1900), 0);
        break;
    }
    }
    return QwtInterval(static_cast<double>(lo), static_cast<double>(hi));
}

QList<double> TimeScaleEngine::BuildMajorTicks(const QwtInterval& interval, double stepSize) const
{
    QList<double> ticks;
    const int64_t start = static_cast<int64_t>(interval.minValue());
    const int64_t end = static_cast<int64_t>(interval.maxValue() + 0.999);
    const TimeStep& row = TimeStepOf(stepSize);
    // Month and year ticks are not a fixed number of seconds apart, so each tick is rebuilt from
    // the first tick's local fields.
    if (row.unit == TimeStep::Month || row.unit == TimeStep::Year) {
        struct tm first {};
        timezone.ToLocal(start, &first);
        const int months = row.unit == TimeStep::Month ? row.count : 12 * row.count;
        int64_t t = start;
        for (int n = 1; t < end; ++n) {
            ticks.append(static_cast<double>(t));
            struct tm next = first;
            // Each tick is counted from the first tick, not from the previous one: with 3-month
            // steps from November (10), n 1 gives month 13, which is February of the next year.
            const int month = first.tm_mon + n * months;
            next.tm_year = first.tm_year + month / 12;
            next.tm_mon = month % 12;
            // tm_isdst of -1 lets the conversion decide daylight saving for the new date instead
            // of keeping the first tick's.
            next.tm_isdst = -1;
            t = timezone.ToUTC(next);
        }
        return ticks;
    }
    const int64_t unit = row.unit == TimeStep::Second   ? 1
                         : row.unit == TimeStep::Minute ? 60
                         : row.unit == TimeStep::Hour   ? 3600
                                                        : 86400;
    for (int64_t t = start; t < end; t += unit * row.count)
        ticks.append(static_cast<double>(t));
    return ticks;
}

void TimeScaleEngine::BuildMinorTicks(const QList<double>& majorTicks, int, double stepSize,
                                      QList<double>& minorTicks, QList<double>& mediumTicks) const
{
    const double minorStep = TimeStepOf(stepSize).minor;
    const long k = std::labs(std::lround(stepSize / minorStep));
    const double eps = 0.000001 * stepSize;
    auto snap = [eps](double value) { return std::fabs(value) < eps ? 0.0 : value; };

    // When the minor spacing does not divide the step, the only tick added is one medium tick
    // halfway between majors.
    if (k * minorStep - stepSize > eps) {
        for (double major : majorTicks)
            mediumTicks.append(snap(major + stepSize / 2));
        return;
    }
    // For an even k the middle inner tick is medium: k 6 (6-hour row, 3600-second minors) gives
    // index 2, the tick half a step past the major. An odd k has no middle tick.
    const long medium = k % 2 == 0 ? (k - 1) / 2 : -1;
    for (double major : majorTicks) {
        for (long i = 0; i < k - 1; ++i) {
            const double value = snap(major + (i + 1) * minorStep);
            (i == medium ? mediumTicks : minorTicks).append(value);
        }
    }
}

void TimeScaleEngine::BuildTicks(const QwtInterval& interval, double stepSize, int maxMinorSteps,
                                 QList<double> ticks[QwtScaleDiv::NTickTypes]) const
{
    // Ticks start from the aligned interval, so the first major sits on a calendar boundary, and
    // strip then drops those outside the requested interval.
    const QwtInterval aligned = AlignInterval(interval, stepSize);
    ticks[QwtScaleDiv::MajorTick] = BuildMajorTicks(aligned, stepSize);
    if (maxMinorSteps > 0) {
        BuildMinorTicks(ticks[QwtScaleDiv::MajorTick], maxMinorSteps, stepSize, ticks[QwtScaleDiv::MinorTick],
                        ticks[QwtScaleDiv::MediumTick]);
    }
    for (int i = 0; i < QwtScaleDiv::NTickTypes; ++i)
        ticks[i] = strip(ticks[i], interval);
}

int64_t TimeScaleEngine::MonthStart(int year, int month) const
{
    struct tm local {};
    // Months outside 0..11 carry into years by floor division: month -1 becomes December (11) of
    // the year before, and month 14 becomes March (2) of the next.
    local.tm_year = year + static_cast<int>(FloorDivide(month, 12));
    local.tm_mon = static_cast<int>(month - 12 * FloorDivide(month, 12));
    local.tm_mday = 1;
    local.tm_isdst = -1;
    return timezone.ToUTC(local);
}
