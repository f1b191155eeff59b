// SIGTERM, SIGHUP and SIGINT end the program through the close given, once;
// a signal the program was started with ignored (nohup's SIGHUP) stays
// ignored, and each signal's handling from before comes back at the end.
#include "TerminationSignals.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <signal.h>

#include <cstring>
#include <iterator>

namespace {

const int Ended[] = {SIGTERM, SIGHUP, SIGINT};

using Handler = void (*)(int);

Handler HandlerOf(int number)
{
    struct sigaction now {};
    ::sigaction(number, nullptr, &now);
    return now.sa_handler;
}

void WaitUntil(const int& closes)
{
    while (closes == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class TerminationSignalsTest : public ::testing::Test {
protected:
    // Whatever handling the test program was started with.
    void SetUp() override
    {
        TestApplication();
        for (const int number : Ended)
            ::signal(number, SIG_DFL);
    }
    void TearDown() override
    {
        for (const int number : Ended)
            ::signal(number, SIG_DFL);
    }
};

TEST_F(TerminationSignalsTest, EachSignalClosesOnce)
{
    for (const int number : Ended) {
        SCOPED_TRACE(::strsignal(number));
        int closes = 0;
        {
            const TerminationSignals endSignals([&closes] { ++closes; });
            ::raise(number);
            ::raise(number);
            WaitUntil(closes);
            QCoreApplication::processEvents();
            EXPECT_EQ(closes, 1);
        }
        EXPECT_EQ(HandlerOf(number), SIG_DFL);
    }
}

// The ignored signal changes nothing while the others still close.
TEST_F(TerminationSignalsTest, SignalStartedIgnoredStaysIgnored)
{
    for (std::size_t i = 0; i < std::size(Ended); ++i) {
        const int ignored = Ended[i];
        const int other = Ended[(i + 1) % std::size(Ended)];
        SCOPED_TRACE(::strsignal(ignored));
        ::signal(ignored, SIG_IGN);
        int closes = 0;
        {
            const TerminationSignals endSignals([&closes] { ++closes; });
            ASSERT_EQ(HandlerOf(ignored), SIG_IGN);
            ::raise(ignored);
            QCoreApplication::processEvents();
            EXPECT_EQ(closes, 0);
            ::raise(other);
            WaitUntil(closes);
        }
        EXPECT_EQ(HandlerOf(ignored), SIG_IGN);
        EXPECT_EQ(HandlerOf(other), SIG_DFL);
        ::signal(ignored, SIG_DFL);
    }
}

} // namespace
