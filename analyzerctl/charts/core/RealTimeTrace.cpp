/*
 * Turns numbered instrument records into chart points. Reset and ApplyTime set the time scale and
 * the axis range. Each AddRecord maps the record index to an x position, scrolls the axis once x
 * passes the span, and appends the numeric values of the charted sides to the left and right
 * series.
 */
#include "RealTimeTrace.h"

#include "ChartSettings.h"
#include "NumberFormat.h"

#include <cstdio>
#include <ios>

namespace {

// A time of day read as "%2d:%2d:%2d:%3d" (missing fields count 0) as
// decimal hours with 5 decimals: "12:30:00:000" gives "12.50000".
std::string DecimalTimeLabel(const std::string& time)
{
    int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    // Fields that sscanf cannot read keep 0.
    std::sscanf(time.c_str(), "%2d:%2d:%2d:%3d", &hours, &minutes, &seconds, &milliseconds);
    const double t = hours + (minutes * 60 + seconds) / 3600.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", t);
    return text;
}

} // namespace

void RealTimeTrace::Reset(int span, int first)
{
    firstIndex = first;
    timeScale = 1.0f;
    left.Clear();
    right.Clear();
    axisMinimum = 0.0;
    axisMaximum = span;
}

bool RealTimeTrace::TimeChanged(int span, int units) const
{
    return appliedSpan != span || appliedUnits != units;
}

void RealTimeTrace::ApplyTime(int span, int units)
{
    timeScale = units == ChartMinutes ? 60.0f : 1.0f;
    appliedSpan = span;
    appliedUnits = units;
    axisMinimum = 0.0;
    axisMaximum = span;
}

RealTimeTrace::Shown RealTimeTrace::AddRecord(int index, const Side& leftSide, const Side& rightSide,
                                              const std::string& time)
{
    currentIndex = index;
    // A first index of 0 makes this record the start of counting.
    if (firstIndex == 0)
        firstIndex = currentIndex;
    // With timeScale 1 and 600 counts since the first record, x = 600/300 - 1 = 1 second; with
    // timeScale 60 and 18000 counts, x = 1 - 1/60 ≈ 0.983 minutes.
    const float x = float(currentIndex - firstIndex) / (300.0f * timeScale) - 1.0f / timeScale;
    Shown shown;
    if (paused)
        return shown;
    shown.drawn = true;
    const int span = appliedSpan.value_or(0);
    const bool beyond = x > float(span);
    // The axis scrolls only when some side charts an item; it then shows the last span units,
    // ending at x.
    if (beyond && (leftSide.charted || rightSide.charted)) {
        axisMinimum = double(x) - span;
        axisMaximum = x;
        shown.scrolled = true;
    }

    struct Line {
        const Side& side;
        ChartSeries& series;
        std::string& text;
        double number = 0.0;
    };
    Line lines[] = {{leftSide, left, shown.left}, {rightSide, right, shown.right}};
    for (Line& line : lines) {
        line.text = "*";
        if (!line.side.charted)
            continue;
        line.text = line.side.value;
        line.number = ReformatNumber(line.text, line.side.decimals, std::ios_base::fixed | std::ios_base::showpoint,
                                     false);
    }
    const bool decimalTime = appliedUnits == ChartDecimalTime;
    const std::string label = decimalTime ? DecimalTimeLabel(time) : std::string();
    for (Line& line : lines) {
        // A value text starting with '*' is shown but never added to the line.
        if (!line.side.charted || line.text.rfind('*', 0) == 0)
            continue;
        if (decimalTime) {
            // In decimal time a point's x is its position in the series (0, 1, 2 ...), labelled
            // with the time, and no points are dropped.
            line.series.Add(double(line.series.Count()), line.number, label);
            continue;
        }
        line.series.Add(x, line.number);
        if (beyond)
            line.series.DropBefore(double(x) - span);
    }
    return shown;
}
