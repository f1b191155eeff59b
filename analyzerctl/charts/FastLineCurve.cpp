#include "FastLineCurve.h"

#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_point_mapper.h>

#include <QLineF>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygonF>
#include <QVector>

#include <algorithm>

namespace {

// The widget or its backing pixmap; not an image or a printer.
bool OnScreen(const QPainter* painter)
{
    const int type = painter->device()->devType();
    return type == QInternal::Widget || type == QInternal::Pixmap;
}

// Whether separate flat segments of the painter's pen cover what its stroked
// polyline covers but for the bevels of the joins: an opaque solid pen up to
// two pixels wide with bevel joins, on whole pixels.
bool SegmentsMatch(const QPainter* painter)
{
    const QPen& pen = painter->pen();
    return pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255 &&
           pen.joinStyle() == Qt::BevelJoin && (pen.capStyle() == Qt::FlatCap || pen.capStyle() == Qt::SquareCap) &&
           pen.widthF() <= 2.0 && !painter->testRenderHint(QPainter::Antialiasing) &&
           painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
           painter->transform().type() <= QTransform::TxTranslate;
}

// The line from inner to end made longer at end by length.
QPointF Lengthened(const QPointF& inner, const QPointF& end, qreal length)
{
    QLineF line(inner, end);
    line.setLength(line.length() + length);
    return line.p2();
}

// Draws the polyline as one flat segment per pair of distinct neighbours; a
// square cap is added at the line's two ends only.
void DrawSegments(QPainter* painter, const QPolygonF& points)
{
    QVector<QLineF> segments;
    segments.reserve(points.size());
    for (int i = 1; i < points.size(); ++i) {
        if (points[i] != points[i - 1])
            segments.append(QLineF(points[i - 1], points[i]));
    }
    if (segments.isEmpty() || !SegmentsMatch(painter)) {
        QwtPainter::drawPolyline(painter, points);
        return;
    }
    const QPen pen = painter->pen();
    if (pen.capStyle() == Qt::SquareCap) {
        const qreal half = std::max(pen.widthF(), qreal(1.0)) / 2;
        segments.front().setP1(Lengthened(segments.front().p2(), segments.front().p1(), half));
        segments.back().setP2(Lengthened(segments.back().p1(), segments.back().p2(), half));
    }
    QPen flat = pen;
    flat.setCapStyle(Qt::FlatCap);
    painter->setPen(flat);
    painter->drawLines(segments);
    painter->setPen(pen);
}

} // namespace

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
    if (from > to || !OnScreen(painter) || !QwtPainter::roundingAlignment(painter) || brush().style() != Qt::NoBrush ||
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
    DrawSegments(painter, line);
}
