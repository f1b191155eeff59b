#pragma once

#include <qwt_interval.h>
#include <qwt_scale_div.h>
#include <qwt_scale_engine.h>

#include <QList>

#include "Timezone.h"

// Scale engine of the time axis: UTC seconds divided in calendar steps of
// the data's own zone (a day starts at local midnight).
class TimeScaleEngine : public QwtScaleEngine {
public:
    explicit TimeScaleEngine(const Timezone& timezone);

    void autoScale(int maxNumSteps, double& x1, double& x2, double& stepSize) const override;
    QwtScaleDiv divideScale(double x1, double x2, int maxMajorSteps, int maxMinorSteps,
                            double stepSize = 0.0) const override;

private:
    // The interval widened to whole steps of local time.
    QwtInterval AlignInterval(const QwtInterval& interval, double stepSize) const;
    QList<double> BuildMajorTicks(const QwtInterval& interval, double stepSize) const;
    void BuildMinorTicks(const QList<double>& majorTicks, int maxMinorSteps, double stepSize,
                         QList<double>& minorTicks, QList<double>& mediumTicks) const;
    void BuildTicks(const QwtInterval& interval, double stepSize, int maxMinorSteps,
                    QList<double> ticks[QwtScaleDiv::NTickTypes]) const;

    // Local midnight of day 1 of a month (any month number, carried into
    // years), as UTC seconds.
    int64_t MonthStart(int year, int month) const;

    // Conversions change the zone's caches only.
    mutable Timezone timezone;
};
