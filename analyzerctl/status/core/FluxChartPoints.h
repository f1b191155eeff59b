#pragma once

#include "FluxReport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Timezone;

// One point of the Results series; a segment takes the colour of the point
// it ends at.
struct FluxPoint {
    double x;
    double y;
    std::string label;
    uint32_t colour; // 0xRRGGBB
};
constexpr uint32_t SeriesBlue = 0x1693C7;
constexpr uint32_t GapWhite = 0xFFFFFF;

// A time label of the Results chart.
using TimeLabeller = std::function<std::string(double seconds)>;

// Appends one field's points to series: a 30-minute grid from the first
// time stamp, whole-half-hour gaps of up to seven days bridged by white
// points at 0, values clamped to the key's range, every step-th point (by
// the duration's index) labelled.
void AddResultsPoints(std::vector<FluxPoint>& series, const std::vector<ReportValue>& seconds,
                      const std::vector<ReportValue>& data, int durationIndex, const std::string& quotedKey,
                      const TimeLabeller& labeller);

// One point of the wind rose: angle 360 - direction, value the speed.
struct RosePoint {
    double angle;
    double value;
};
struct WindRose {
    std::vector<RosePoint> points;
    float top = 0.0f; // the highest speed, the outer radius
};

// The rose of a Wind answer; false when its speeds are fewer than its
// directions (the answer is then ignored).
bool BuildWindRose(const FluxReport& report, WindRose& rose);

// Where a rose point lies, as a fraction of the radius: x to the right, y
// up; its direction is the compass bearing, north up, clockwise.
void RoseOffset(const RosePoint& point, double top, double& x, double& y);

// "09:30" for the one-day duration, "05 Mar 09:30" otherwise; in zone, or
// in the computer's own local time when zone is null or cannot convert.
std::string FluxTimeLabel(double seconds, Timezone* zone, bool oneDay);
