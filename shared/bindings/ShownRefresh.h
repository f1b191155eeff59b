#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Keeps what a widget shows current without work while nobody can see it: a
// request runs the refresh at once while the widget is visible, and otherwise
// once, when the widget is next shown.
class ShownRefresh : public QObject {
public:
    ShownRefresh(QWidget* widget, std::function<void()> refresh);

    void Request();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> widget;
    std::function<void()> refresh;
    bool waiting = false;
};
