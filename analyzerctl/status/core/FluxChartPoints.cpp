/*
 * Turns flux-report data into chart geometry and labels. AddResultsPoints lays one field onto the
 * half-hour grid of the Results chart. BuildWindRose gathers wind direction and speed pairs into
 * rose points, and RoseOffset places each of them within the unit circle. FluxTimeLabel formats
 * the time labels that callers pass in as the labeller.
 */
#include "FluxChartPoints.h"

#include "TextFormat.h"
#include "Timezone.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr double HalfHour = 1800.0;
// Seven days, the longest duration: a longer gap is not bridged.
constexpr int64_t MaxGapHalfHours = 336;

// Duration indices 2 and 3 label every 12th point, 4 to 6 every 24th, and any other index every
// 6th.
int LabelStep(int durationIndex)
{
    if (durationIndex >= 2 && durationIndex <= 3)
        return 12;
    if (durationIndex >= 4 && durationIndex <= 6)
        return 24;
    return 6;
}

} // namespace

void AddResultsPoints(std::vector<FluxPoint>& series, const std::vector<ReportValue>& seconds,
                      const std::vector<ReportValue>& data, int durationIndex, const std::string& quotedKey,
                      const TimeLabeller& labeller)
{
    float lowest = 0.0f;
    float highest = 0.0f;
    FluxFieldRange(quotedKey, lowest, highest);
    const int step = LabelStep(durationIndex);
    // lastIndex starts at -1 even when series already holds points, so the first point of each
    // field is labelled; after that, labels fall on series positions that are multiples of step.
    long lastIndex = -1;
    double last = 0.0;
    // After a gap, colour stays white for the first real point, so the segment ending there is
    // drawn white as well.
    uint32_t colour = SeriesBlue;
    auto add = [&](double x, double y, std::string label, uint32_t pointColour) {
        series.push_back({x, y, std::move(label), pointColour});
        lastIndex = long(series.size()) - 1;
    };
    for (size_t o = 0; o < seconds.size() && o < data.size(); ++o) {
        if (!seconds[o] || !data[o])
            continue;
        const double t = *seconds[o];
        double y = *data[o];
        // NaN fails the comparison and is set to lowest. Example, with the range -200 to 1000:
        // 1200 becomes 1000.
        if (y >= double(highest))
            y = highest;
        else if (!(y > double(lowest)))
            y = lowest;
        // last 0.0 means no point yet. Example: last 0 then 1800 and 9000 gives a gap of 4
        // half-hours, so n = 3 and white zero points go in at 3600, 5400 and 7200, before 9000.
        // Gaps longer than 336 half-hours are left unfilled.
        if (last != 0.0 && t - last > HalfHour && (t - last) / HalfHour <= double(MaxGapHalfHours)) {
            const int64_t n = (int64_t(t) - int64_t(last)) / int64_t(HalfHour) - 1;
            for (int64_t i = 0; i < n; ++i) {
                last += HalfHour;
                add(last, 0.0, (lastIndex + 1) % step == 0 ? labeller(last) : std::string(), GapWhite);
                colour = GapWhite;
            }
        }
        std::string label = lastIndex == -1 || (lastIndex + 1) % step == 0 ? labeller(t) : std::string();
        // Only the first time, or one exactly a half hour after the reference, is plotted. A time
        // off the grid or beyond the bridged range is skipped but still becomes the new reference.
        // Example: a 4000 s gap adds one white point and then drops t.
        if (last == 0.0 || t - last == HalfHour) {
            add(t, y, std::move(label), colour);
            colour = SeriesBlue;
        }
        last = t;
    }
}

bool BuildWindRose(const FluxReport& report, WindRose& rose)
{
    std::vector<ReportValue> dirs;
    std::vector<ReportValue> speeds;
    for (const FluxReport::Field& field : report.fields) {
        if (field.key.find("wind_dir") != std::string::npos)
            dirs.insert(dirs.end(), field.data.begin(), field.data.end());
        else if (field.key.find("wind_speed") != std::string::npos)
            speeds.insert(speeds.end(), field.data.begin(), field.data.end());
    }
    // Directions and speeds are paired by index, and any extra speeds are ignored.
    if (speeds.size() < dirs.size())
        return false;
    rose = WindRose();
    for (size_t s = 0; s < dirs.size(); ++s) {
        if (!dirs[s] || !speeds[s])
            continue;
        // A pair with a missing direction or speed is skipped; with no pairs at all, top stays 0.
        rose.points.push_back({360.0 - *dirs[s], *speeds[s]});
        if (*speeds[s] > double(rose.top))
            rose.top = float(*speeds[s]);
    }
    return true;
}

void RoseOffset(const RosePoint& point, double top, double& x, double& y)
{
    // Example: angle 270, which is direction 90, gives a bearing of 90 degrees, x = radius and y =
    // 0, so the point lies to the right.
    const double bearing = (360.0 - point.angle) * M_PI / 180.0;
    // A zero top puts every point at the centre instead of dividing by zero.
    const double radius = top > 0.0 ? point.value / top : 0.0;
    x = radius * std::sin(bearing);
    y = radius * std::cos(bearing);
}

std::string FluxTimeLabel(double seconds, Timezone* zone, bool oneDay)
{
    const int64_t t = int64_t(seconds);
    struct tm local = {};
    bool converted = false;
    if (zone) {
        try {
            // A zone that throws or returns null falls back to localtime_r; if that also fails,
            // the label is empty.
            converted = zone->ToLocal(t, &local) != nullptr;
        } catch (const std::exception&) {
            converted = false;
        }
    }
    if (!converted) {
        const time_t own = time_t(t);
        if (!localtime_r(&own, &local))
            return "";
    }
    char text[32];
    if (oneDay)
        std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
    else
        std::snprintf(text, sizeof text, "%02d %s %02d:%02d", local.tm_mday,
                      MonthAbbreviation(unsigned(local.tm_mon + 1)).c_str(), local.tm_hour, local.tm_min);
    return text;
}
