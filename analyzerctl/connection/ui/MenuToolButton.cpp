/*
 * Widens a menu tool button's size hint so that the caption fits with room for an arrow on each
 * side.
 */
#include "MenuToolButton.h"

#include <QStyleOptionToolButton>

#include <algorithm>

QSize MenuToolButton::sizeHint() const
{
    QSize size = QToolButton::sizeHint();
    if (menu())
        size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(text()) + 2 * ArrowRoom()));
    return size;
}

int MenuToolButton::ArrowRoom() const
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The room is the style's menu indicator width plus its frame width, both taken with this
    // button's own style options.
    return style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this)
           + style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
}
