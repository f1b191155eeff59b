/*
 * Attaches an event filter, owned by the window, that remembers the window's place when it hides
 * and restores it on the next show. It pulls the frame back inside the screen's available area on
 * shows, on moves the program makes and on growth. Spontaneous events, which come from the window
 * system, are passed over, so drags by the user stay as they are.
 */
#include "WindowPlacement.h"

#include <QEvent>
#include <QPoint>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

// Where a frame of that length starts to lie within the area, or to start
// with it when it is longer.
int Within(int start, int length, int areaStart, int areaLength)
{
    // Example: start 1900, length 200, area 0 and 1920 gives min(1900, 1720) = 1720; a frame 2500
    // long gives max(0, -580) = 0, so its start stays in the area.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

class WindowPlacement : public QObject {
public:
    // The filter is a child of the window, so it is deleted along with it.
    explicit WindowPlacement(QWidget* window) : QObject(window), window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window || event->spontaneous())
            return false;
        switch (event->type()) {
        case QEvent::Hide:
            // geometry() is the client area, not the frame, so the client's position is what gets
            // restored.
            closedAt = window->geometry().topLeft();
            break;
        case QEvent::Show:
            if (closedAt)
                window->setGeometry(QRect(*closedAt, window->size()));
            KeepOnScreen();
            break;
        case QEvent::Move:
            if (window->isVisible())
                KeepOnScreen();
            break;
        case QEvent::Resize: {
            const auto* resize = static_cast<const QResizeEvent*>(event);
            // Only growth in width or height can push the window off its screen; shrinking leaves
            // it where it is.
            if (window->isVisible() && (resize->size().width() > resize->oldSize().width()
                                        || resize->size().height() > resize->oldSize().height()))
                KeepOnScreen();
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    void KeepOnScreen()
    {
        const QScreen* screen = window->screen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        const QPoint within(Within(frame.left(), frame.width(), area.left(), area.width()),
                            Within(frame.top(), frame.height(), area.top(), area.height()));
        if (within != frame.topLeft())
            window->setGeometry(window->geometry().translated(within - frame.topLeft()));
    }

    QWidget* window;
    std::optional<QPoint> closedAt;
};

} // namespace

void KeepWindowPlaced(QWidget* window)
{
    new WindowPlacement(window);
}
