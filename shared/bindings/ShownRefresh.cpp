/*
 * Defers a refresh until a widget is shown, using an event filter that is installed only while a
 * request waits.
 */
#include "ShownRefresh.h"

#include <QEvent>
#include <QWidget>

ShownRefresh::ShownRefresh(QWidget* widget, std::function<void()> refresh)
    : widget(widget), refresh(std::move(refresh))
{
}

void ShownRefresh::Request()
{
    if (!widget)
        return;
    if (widget->isVisible()) {
        refresh();
        return;
    }
    // waiting keeps repeated hidden requests from installing the filter twice; they still lead to
    // only one refresh.
    if (!waiting)
        widget->installEventFilter(this);
    waiting = true;
}

bool ShownRefresh::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched == widget && waiting) {
        waiting = false;
        widget->removeEventFilter(this);
        refresh();
    }
    // Returns false so the show event still reaches the widget.
    return false;
}
