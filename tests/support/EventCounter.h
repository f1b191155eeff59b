#pragma once

#include <QEvent>
#include <QObject>

// Counts the events of one type that the objects it filters receive.
class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type type) : type(type) {}

    int count = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == type)
            ++count;
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type type;
};
