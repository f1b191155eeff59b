#pragma once

// Running integral of a data item over time with compensated (Kahan)
// summation in single precision, and the largest value added.
class Integrator {
public:
    explicit Integrator(float rate);

    // Sum and compensation to 0, peak to its start value; the rate stays.
    void Reset();
    // Each value covers 1/rate seconds; a rate of 0 adds values unscaled.
    void Add(float value);
    float GetSum() const { return sum; }
    float GetPeak() const { return peak; }
    void SetRate(float hz) { rate = hz; }

private:
    float last = 0.0f;
    float sum = 0.0f;
    float compensation = 0.0f;
    float peak;
    float rate;
};
