#include "ChartSeries.h"

#include <utility>

void ChartSeries::Add(double x, double y, std::string label)
{
    points.push_back({x, y, std::move(label)});
    ++added;
}

void ChartSeries::RemoveOldest()
{
    if (!points.empty())
        points.pop_front();
}
