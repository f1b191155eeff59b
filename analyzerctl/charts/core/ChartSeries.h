#pragma once

#include <cstddef>
#include <deque>
#include <string>

// One point of a chart line; the label names it on the time axis in decimal
// time.
struct ChartPoint {
    double x = 0.0;
    double y = 0.0;
    std::string label;
};

// The points of one chart line, oldest first.
class ChartSeries {
public:
    void Add(double x, double y, std::string label = {});
    // Drops the points before x but the last of them, from which the line
    // still reaches x.
    void DropBefore(double x);
    void Clear() { points.clear(); }

    std::size_t Count() const { return points.size(); }
    const ChartPoint& At(std::size_t index) const { return points[index]; }
    // Points added since construction, cleared or removed ones included.
    std::size_t Added() const { return added; }

private:
    std::deque<ChartPoint> points;
    std::size_t added = 0;
};
