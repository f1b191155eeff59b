/*
 * Draws one line of plain text cut to the label's width. Elide keeps the text whole if it fits,
 * else drops words from the right until the kept words plus "…" fit, and falls back to Qt's
 * character-level elision. paintEvent paints only the frame, then draws ShownText in place of
 * QLabel's own text.
 */
#include "ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace siphon {

namespace {

const QChar Ellipsis(0x2026);

} // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // Plain text means the width Elide measures matches the characters drawItemText paints.
    setTextFormat(Qt::PlainText);
}

QString ElidedLabel::Elide(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // Tries each space from the last one backwards. A space at index 0 ends the loop, because
    // cutting there would keep nothing.
    for (int space = text.lastIndexOf(QLatin1Char(' ')); space > 0;
         space = text.lastIndexOf(QLatin1Char(' '), space - 1)) {
        int end = space;
        // Spaces before the cut are dropped, so "a  b" cut at its second space shows "a…" rather
        // than "a …".
        while (end > 0 && text[end - 1].isSpace())
            --end;
        const QString kept = text.left(end) + Ellipsis;
        if (end > 0 && metrics.horizontalAdvance(kept) <= width)
            return kept;
    }
    // No whole word fits with "…", so the first word is cut inside.
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QString ElidedLabel::ShownText() const
{
    return Elide(text(), fontMetrics(), contentsRect().width() - 2 * margin());
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    const int least = fontMetrics().horizontalAdvance(Ellipsis) + 2 * (margin() + frameWidth());
    hint.setWidth(std::min(hint.width(), least));
    return hint;
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // QFrame::paintEvent draws only the frame, which skips QLabel's own full-text painting.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

} // namespace siphon
