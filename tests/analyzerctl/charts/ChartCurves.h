#pragma once

#include "TfrmRTChart.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_text.h>

#include <cstddef>

inline QwtPlot* Plot(const TfrmRTChart& chart)
{
    return chart.findChild<QwtPlot*>("Chart1");
}

// The item a value axis shows by its title; empty when the axis is off.
inline QString AxisItem(const TfrmRTChart& chart, int axis)
{
    return Plot(chart)->axisEnabled(axis) ? Plot(chart)->axisTitle(axis).text() : QString();
}

// The span the time axis shows before the first record.
inline double Span(const TfrmRTChart& chart)
{
    return Plot(chart)->axisScaleDiv(QwtPlot::xBottom).upperBound();
}

// The chart's line of that title ("Series1" on the left axis, "Series2" on
// the right); null when the plot has none.
inline QwtPlotCurve* Curve(const TfrmRTChart& chart, const char* series)
{
    for (QwtPlotItem* item : Plot(chart)->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        if (item->title().text() == QLatin1String(series))
            return static_cast<QwtPlotCurve*>(item);
    }
    return nullptr;
}

// The number of points of that line.
inline std::size_t Points(const TfrmRTChart& chart, const char* series)
{
    const QwtPlotCurve* curve = Curve(chart, series);
    return curve ? curve->dataSize() : 0;
}
