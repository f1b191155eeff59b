#pragma once

#include "FluxChartPoints.h"

#include <qwt_plot.h>

#include <vector>

class QwtPlotItem;

// The Results chart: the series drawn point by point, each segment in the
// colour of the point it ends at, circles at 46 % transparency, time labels
// on the bottom axis at the labelled points only.
class FluxResultsPlot : public QwtPlot {
    Q_OBJECT
public:
    explicit FluxResultsPlot(QWidget* parent = nullptr);

    void SetPoints(std::vector<FluxPoint> points);

private:
    std::vector<FluxPoint> points;
    QwtPlotItem* series;
};
