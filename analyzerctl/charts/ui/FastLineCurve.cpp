#include "FastLineCurve.h"

#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_point_mapper.h>
#include <qwt_scale_map.h>
#include <qwt_series_data.h>

#include <QLineF>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygonF>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

// The square of a cap of the given length beyond the line's end at end,
// coming from inner, as a flat segment of its own.
QLineF Cap(const QPointF& inner, const QPointF& end, qreal length)
{
    QLineF line(inner, end);
    line.setLength(line.length() + length);
    return QLineF(end, line.p2());
}

bool Whole(qreal value)
{
    return value == std::round(value);
}

// A segment between whole pixels along a row or a column.
bool AlongGrid(const QLineF& segment)
{
    return (segment.x1() == segment.x2() || segment.y1() == segment.y2()) && Whole(segment.x1()) &&
           Whole(segment.y1()) && Whole(segment.x2()) && Whole(segment.y2());
}

// The rectangle a flat segment two pixels wide along the grid covers; filled,
// it reaches the pixels the drawn segment reaches, much faster.
QRectF Band(const QLineF& segment)
{
    if (segment.x1() == segment.x2())
        return QRectF(segment.x1() - 1, std::min(segment.y1(), segment.y2()), 2, std::abs(segment.dy()));
    return QRectF(std::min(segment.x1(), segment.x2()), segment.y1() - 1, std::abs(segment.dx()), 2);
}

// Draws the polyline as flat segments, one per pair of distinct neighbours,
// with the steps up and down one pixel column joined into one and those
// along the grid of a two-pixel pen filled as rectangles; a square cap is
// added at the line's two ends only.
void DrawSegments(QPainter* painter, const QPolygonF& points)
{
    if (!SegmentsMatch(painter)) {
        QwtPainter::drawPolyline(painter, points);
        return;
    }
    QVector<QLineF> segments;
    segments.reserve(points.size() + 2);
    for (int i = 1; i < points.size(); ++i) {
        const QPointF& from = points[i - 1];
        const QPointF& to = points[i];
        if (from == to)
            continue;
        if (!segments.isEmpty() && from.x() == to.x()) {
            QLineF& last = segments.last();
            if (last.x1() == from.x() && last.x2() == from.x()) {
                const auto [low, high] = std::minmax({last.y1(), last.y2(), to.y()});
                last = QLineF(from.x(), low, from.x(), high);
                continue;
            }
        }
        segments.append(QLineF(from, to));
    }
    if (segments.isEmpty()) {
        QwtPainter::drawPolyline(painter, points);
        return;
    }
    const QPen pen = painter->pen();
    if (pen.capStyle() == Qt::SquareCap) {
        const qreal half = std::max(pen.widthF(), qreal(1.0)) / 2;
        int first = 1;
        while (points[first] == points.front())
            ++first;
        int last = points.size() - 2;
        while (points[last] == points.back())
            --last;
        segments.append(Cap(points[first], points.front(), half));
        segments.append(Cap(points[last], points.back(), half));
    }
    if (pen.widthF() == 2.0 && Whole(painter->transform().dx()) && Whole(painter->transform().dy())) {
        for (const QLineF& segment : segments) {
            if (AlongGrid(segment))
                painter->fillRect(Band(segment), pen.color());
        }
        segments.erase(std::remove_if(segments.begin(), segments.end(), AlongGrid), segments.end());
    }
    QPen flat = pen;
    flat.setCapStyle(Qt::FlatCap);
    painter->setPen(flat);
    painter->drawLines(segments);
    painter->setPen(pen);
}

// Of the points from..to, the runs that reach the painter's clip with a
// margin to spare, one for each part of it, those that overlap joined: from
// the last point left of a part to the first point right of it, so that
// every segment and cap that reaches the clip is drawn as in the whole line
// (all of from..to without a clip).
std::vector<std::pair<int, int>> PointsReachingClip(const QPainter* painter, const QwtSeriesData<QPointF>& points,
                                                    const QwtScaleMap& xMap, qreal margin, int from, int to)
{
    if (!painter->hasClipping())
        return {{from, to}};
    std::vector<std::pair<int, int>> runs;
    for (const QRect& part : painter->clipRegion()) {
        const auto [low, high] =
            std::minmax({xMap.invTransform(part.left() - margin), xMap.invTransform(part.right() + 1 + margin)});
        int first = from;
        while (first < to && points.sample(std::size_t(first)).x() < low)
            ++first;
        int last = to;
        while (last > first && points.sample(std::size_t(last)).x() > high)
            --last;
        runs.emplace_back(std::max(from, first - 1), std::min(to, last + 1));
    }
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<int, int>> joined;
    for (const auto& run : runs) {
        if (!joined.empty() && run.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, run.second);
        else
            joined.push_back(run);
    }
    return joined;
}

// Drops from every run of points with the same x all but the first, the
// lowest, the highest and the last, keeping their order.
void KeepColumnExtremes(QPolygonF& points)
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

} // namespace

void FastLineCurve::drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                              const QRectF& canvasRect, int from, int to) const
{
    // Only points rounded to whole pixels share columns.
    if (from > to || !OnScreen(painter) || !QwtPainter::roundingAlignment(painter) || brush().style() != Qt::NoBrush ||
        testCurveAttribute(Fitted)) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    // A repaint of part of the canvas draws only what reaches it: caps reach
    // a pen's width beyond a point, and rounding a pixel either way.
    const qreal width = std::max(qreal(1.0), painter->pen().widthF());
    QwtPointMapper mapper;
    mapper.setFlag(QwtPointMapper::RoundPoints, true);
    mapper.setFlag(QwtPointMapper::WeedOutPoints, testPaintAttribute(FilterPoints));
    mapper.setBoundingRect(canvasRect);
    for (const auto& [first, last] : PointsReachingClip(painter, *data(), xMap, width + 2, from, to)) {
        QPolygonF line = mapper.toPolygonF(xMap, yMap, data(), first, last);
        KeepColumnExtremes(line);
        if (testPaintAttribute(ClipPolygons))
            line = QwtClipper::clipPolygonF(canvasRect.adjusted(-width, -width, width, width), line, false);
        DrawSegments(painter, line);
    }
}
