/*
 * Keeps a chart line's points in a deque, oldest first, and counts every point ever added.
 */
#include "ChartSeries.h"

#include <utility>

void ChartSeries::Add(double x, double y, std::string label)
{
    points.push_back({x, y, std::move(label)});
    ++added;
}

void ChartSeries::DropBefore(double x)
{
    while (points.size() > 1 && points[1].x < x)
        points.pop_front();
}
