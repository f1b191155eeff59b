#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

// The application object made for the test program on first use, as App, and
// destroyed when the tests are done (before exit, so the leak check sees a
// clean shutdown).
template <typename App>
App& MakeTestApplication()
{
    class Holder : public ::testing::Environment {
    public:
        void TearDown() override
        {
            delete app;
            app = nullptr;
        }
        App* app = nullptr;
    };
    static Holder* holder = static_cast<Holder*>(::testing::AddGlobalTestEnvironment(new Holder));
    if (!holder->app) {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        holder->app = new App(argc, argv);
    }
    return *holder->app;
}

// The test program's application object (events and socket notifiers need
// one): the existing one, or a QCoreApplication made on first use.
inline QCoreApplication& TestCoreApplication()
{
    if (QCoreApplication* existing = QCoreApplication::instance())
        return *existing;
    return MakeTestApplication<QCoreApplication>();
}

// Runs the event loop until done() holds or ms milliseconds have passed, then
// delivers what is still posted; returns done().
template <typename Done>
bool PumpUntil(Done done, int ms = 10000)
{
    TestCoreApplication();
    QTimer tick;
    tick.start(std::clamp(ms, 1, 10));
    const QDeadlineTimer deadline(std::max(ms, 0));
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
    return done();
}

// Runs the event loop for ms milliseconds.
inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}
