/*
 * Draws the plot dialog's tool-button icons. Outline gives each PlotIcon a polygon in a 22-pixel
 * square. Picture paints that polygon antialiased, with a line colour and a fill, on a transparent
 * pixmap. MakePlotIcon puts a normal and a disabled pixmap in one QIcon, so a disabled button
 * draws the gray one.
 */
#include "PlotIcons.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace {

constexpr int Size = 22;

QPolygonF Outline(PlotIcon kind)
{
    switch (kind) {
    case PlotIcon::ZoomPrevious:
        return QPolygonF({{2, 11}, {10, 3}, {10, 7}, {20, 7}, {20, 15}, {10, 15}, {10, 19}});
    case PlotIcon::ZoomNext:
        // This is ZoomPrevious mirrored: each x becomes 22 minus x.
        return QPolygonF({{20, 11}, {12, 3}, {12, 7}, {2, 7}, {2, 15}, {12, 15}, {12, 19}});
    case PlotIcon::AutoScaleHorizontal:
        return QPolygonF({{1, 11}, {6, 6}, {6, 9}, {16, 9}, {16, 6}, {21, 11}, {16, 16}, {16, 13}, {6, 13},
                          {6, 16}});
    case PlotIcon::AutoScaleVertical:
        return QPolygonF({{11, 1}, {16, 6}, {13, 6}, {13, 16}, {16, 16}, {11, 21}, {6, 16}, {9, 16}, {9, 6},
                          {6, 6}});
    case PlotIcon::AutoScaleFull:
        // AutoScaleFull breaks to the shared return below, which also serves any value outside
        // these cases.
        break;
    }
    return QPolygonF({{1, 11},  {5, 7},   {5, 9},   {9, 9},   {9, 5},   {7, 5},   {11, 1},  {15, 5},
                      {13, 5},  {13, 9},  {17, 9},  {17, 7},  {21, 11}, {17, 15}, {17, 13}, {13, 13},
                      {13, 17}, {15, 17}, {11, 21}, {7, 17},  {9, 17},  {9, 13},  {5, 13},  {5, 15}});
}

QPixmap Picture(const QPolygonF& outline, const QColor& line, const QColor& body)
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(line, 1.0));
    painter.setBrush(body);
    // The half-pixel shift puts the 1-pixel pen on pixel centres rather than across two pixels.
    painter.drawPolygon(outline.translated(0.5, 0.5));
    return pixmap;
}

}  // namespace

QIcon MakePlotIcon(PlotIcon kind)
{
    const QPolygonF outline = Outline(kind);
    QIcon icon;
    icon.addPixmap(Picture(outline, QColor("#204A87"), QColor("#729FCF")), QIcon::Normal);
    icon.addPixmap(Picture(outline, QColor("#A8A8A8"), QColor("#DCDCDC")), QIcon::Disabled);
    return icon;
}
