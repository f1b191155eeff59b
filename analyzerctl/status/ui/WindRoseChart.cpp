/*
 * Draws a wind rose by hand: a title, then dashed speed rings and spokes around a centre below it,
 * degree labels every second spoke, ring speed labels scaled to rose.top, and one translucent
 * wedge per point of rose. SetRose stores the data and calls update(), so drawing only happens in
 * the next paintEvent. All placement goes through the at lambda, which turns a bearing and a
 * fraction of the radius into a point.
 */
#include "WindRoseChart.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Gives 16 spokes; labels use every second one (8 labels, every 45 degrees), and each wedge is one
// step wide.
constexpr double SpokeStep = 22.5;
constexpr int Rings = 4;
// 75 % transparency.
constexpr int WedgeAlpha = 64;
const QColor SeriesColour(22, 147, 199);
const char* const Title = "Wind speed (m/s) ";

} // namespace

WindRoseChart::WindRoseChart(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
}

void WindRoseChart::SetRose(WindRose newRose)
{
    rose = std::move(newRose);
    update();
}

void WindRoseChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics metrics = painter.fontMetrics();
    const int titleHeight = 2 * metrics.height();
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, width(), metrics.height()), Qt::AlignCenter, Title);

    const QPointF centre(width() / 2.0, titleHeight + (height() - titleHeight) / 2.0);
    // Leaves two text lines beyond the outer ring for the degree labels, never below 10 px; e.g.
    // 400x300 with 15 px text: titleHeight 30, min(400, 270) / 2 - 30 = 105.
    const double radius = std::max(10.0, std::min(width(), height() - titleHeight) / 2.0 - 2.0 * metrics.height());
    // Bearings run clockwise from north, and y is subtracted because screen y grows downward;
    // bearing 90 at fraction 1 lands at centre + (radius, 0).
    auto at = [&](double bearingDegrees, double fraction) {
        const double bearing = bearingDegrees * M_PI / 180.0;
        return QPointF(centre.x() + fraction * radius * std::sin(bearing),
                       centre.y() - fraction * radius * std::cos(bearing));
    };

    QPen grid(Qt::gray, 1.0, Qt::DashLine);
    painter.setPen(grid);
    painter.setBrush(Qt::NoBrush);
    for (int ring = 1; ring <= Rings; ++ring)
        painter.drawEllipse(centre, radius * ring / Rings, radius * ring / Rings);
    for (double bearing = 0.0; bearing < 360.0; bearing += SpokeStep)
        painter.drawLine(centre, at(bearing, 1.0));

    painter.setPen(Qt::black);
    for (double bearing = 0.0; bearing < 360.0; bearing += 2 * SpokeStep) {
        // Puts each label's centre 1.2 text heights outside the outer ring.
        const QPointF place = at(bearing, 1.0 + 1.2 * metrics.height() / radius);
        const QString text = QString::number(int(bearing)) + QChar(0x00B0);
        const QRectF box(place.x() - metrics.horizontalAdvance(text) / 2.0, place.y() - metrics.height() / 2.0,
                         metrics.horizontalAdvance(text), metrics.height());
        painter.drawText(box, Qt::AlignCenter, text);
    }
    for (int ring = 1; ring <= Rings; ++ring) {
        // With rose.top 8 the rings read 2, 4, 6 and 8.
        const QString text = QString::number(double(rose.top) * ring / Rings, 'g', 3);
        painter.drawText(at(0.0, double(ring) / Rings) + QPointF(3.0, -2.0), text);
    }

    QColor fill = SeriesColour;
    fill.setAlpha(WedgeAlpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    for (const RosePoint& point : rose.points) {
        double x = 0.0;
        double y = 0.0;
        RoseOffset(point, double(rose.top), x, y);
        const double fraction = std::hypot(x, y);
        // Mirrors the point's angle: an angle of 90 is drawn at bearing 270.
        const double bearing = 360.0 - point.angle;
        QPainterPath wedge(centre);
        // The wedge spans half a spoke step on each side, e.g. bearing 90 covers 78.75 to 101.25.
        wedge.lineTo(at(bearing - SpokeStep / 2.0, fraction));
        wedge.lineTo(at(bearing + SpokeStep / 2.0, fraction));
        wedge.closeSubpath();
        painter.drawPath(wedge);
    }
}
