#pragma once

#include "ChartSeries.h"

#include <optional>
#include <string>

// What a real-time chart draws, without the drawing: the record counter,
// both lines, the time axis range, and pausing. Records are numbered by the
// instrument (Data/Ndx, 300 counts a second); x is the time since counting
// started in the axis' units.
class RealTimeTrace {
public:
    // One side of a record: whether the side charts an item, and the item's
    // value text and decimals.
    struct Side {
        bool charted = false;
        std::string value;
        int decimals = 0;
    };
    // The value texts to show; "*" for a side that charts nothing, "**.**"
    // for a value that is not a number.
    struct Shown {
        bool drawn = false;
        bool scrolled = false;
        std::string left;
        std::string right;
    };

    // Clears both lines; counting restarts at firstIndex (0: at the next
    // record); the time scale is 1 and the time axis runs from 0 to span.
    void Reset(int span, int firstIndex);
    // True when span and units differ from those last applied (always
    // before the first time).
    bool TimeChanged(int span, int units) const;
    // Takes span and units as the applied ones: the time scale follows the
    // units (60 for minutes, else 1) and the time axis runs from 0 to span.
    void ApplyTime(int span, int units);

    // One data record numbered index with its time of day ("hh:mm:ss:mmm").
    // While paused only the counter moves.
    Shown AddRecord(int index, const Side& left, const Side& right, const std::string& time);

    void SetPaused(bool on) { paused = on; }
    bool IsPaused() const { return paused; }

    const ChartSeries& Left() const { return left; }
    const ChartSeries& Right() const { return right; }
    double AxisMinimum() const { return axisMinimum; }
    double AxisMaximum() const { return axisMaximum; }
    int AppliedUnits() const { return appliedUnits.value_or(ChartUnitsUnset); }

private:
    static constexpr int ChartUnitsUnset = -1;

    int firstIndex = 0;
    int currentIndex = 0;
    float timeScale = 1.0f;
    std::optional<int> appliedSpan;
    std::optional<int> appliedUnits;
    bool paused = false;
    double axisMinimum = 0.0;
    double axisMaximum = 0.0;
    ChartSeries left;
    ChartSeries right;
};
