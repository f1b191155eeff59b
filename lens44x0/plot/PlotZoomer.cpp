/*
 * Turns the pointer position into plot coordinates and lets TimeScaleDraw format them, so the
 * tracker and the axis share one zone.
 */
#include "PlotZoomer.h"

#include "TimeScaleDraw.h"

PlotZoomer::PlotZoomer(QWidget* canvas, const TimeScaleDraw* drawer)
    : QwtPlotZoomer(canvas, true), drawer(drawer)
{
}

QwtText PlotZoomer::trackerText(const QPoint& position) const
{
    const QPointF value = invTransform(position);
    return drawer->trackerText(value.x(), value.y());
}
