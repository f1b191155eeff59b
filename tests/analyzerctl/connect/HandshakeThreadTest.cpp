#include <gtest/gtest.h>

#include <QThread>

#include <string>

#include "EventPump.h"
#include "HandshakeThread.h"

namespace {

// The exchange runs off the interface thread; its progress and its end come
// back to the interface thread, in order, and only from its event loop.
TEST(HandshakeThread, ProgressThenEndFromTheEventLoop)
{
    TestCoreApplication();
    std::string seen;
    HandshakeThread worker([&seen](const std::string& text) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        seen += text + "|";
    });
    QThread* exchangeThread = nullptr;
    worker.Start(
        [&] {
            exchangeThread = QThread::currentThread();
            worker.Status("one");
            worker.Status("two");
        },
        [&] { seen += "end"; });
    EXPECT_TRUE(worker.IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return !worker.IsRunning(); }));
    EXPECT_NE(exchangeThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(seen, "one|two|end");
}

// Stop ends the exchange's waits and its end is still reported; Abandon
// reports neither progress nor end.
TEST(HandshakeThread, StopReportsTheEndAbandonNothing)
{
    TestCoreApplication();
    std::string seen;
    HandshakeThread worker([&seen](const std::string& text) { seen += text + "|"; });
    const auto waitForStop = [&worker] {
        worker.Status("waiting");
        while (worker.GoOn())
            QThread::msleep(5);
    };
    worker.Start(waitForStop, [&] { seen += "end"; });
    worker.Stop();
    ASSERT_TRUE(PumpUntil([&] { return !worker.IsRunning(); }));
    EXPECT_EQ(seen, "waiting|end");

    seen.clear();
    worker.Start(waitForStop, [&] { seen += "end"; });
    worker.Abandon();
    EXPECT_FALSE(worker.IsRunning());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(seen, "");
}

} // namespace
