/*
 * Formats times in the given Timezone for the time axis labels and the zoomer's tracker. label
 * keeps state across calls. NextLabelState follows how successive label values move and picks the
 * time that FormatTime compares with, so a label adds the date or year only when these differ from
 * that time. A previous time of zero means the full date and year.
 */
#include "TimeScaleDraw.h"

#include <QString>

#include <iomanip>
#include <locale>
#include <sstream>

namespace {

const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QwtText TextOf(const std::ostringstream& out)
{
    return QwtText(QString::fromStdString(out.str()));
}

}  // namespace

TimeScaleDraw::TimeScaleDraw(const Timezone& timezone) : timezone(timezone) {}

QwtText TimeScaleDraw::label(double value) const
{
    const int64_t t = static_cast<int64_t>(value);
    const int kind = NextLabelState(t);
    // State 1 prints the full date, state 4 compares with the last label, and states 2 and 3
    // compare with the run's anchor. Example: after a run starts at 100, labels 200 then 300 are
    // state 2 and both compare with 100.
    const int64_t previous = kind == 1 ? 0 : kind == 4 ? lastLabelTime : anchorTime;
    std::ostringstream out;
    out.imbue(std::locale::classic());
    FormatTime(out, t, previous, false);
    lastLabelTime = t;
    return TextOf(out);
}

QwtText TimeScaleDraw::trackerText(double x, double y) const
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "(";
    FormatTime(out, static_cast<int64_t>(x), 0, true);
    out << "," << y << ")";
    return TextOf(out);
}

void TimeScaleDraw::FormatTime(std::ostream& out, int64_t t, int64_t previous, bool oneLine) const
{
    // The caller's fill character is restored on both exits.
    const char fill = out.fill('0');
    struct tm local {};
    timezone.ToLocal(t, &local);
    // The time of day appears only when it is nonzero, and seconds only when they are nonzero
    // (14:05 or 14:05:30). A midnight label shows only the date. In one-line mode a nonzero time
    // prints no date.
    if (local.tm_hour > 0 || local.tm_min > 0 || local.tm_sec > 0) {
        out << std::setw(2) << local.tm_hour << ":" << std::setw(2) << local.tm_min;
        if (local.tm_sec > 0)
            out << ":" << std::setw(2) << local.tm_sec;
        if (oneLine) {
            out.fill(fill);
            return;
        }
        out << "\n";
    }
    // tm_mon is 0..11 and indexes MonthNames; tm_year counts from 1900.
    if (previous == 0) {
        out << MonthNames[local.tm_mon] << " " << local.tm_mday << "\n"
            << std::setw(4) << local.tm_year + 1900;
    } else {
        struct tm before {};
        timezone.ToLocal(previous, &before);
        if (local.tm_year != before.tm_year || local.tm_mon != before.tm_mon ||
            local.tm_mday != before.tm_mday)
            out << MonthNames[local.tm_mon] << " " << local.tm_mday << "\n";
        if (local.tm_year != before.tm_year)
            out << std::setw(4) << local.tm_year + 1900;
    }
    out.fill(fill);
}

int TimeScaleDraw::NextLabelState(int64_t t) const
{
    // Starts a new run at t: t becomes the anchor and the state returns to 1.
    const auto newRun = [&] {
        anchorTime = t;
        labelState = 1;
        return 1;
    };
    switch (labelState) {
    case 1:
        if (t > lastLabelTime) {
            labelState = 2;
            return 2;
        }
        return 1;
    case 2:
        if (t >= lastLabelTime)
            return 2;
        // A value below the last label but still after the anchor moves to state 3; anything at or
        // before the anchor starts a new run.
        if (t > anchorTime) {
            labelState = 3;
            return 3;
        }
        return newRun();
    case 3:
        if (t >= lastLabelTime) {
            labelState = 4;
            return 4;
        }
        return newRun();
    case 4:
        if (t >= lastLabelTime)
            return 4;
        return newRun();
    default:
        return newRun();
    }
}
