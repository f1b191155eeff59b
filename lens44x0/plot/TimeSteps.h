#pragma once

// The calendar steps of the time axis, from one second to one year.
struct TimeStep {
    enum Unit { Second, Minute, Hour, Day, Month, Year };

    double size;   // seconds
    Unit unit;
    int count;     // units per step
    double minor;  // seconds between minor ticks
};

constexpr int TimeStepCount = 16;
extern const TimeStep timeSteps[TimeStepCount];

// The row of a step size: the first of rows 0 to 14 at least that large,
// else the year row.
const TimeStep& TimeStepOf(double stepSize);

// The size of the first of rows 0 to 14 that divides width into at most
// maxSteps steps, else the year's size.
double TimeStepFor(double width, int maxSteps);
