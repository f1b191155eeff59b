/*
 * Keeps a rate-scaled running sum with Kahan compensation and the largest raw value added; Reset
 * clears both but keeps the rate.
 */
#include "Integrator.h"

#include <limits>

namespace {
// The peak starts at the smallest positive normal float, not at 0.
constexpr float PeakStart = std::numeric_limits<float>::min();
}

Integrator::Integrator(float rate) : peak(PeakStart), rate(rate) {}

void Integrator::Reset()
{
    last = 0.0f;
    sum = 0.0f;
    compensation = 0.0f;
    peak = PeakStart;
}

void Integrator::Add(float value)
{
    if (value > peak)
        peak = value;
    if (rate != 0.0f)
        value = value * (1.0f / rate);
    last = value - compensation;
    const float total = sum + last;
    // compensation holds the low-order part lost when last was added to sum; the next Add
    // subtracts it back out.
    compensation = (total - sum) - last;
    sum = total;
}
