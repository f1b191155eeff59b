#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <functional>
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

// The application object the link events need; made once per test program.
inline void EnsureCoreApplication()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Runs the event loop until done() holds or timeoutMs pass; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    return done();
}
