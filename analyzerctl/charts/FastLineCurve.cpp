#include "FastLineCurve.h"

#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_point_mapper.h>

#include <QPainter>
#include <QPolygonF>

#include <algorithm>

void FastLineCurve::KeepColumnExtremes(QPolygonF& points)
{
    const int count = points.size();
    int kept = 0;
    for (int first = 0; first < count;) {
        int last = first;
        int lowest = first;
        int highest = first;
        while (last + 1 < count && points[last + 1].x() == points[first].x()) {
            ++last;
            if (points[last].y() < points[lowest].y())
                lowest = last;
            if (points[last].y() > points[highest].y())
                highest = last;
        }
        int previous = -1;
        for (const int index : {first, std::min(lowest, highest), std::max(lowest, highest), last}) {
            if (index != previous)
                points[kept++] = points[index];
            previous = index;
        }
        first = last + 1;
    }
    points.resize(kept);
}

void FastLineCurve::drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                              const QRectF& canvasRect, int from, int to) const
{
    // Only points rounded to whole pixels share columns.
    if (from > to || !QwtPainter::roundingAlignment(painter) || brush().style() != Qt::NoBrush ||
        testCurveAttribute(Fitted)) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    QwtPointMapper mapper;
    mapper.setFlag(QwtPointMapper::RoundPoints, true);
    mapper.setFlag(QwtPointMapper::WeedOutPoints, testPaintAttribute(FilterPoints));
    mapper.setBoundingRect(canvasRect);
    QPolygonF line = mapper.toPolygonF(xMap, yMap, data(), from, to);
    KeepColumnExtremes(line);
    if (testPaintAttribute(ClipPolygons)) {
        const qreal width = std::max(qreal(1.0), painter->pen().widthF());
        line = QwtClipper::clipPolygonF(canvasRect.adjusted(-width, -width, width, width), line, false);
    }
    QwtPainter::drawPolyline(painter, line);
}
