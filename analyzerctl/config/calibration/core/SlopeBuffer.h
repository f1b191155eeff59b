#pragma once

// The most recent samples of one signal and the least-squares slope through
// them, per second; everything in single precision.
class SlopeBuffer {
public:
    static constexpr int Capacity = 500;

    SlopeBuffer(int window, float rate);

    void Push(double value);
    float Slope();
    bool IsFull() const { return Capacity - window >= first; }
    // Clamped to 0 .. Capacity.
    void SetWindow(int newWindow);
    void SetRate(float newRate) { rate = newRate; }
    void Clear() { first = Capacity; }

private:
    int window;
    float rate;
    int first = Capacity;
    float samples[Capacity] = {};
    float sumX = 0, sumXX = 0, sumY = 0, sumXY = 0, count = 0, determinant = 0;
};
