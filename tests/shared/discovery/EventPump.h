#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

// The test program's application object (socket notifiers need one): the
// existing one, or a QCoreApplication made on first use and destroyed when
// the tests are done.
inline QCoreApplication& TestCoreApplication()
{
    if (QCoreApplication* existing = QCoreApplication::instance())
        return *existing;
    class Holder : public ::testing::Environment {
    public:
        void TearDown() override
        {
            delete app;
            app = nullptr;
        }
        QCoreApplication* app = nullptr;
    };
    static Holder* holder = static_cast<Holder*>(::testing::AddGlobalTestEnvironment(new Holder));
    if (!holder->app) {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        holder->app = new QCoreApplication(argc, argv);
    }
    return *holder->app;
}

// Runs the event loop until done() holds or ms milliseconds have passed;
// returns done().
template <typename Done>
bool PumpUntil(Done done, int ms)
{
    TestCoreApplication();
    QTimer tick;
    tick.start(20);
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// Runs the event loop for ms milliseconds.
inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}
