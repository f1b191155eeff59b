#pragma once

#include <qwt_plot_curve.h>

// A chart line that draws many points a pixel apart quickly on screen: of the
// points that fall in one pixel column it draws only the first, the lowest,
// the highest and the last, which reach the same pixels as all of them, and a
// solid line up to two pixels wide goes as separate segments, past the
// general stroker, leaving out only the bevels of its joins (each under half
// a pixel). A painter with a clip gets only the points whose segments reach
// it. Images and printers get the plain drawing.
class FastLineCurve : public QwtPlotCurve {
public:
    using QwtPlotCurve::QwtPlotCurve;

protected:
    void drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                   int from, int to) const override;
};
