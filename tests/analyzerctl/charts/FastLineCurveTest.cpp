#include "FastLineCurve.h"
#include "TestApplication.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegion>

#include <qwt_scale_map.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

// Draws the curve as the chart's canvas does (on a pixmap, within clip when
// given), or as saving does.
QImage Draw(QwtPlotCurve& curve, const QVector<QPointF>& samples, const QRect& area, bool onScreen = true,
            const QRegion& clip = QRegion())
{
    curve.setPen(QColor(Qt::red), 2.0);
    curve.setSamples(samples);
    QwtScaleMap xMap;
    xMap.setScaleInterval(0.0, 300.0);
    xMap.setPaintInterval(area.left(), area.right());
    QwtScaleMap yMap;
    yMap.setScaleInterval(380.0, 420.0);
    yMap.setPaintInterval(area.bottom(), area.top());
    const QSize size = area.size() + QSize(20, 20);
    if (!onScreen) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        curve.draw(&painter, xMap, yMap, area);
        return image;
    }
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    if (!clip.isEmpty())
        painter.setClipRegion(clip);
    curve.draw(&painter, xMap, yMap, area);
    painter.end();
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

int DifferentPixels(const QImage& one, const QImage& other)
{
    int different = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            different += one.pixel(x, y) != other.pixel(x, y);
    return different;
}

// Pixels that one image draws and the other neither draws nor touches.
int Strays(const QImage& one, const QImage& other)
{
    const auto drawn = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && image.pixel(x, y) != qRgb(255, 255, 255);
    };
    int strays = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            if (!drawn(one, x, y))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = drawn(other, x + dx, y + dy);
            strays += !near;
        }
    }
    return strays;
}

// On screen the fast line reaches the pixels the plain one does, within a pixel.
void ExpectSameReach(const QVector<QPointF>& samples, const char* name)
{
    const QRect area(10, 10, 460, 250);
    QwtPlotCurve plain;
    FastLineCurve fast;
    const QImage fastImage = Draw(fast, samples, area);
    const QImage plainImage = Draw(plain, samples, area);
    EXPECT_EQ(Strays(fastImage, plainImage), 0) << name;
    EXPECT_EQ(Strays(plainImage, fastImage), 0) << name;
}

// Points in numbered pixel columns at numbered heights, as the chart has them.
QVector<QPointF> InColumns(const std::vector<std::pair<int, int>>& columnAndHeight)
{
    QVector<QPointF> samples;
    for (const auto& [column, height] : columnAndHeight)
        samples << QPointF(100.0 + 10.0 * column, 380.0 + 4.0 * height);
    return samples;
}

// Of the points in one pixel column only the first, the lowest, the highest
// and the last are drawn: they reach every pixel all of them reach.
TEST(FastLineCurve, DrawsOfEachColumnWhatAllItsPointsDraw)
{
    TestApplication();
    const struct {
        const char* name;
        QVector<QPointF> samples;
    } cases[] = {
        {"empty", {}},
        {"one point", InColumns({{1, 5}})},
        {"one per column", InColumns({{1, 5}, {2, 3}, {3, 9}})},
        {"low before high", InColumns({{1, 5}, {1, 2}, {1, 4}, {1, 8}, {1, 6}, {2, 1}})},
        {"high before low", InColumns({{1, 5}, {1, 8}, {1, 4}, {1, 2}, {1, 6}, {2, 9}})},
        {"first lowest, last highest", InColumns({{0, 5}, {1, 1}, {1, 3}, {1, 2}, {1, 9}, {2, 4}})},
        {"flat", InColumns({{1, 4}, {1, 4}, {1, 4}, {2, 7}})},
        {"column revisited", InColumns({{1, 4}, {1, 7}, {2, 1}, {1, 3}, {1, 9}, {3, 5}})},
    };
    for (const auto& c : cases)
        ExpectSameReach(c.samples, c.name);
}

QVector<QPointF> NoisySamples(std::mt19937& random, int count, int spikeEvery, double seconds)
{
    std::normal_distribution<double> noise(0.0, 3.0);
    QVector<QPointF> samples;
    for (int i = 0; i < count; ++i) {
        double y = 400.0 + 10.0 * std::sin(i / 300.0) + noise(random);
        if (spikeEvery > 0 && i % spikeEvery == 0)
            y = i % 2 ? 450.0 : 350.0;
        samples << QPointF(seconds * i / count, y);
    }
    return samples;
}

TEST(FastLineCurve, DrawsOnScreenWhatThePlainCurveDrawsWithinAPixel)
{
    TestApplication();
    std::mt19937 random(7);
    const struct {
        const char* name;
        int count;
        int spikeEvery;
        double seconds;
    } cases[] = {{"five minutes at 20 Hz", 6000, 0, 300.0},
                 {"spikes beyond the axis", 6000, 97, 300.0},
                 {"the first half minute", 650, 0, 30.0},
                 {"a point every few pixels", 200, 0, 300.0}};
    for (const auto& c : cases)
        ExpectSameReach(NoisySamples(random, c.count, c.spikeEvery, c.seconds), c.name);
}

// A canvas drawn again in separate parts, as where a line gains points at
// one end and drops them at the other, gets in each part what the whole
// drawing has there and nothing elsewhere.
TEST(FastLineCurve, DrawsInEachPartOfTheClipWhatTheWholeDrawingHasThere)
{
    TestApplication();
    std::mt19937 random(11);
    const QVector<QPointF> samples = NoisySamples(random, 6000, 97, 300.0);
    const QRect area(10, 10, 460, 250);
    const QRegion parts = QRegion(8, 0, 7, 280) + QRegion(200, 0, 3, 280) + QRegion(455, 0, 20, 280);
    FastLineCurve fast;
    const QImage whole = Draw(fast, samples, area);
    const QImage inParts = Draw(fast, samples, area, true, parts);
    int wrong = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb expected = parts.contains(QPoint(x, y)) ? whole.pixel(x, y) : qRgb(255, 255, 255);
            wrong += inParts.pixel(x, y) != expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Lines along the pixel grid fill the same pixels either way, so only the
// bevels of the joins may differ: at most a pixel each.
TEST(FastLineCurve, DrawsGridLinesAsThePlainCurveButForTheBevelsOfTheJoins)
{
    TestApplication();
    const QRect area(10, 10, 460, 250);
    const struct {
        const char* name;
        QVector<QPointF> samples;
        int joins;
    } cases[] = {
        {"one segment", {{30, 400}, {200, 400}}, 0},
        {"a vertical line", {{100, 385}, {100, 415}}, 0},
        {"a straight run", {{0, 390}, {100, 390}, {200, 390}}, 1},
        {"steps up and down", {{0, 390}, {100, 390}, {100, 410}, {200, 410}, {200, 385}, {300, 385}}, 4},
        {"a repeated point", {{0, 390}, {50, 390}, {50, 390}, {50, 400}, {120, 400}}, 2},
    };
    for (const auto& c : cases) {
        QwtPlotCurve plain;
        FastLineCurve fast;
        EXPECT_LE(DifferentPixels(Draw(fast, c.samples, area), Draw(plain, c.samples, area)), c.joins) << c.name;
    }
}

TEST(FastLineCurve, DrawsOnAnImageExactlyWhatThePlainCurveDraws)
{
    TestApplication();
    std::mt19937 random(11);
    const QVector<QPointF> samples = NoisySamples(random, 6000, 97, 300.0);
    const QRect area(10, 10, 460, 250);
    QwtPlotCurve plain;
    FastLineCurve fast;
    EXPECT_EQ(DifferentPixels(Draw(fast, samples, area, false), Draw(plain, samples, area, false)), 0);
}

} // namespace
