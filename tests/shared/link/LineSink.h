#pragma once

#include <QEvent>
#include <QObject>

#include <string>
#include <vector>

#include "DataExchange.h"

// Stands in for the main window: takes exactly one line per line event.
class LineSink : public QObject {
public:
    DataExchange* link = nullptr;
    std::vector<std::string> lines;
    int events = 0;

    bool event(QEvent* e) override
    {
        if (e->type() != static_cast<QEvent::Type>(WM_LINE_RECEIVED))
            return QObject::event(e);
        ++events;
        lines.push_back(link->PopLine());
        return true;
    }
};
