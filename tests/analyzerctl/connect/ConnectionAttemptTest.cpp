/*
 * Checks ConnectionAttempt on an IPv4 socket to loopback. Each started attempt must report exactly
 * one Result through its callback, from the event loop, and the socket is left open only after
 * Connected. Peers are a listening SimulatorProcess, a port it gives as refused, or a FullListener
 * that never answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "ConnectionAttempt.h"
#include "EventPump.h"
#include "FullListener.h"
#include "IPV4Socket.h"
#include "IPV6Socket.h"
#include "SimulatorProcess.h"

namespace {

using Result = ConnectionAttempt::Result;
using namespace std::chrono_literals;

// An attempt on an IPv4 socket to a loopback port, its one report recorded.
class Attempt : public ::testing::Test {
protected:
    void Start(int port, std::chrono::milliseconds bound = ConnectionAttempt::DefaultBound)
    {
        TestCoreApplication();
        socket.SetHost("127.0.0.1");
        socket.SetPort(port);
        // Counting reports, not just keeping the last, lets tests catch a second report.
        attempt = std::make_unique<ConnectionAttempt>(socket, [this](Result result) {
            ++reports;
            reported = result;
        }, bound);
        attempt->Start();
    }
    // Reports arrive only while events are processed, so this pumps until one appears or ms runs
    // out.
    bool Reported(int ms = 5000)
    {
        return PumpUntil([this] { return reported.has_value(); }, ms);
    }

    IPV4Socket socket;
    std::unique_ptr<ConnectionAttempt> attempt;
    std::optional<Result> reported;
    int reports = 0;
};

TEST_F(Attempt, ListeningPeerConnects)
{
    // The pause keeps the simulator listening while the attempt connects.
    SimulatorProcess peer("pause 2000\n");
    Start(peer.Port());
    ASSERT_TRUE(Reported());
    EXPECT_EQ(*reported, Result::Connected);
    attempt->Cancel();
    PumpFor(50);
    // Cancel after Connected must add no report and leave the socket open.
    EXPECT_EQ(reports, 1) << "a finished attempt has nothing left to cancel";
    EXPECT_NE(socket.GetHandle(), -1);
}

TEST_F(Attempt, RefusedConnectFailsAndClosesTheSocket)
{
    Start(SimulatorProcess::RefusedPort());
    ASSERT_TRUE(Reported());
    EXPECT_EQ(*reported, Result::Failed);
    EXPECT_EQ(socket.GetHandle(), -1);
}

TEST_F(Attempt, PeerThatNeverAnswersFailsAtTheBound)
{
    FullListener peer;
    Start(peer.port, 300ms);
    // One pass of the event loop reports nothing; the 300 ms bound then ends the attempt as
    // Failed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported) << "still waiting for the peer";
    ASSERT_TRUE(Reported());
    EXPECT_EQ(*reported, Result::Failed);
}

TEST_F(Attempt, CancelReportsOnceFromTheEventLoop)
{
    FullListener peer;
    Start(peer.port);
    // Cancel twice: the first report comes later from the loop, and the second Cancel adds none.
    attempt->Cancel();
    EXPECT_FALSE(reported) << "the report comes from the event loop, not from inside Cancel";
    ASSERT_TRUE(Reported());
    EXPECT_EQ(*reported, Result::Cancelled);
    attempt->Cancel();
    PumpFor(50);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(socket.GetHandle(), -1);
}

TEST_F(Attempt, DestroyingARunningAttemptReportsNothingAndClosesTheSocket)
{
    FullListener peer;
    Start(peer.port);
    // Destroying the attempt mid-wait must never call the callback, yet still closes the socket.
    attempt.reset();
    PumpFor(50);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(socket.GetHandle(), -1);
}

TEST(AttemptLookup, NumericAddresses)
{
    EXPECT_EQ(ConnectionAttempt::ResolveIPv4Host("127.0.0.1", "4410"), std::optional<std::string>("127.0.0.1"));
    IPV6Socket v6;
    // "nodots" and the empty string are not IPv6 addresses, so lookup fails for both.
    EXPECT_TRUE(ConnectionAttempt::ResolveIPv6Address("::1", "4410", v6));
    EXPECT_FALSE(ConnectionAttempt::ResolveIPv6Address("nodots", "4410", v6));
    EXPECT_FALSE(ConnectionAttempt::ResolveIPv6Address("", "4410", v6));
}

} // namespace
