#include "SlopeBuffer.h"

#include <algorithm>

SlopeBuffer::SlopeBuffer(int window, float rate) : window(0), rate(rate)
{
    SetWindow(window);
}

void SlopeBuffer::SetWindow(int newWindow)
{
    window = std::clamp(newWindow, 0, Capacity);
}

void SlopeBuffer::Push(double value)
{
    first = std::max(first - 1, Capacity - window);
    for (int i = first; i < Capacity - 1; ++i)
        samples[i] = samples[i + 1];
    if (window > 0)
        samples[Capacity - 1] = static_cast<float>(value);
}

float SlopeBuffer::Slope()
{
    const int n = Capacity - first;
    if (n <= 1)
        return 0;
    // Values are taken relative to the oldest sample: the slope is the same,
    // and a steady signal gives exactly 0 instead of rounding noise.
    const float origin = samples[first];
    sumX = sumXX = sumY = sumXY = 0;
    float x = 0;
    for (int i = first; i < Capacity; ++i) {
        const float y = samples[i] - origin;
        sumX += x;
        sumXX += x * x;
        sumY += y;
        sumXY += x * y;
        x += 1 / rate;
    }
    count = static_cast<float>(n);
    determinant = sumXX * count - sumX * sumX;
    return (sumXY * count - sumX * sumY) / determinant;
}
