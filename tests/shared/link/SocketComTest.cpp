/*
 * Runs SocketCom against a scripted simulator process over IPv4 and IPv6 loopback, with a LineSink
 * standing in for the main window that takes posted lines. Connect starts the simulator from a
 * script and an optional fault, opens a loopback socket to its port and builds the link. Tests
 * then start the link thread and pump the event loop until enough lines arrive or the thread ends.
 * Cases cover lines rebuilt across chunks, exact outgoing bytes, receiving before the thread runs,
 * timeout and keep-waiting, peer close and reset, stop and destroy, flood back-pressure at
 * DataExchange::IncomingLimit, reconnecting after a timeout, and a refused port.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "EventPump.h"
#include "LineSink.h"
#include "LoopbackSocket.h"
#include "SimulatorProcess.h"
#include "SocketCom.h"

namespace {

// Upper bound in milliseconds for each wait on the event loop.
constexpr int Bound = 10000;
// How long the test watches a full queue to confirm it stays at the limit while the flood goes on.
constexpr unsigned long HeldBackCheckMs = 300;

// A link whose incoming queue the test can watch.
class WatchedSocketCom : public SocketCom {
public:
    using SocketCom::SocketCom;
    // Exposes the size of the incoming queue that the link thread fills, so the flood tests can
    // watch it.
    int Queued() const { return incoming.Size(); }
};

// The record number of a simulator data line, or -1.
long long RecordNumber(const std::string& line)
{
    // Lines from the flooding simulator start with this key followed by the record number, which
    // stoll reads up to the first non-digit.
    const std::string key = "(Data(Ndx ";
    if (line.compare(0, key.size(), key) != 0)
        return -1;
    return std::stoll(line.substr(key.size()));
}

// One link to the simulator over 127.0.0.1 or ::1, with the main window's
// part played by a LineSink.
class SocketComTest : public LoopbackFamilyTest {
protected:

    void Connect(const std::string& script, const std::string& fault = "none")
    {
        simulator = std::make_unique<SimulatorProcess>(script, fault);
        socket = LoopbackSocket(GetParam(), simulator->Port());
        link = std::make_unique<SocketCom>(socket.get(), 15, &sink);
        // Points the sink at this link, so the sink can take the lines the link posts.
        sink.link = link.get();
        ASSERT_TRUE(link->Open());
    }

    bool WaitForLines(std::size_t count)
    {
        return PumpUntil([&] { return sink.lines.size() >= count; }, Bound);
    }

    bool WaitForEnd()
    {
        return PumpUntil([&] { return link->isFinished(); }, Bound);
    }

    // A core application must exist before PumpUntil and PumpFor can run its event loop.
    QCoreApplication& app = TestCoreApplication();
    LineSink sink;
    std::unique_ptr<SimulatorProcess> simulator;
    std::unique_ptr<WinSocket> socket;
    std::unique_ptr<SocketCom> link;
};

TEST_P(SocketComTest, LinesArriveWholeAcrossChunks)
{
    // The script sends replies in pieces. The CR before a newline stays in the line, a pause
    // splits one line across two reads, two bare newlines give two empty lines, and the escaped
    // NUL inside the last line is dropped, giving (OK).
    Connect("chunk (Ack)\\r\\n(Data(CO2D 4\npause 150\nsend 00.1))\nchunk \\n\\n\nsend (O\\0K)\n");
    link->start();
    ASSERT_TRUE(WaitForLines(5));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(Ack)\r", "(Data(CO2D 400.1))", "", "", "(OK)"}));
    // One event is posted for each line.
    EXPECT_EQ(sink.events, 5);
}

TEST_P(SocketComTest, SplitRepliesArriveWhole)
{
    // The split-lines fault makes the simulator send each reply in parts; the link still delivers
    // whole lines.
    Connect("send (Ack)\nsend (Data(CO2D 400.1))\n", "split-lines");
    link->start();
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(Ack)", "(Data(CO2D 400.1))"}));
}

TEST_P(SocketComTest, CommandGoesOutAsExactBytes)
{
    Connect("expect (Outputs ?)\nsend (Outputs(Ack))\nexpect (Outputs ?)\nsend (Ack)\n");
    link->start();
    ASSERT_TRUE(link->Send("(Outputs ?)"));
    ASSERT_TRUE(WaitForLines(1));
    // The link appends a newline to the command text it is given.
    EXPECT_EQ(simulator->Received(), "(Outputs ?)\n");
    // Resend sends the last command again, byte for byte.
    ASSERT_TRUE(link->Resend());
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(simulator->Received(), "(Outputs ?)\n(Outputs ?)\n");
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(Outputs(Ack))", "(Ack)"}));
}

TEST_P(SocketComTest, HandshakeReceiveBeforeThreadRuns)
{
    Connect("expect (Outputs ?)\nsend (Outputs(RS232(Baud 9600)))\n");
    // Send and Receive work on an opened link before start is called. Receive is called in a loop
    // until a newline arrives, because one call may return only part of the reply.
    ASSERT_TRUE(link->Send("(Outputs ?)"));
    std::string text;
    while (text.find('\n') == std::string::npos) {
        std::string chunk;
        ASSERT_GT(link->Receive(chunk), 0);
        text += chunk;
    }
    EXPECT_EQ(text, "(Outputs(RS232(Baud 9600)))\n");
}

TEST_P(SocketComTest, SilenceEndsLinkTimedOut)
{
    Connect("", "silence");
    // With the silence fault no bytes arrive, so after 200 ms without data the thread ends,
    // reports TimedOut and closes the socket.
    link->SetTimeout(std::chrono::milliseconds(200));
    link->start();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(link->TimedOut());
    EXPECT_EQ(socket->GetHandle(), -1);
}

TEST_P(SocketComTest, KeepWaitingHoldsThroughSilence)
{
    Connect("", "silence");
    link->SetTimeout(std::chrono::milliseconds(100));
    // Keep-waiting holds the link open through 800 ms of silence, eight times the timeout.
    // Clearing it lets the timeout end the link.
    link->SetKeepWaiting();
    link->start();
    PumpFor(800);
    EXPECT_FALSE(link->isFinished());
    link->ClearKeepWaiting();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(link->TimedOut());
}

TEST_P(SocketComTest, PeerCloseEndsOnlyAfterEveryLineWasTaken)
{
    Connect("send (A)\nsend (B)\nsend (C)\nclose\n");
    link->start();
    // The lines are taken only while the event loop is pumped. A plain wait without pumping
    // therefore sees the thread still running after the peer closes.
    EXPECT_FALSE(link->wait(700)) << "ended before the posted lines were taken";
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(A)", "(B)", "(C)"}));
    // A peer close is not a timeout, and once the link has ended it refuses to send.
    EXPECT_FALSE(link->TimedOut());
    EXPECT_EQ(socket->GetHandle(), -1);
    EXPECT_FALSE(link->Send("(Outputs ?)"));
}

TEST_P(SocketComTest, PeerResetEndsCleanly)
{
    // The reset script command ends the connection after one line, and the link ends without a
    // timeout.
    Connect("send (A)\npause 100\nreset\n");
    link->start();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(link->TimedOut());
    EXPECT_EQ(sink.lines, std::vector<std::string>{"(A)"});
    EXPECT_FALSE(link->Send("(Outputs ?)"));
}

TEST_P(SocketComTest, StopDuringSilenceEndsWithoutTimeOut)
{
    Connect("", "silence");
    link->start();
    PumpFor(100);
    // Stop ends the link during silence before any timeout fires and closes the socket.
    link->Stop();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(link->TimedOut());
    EXPECT_EQ(socket->GetHandle(), -1);
}

TEST_P(SocketComTest, DestroyingRunningLinkDoesNotWaitForTheWindow)
{
    Connect("send (A)\nsend (B)\n");
    link->start();
    // Without pumping, the posted lines are never taken, so the thread is still running when the
    // link is destroyed. Destruction still returns and closes the socket.
    EXPECT_FALSE(link->wait(300));
    link.reset();
    EXPECT_EQ(socket->GetHandle(), -1);
}

// A simulator that sends records as fast as the link reads them fills the
// incoming queue to its limit and no further; every record still arrives, once
// and in order.
TEST_P(SocketComTest, FloodIsHeldBackWithoutLosingLines)
{
    simulator = std::make_unique<SimulatorProcess>(QStringList{"--model", "KV-4410", "--flood", "0"});
    socket = LoopbackSocket(GetParam(), simulator->Port());
    auto watched = std::make_unique<WatchedSocketCom>(socket.get(), 15, &sink);
    // This reference is taken before the pointer moves into link, so Queued stays reachable
    // through the derived type.
    WatchedSocketCom& flooded = *watched;
    link = std::move(watched);
    sink.link = link.get();
    ASSERT_TRUE(link->Open());
    link->start();

    // Nothing takes lines yet: the link thread stops reading at the limit.
    int most = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Bound);
    // Samples the queue every millisecond and keeps the largest size seen; it must reach the limit
    // exactly.
    while (most < DataExchange::IncomingLimit && std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(1);
        most = std::max(most, flooded.Queued());
    }
    ASSERT_EQ(most, DataExchange::IncomingLimit);
    // The flood goes on meanwhile (thousands of lines in this time).
    QThread::msleep(HeldBackCheckMs);
    ASSERT_EQ(flooded.Queued(), DataExchange::IncomingLimit);

    // Asking for three times the limit makes the queue fill and drain several times while the sink
    // takes lines.
    const std::size_t wanted = 3 * DataExchange::IncomingLimit;
    ASSERT_TRUE(PumpUntil([&] {
        most = std::max(most, flooded.Queued());
        return sink.lines.size() >= wanted;
    }, 6 * Bound));
    EXPECT_EQ(most, DataExchange::IncomingLimit);
    EXPECT_EQ(sink.events, static_cast<int>(sink.lines.size()));
    // Ndx rises by the same step from record to record: none is missing.
    const long long first = RecordNumber(sink.lines[0]);
    // The step comes from the first two records. Each record i must equal first plus i times step,
    // so a dropped, repeated or reordered record fails.
    const long long step = RecordNumber(sink.lines[1]) - first;
    ASSERT_GT(step, 0);
    for (std::size_t i = 0; i < sink.lines.size(); ++i)
        ASSERT_EQ(RecordNumber(sink.lines[i]), first + static_cast<long long>(i) * step) << sink.lines[i];

    link->Stop();
    ASSERT_TRUE(WaitForEnd());
}

TEST_P(SocketComTest, StopEndsLinkHeldBackByFullQueue)
{
    simulator = std::make_unique<SimulatorProcess>(QStringList{"--model", "KV-4410", "--flood", "0"});
    socket = LoopbackSocket(GetParam(), simulator->Port());
    // There is no sink here, so nothing ever takes lines and the queue stays full.
    auto watched = std::make_unique<WatchedSocketCom>(socket.get(), 15, nullptr);
    WatchedSocketCom& flooded = *watched;
    link = std::move(watched);
    ASSERT_TRUE(link->Open());
    link->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Bound);
    while (flooded.Queued() < DataExchange::IncomingLimit && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(1);
    ASSERT_EQ(flooded.Queued(), DataExchange::IncomingLimit);
    link->Stop();
    // With no window to take the lines, only abandoning the link ends its wait.
    link.reset();
    // Destroying the link closes the socket even though its thread was held back by the full
    // queue.
    EXPECT_EQ(socket->GetHandle(), -1);
}

TEST_P(SocketComTest, StopBeforeStartClosesSocket)
{
    Connect("", "silence");
    // Stop before start closes the socket at once, and Send then fails.
    link->Stop();
    EXPECT_EQ(socket->GetHandle(), -1);
    EXPECT_FALSE(link->Send("(Outputs ?)"));
}

TEST_P(SocketComTest, OpenAfterTimeOutReconnectsSameSocket)
{
    Connect("send (Ack)\n", "none");
    link->SetTimeout(std::chrono::milliseconds(300));
    link->start();
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(link->TimedOut());
    // A new SocketCom on the same socket object reconnects after the first link closed it. The
    // sink is pointed at the new link, and the second connection brings a second (Ack).
    SocketCom again(socket.get(), 15, &sink);
    sink.link = &again;
    ASSERT_TRUE(again.Open());
    again.start();
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(Ack)", "(Ack)"}));
    again.Stop();
    ASSERT_TRUE(PumpUntil([&] { return again.isFinished(); }, Bound));
}

TEST_P(SocketComTest, RefusedPortFailsOpen)
{
    // RefusedPort gives a port with nothing listening, so Open fails and leaves the handle at -1.
    socket = LoopbackSocket(GetParam(), SimulatorProcess::RefusedPort());
    SocketCom refused(socket.get(), 15, &sink);
    EXPECT_FALSE(refused.Open());
    EXPECT_EQ(socket->GetHandle(), -1);
}

// Each test runs once per loopback family, with the family named by FamilyName.
INSTANTIATE_TEST_SUITE_P(Loopback, SocketComTest, LoopbackFamilies(), FamilyName);

} // namespace
