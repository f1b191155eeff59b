#pragma once

#include <qwt_plot_zoomer.h>

class TimeScaleDraw;

// The plot dialog's zoomer: Qwt's own, with the time and value under the
// pointer as tracker text.
class PlotZoomer : public QwtPlotZoomer {
    Q_OBJECT
public:
    PlotZoomer(QWidget* canvas, const TimeScaleDraw* drawer);

    QwtText trackerText(const QPoint& position) const override;

private:
    const TimeScaleDraw* drawer;
};
