/*
 * Holds the step table of the time axis, ordered by size. Each row gives its size in seconds, its
 * calendar unit and count, and its minor spacing, and both lookups scan it from the smallest row.
 */
#include "TimeSteps.h"

const TimeStep timeSteps[TimeStepCount] = {
    {1, TimeStep::Second, 1, 0.25},
    {60, TimeStep::Minute, 1, 15},
    {300, TimeStep::Minute, 5, 60},
    {900, TimeStep::Minute, 15, 300},
    {1800, TimeStep::Minute, 30, 600},
    {3600, TimeStep::Hour, 1, 900},
    {7200, TimeStep::Hour, 2, 1800},
    {21600, TimeStep::Hour, 6, 3600},
    {86400, TimeStep::Day, 1, 21600},
    {172800, TimeStep::Day, 2, 43200},
    {345600, TimeStep::Day, 4, 86400},
    {604800, TimeStep::Day, 7, 86400},
    {1209600, TimeStep::Day, 14, 172800},
    {2592000, TimeStep::Month, 1, 648000},
    {7776000, TimeStep::Month, 3, 2592000},
    {31536000, TimeStep::Year, 1, 7884000},
};

const TimeStep& TimeStepOf(double stepSize)
{
    for (int row = 0; row < TimeStepCount - 1; ++row) {
        if (timeSteps[row].size >= stepSize)
            return timeSteps[row];
    }
    return timeSteps[TimeStepCount - 1];
}

double TimeStepFor(double width, int maxSteps)
{
    for (int row = 0; row < TimeStepCount - 1; ++row) {
        // Example: width 7200 with maxSteps 10 skips 1, 60 (120 steps) and 300 (24) and returns
        // 900, which gives 8 steps.
        if (width / timeSteps[row].size <= maxSteps)
            return timeSteps[row].size;
    }
    return timeSteps[TimeStepCount - 1].size;
}
