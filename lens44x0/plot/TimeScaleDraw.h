#pragma once

#include <qwt_scale_draw.h>
#include <qwt_text.h>

#include <cstdint>
#include <ostream>

#include "Timezone.h"

// Tick labels of the time axis in the data's own zone: the local time of
// day, and the date where it changed since the label it is compared with.
// Qwt asks for labels through const calls: the label state and the zone's
// caches change all the same.
class TimeScaleDraw : public QwtScaleDraw {
public:
    explicit TimeScaleDraw(const Timezone& timezone);

    QwtText label(double value) const override;
    // "(" time of x on one line "," y ")" for the zoomer's tracker.
    QwtText trackerText(double x, double y) const;

private:
    void FormatTime(std::ostream& out, int64_t t, int64_t previous, bool oneLine) const;
    // The kind of the next label (1 to 4), advancing the label state.
    int NextLabelState(int64_t t) const;

    mutable Timezone timezone;
    mutable int32_t labelState = 0;
    mutable int64_t lastLabelTime = 0;
    mutable int64_t anchorTime = 0;
};
