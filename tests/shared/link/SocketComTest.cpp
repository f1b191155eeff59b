#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>

#include "EventPump.h"
#include "LineSink.h"
#include "LoopbackSocket.h"
#include "SimulatorProcess.h"
#include "SocketCom.h"

namespace {

constexpr int Bound = 10000;

// One link to the simulator over 127.0.0.1 or ::1, with the main window's
// part played by a LineSink.
class SocketComTest : public LoopbackFamilyTest {
protected:

    void Connect(const std::string& script, const std::string& fault = "none")
    {
        simulator = std::make_unique<SimulatorProcess>(script, fault);
        socket = LoopbackSocket(GetParam(), simulator->Port());
        link = std::make_unique<SocketCom>(socket.get(), 15, &sink);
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

    QCoreApplication& app = TestCoreApplication();
    LineSink sink;
    std::unique_ptr<SimulatorProcess> simulator;
    std::unique_ptr<WinSocket> socket;
    std::unique_ptr<SocketCom> link;
};

TEST_P(SocketComTest, LinesArriveWholeAcrossChunks)
{
    Connect("chunk (Ack)\\r\\n(Data(CO2D 4\npause 150\nsend 00.1))\nchunk \\n\\n\nsend (O\\0K)\n");
    link->start();
    ASSERT_TRUE(WaitForLines(5));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(Ack)\r", "(Data(CO2D 400.1))", "", "", "(OK)"}));
    EXPECT_EQ(sink.events, 5);
}

TEST_P(SocketComTest, SplitRepliesArriveWhole)
{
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
    EXPECT_EQ(simulator->Received(), "(Outputs ?)\n");
    ASSERT_TRUE(link->Resend());
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(simulator->Received(), "(Outputs ?)\n(Outputs ?)\n");
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(Outputs(Ack))", "(Ack)"}));
}

TEST_P(SocketComTest, HandshakeReceiveBeforeThreadRuns)
{
    Connect("expect (Outputs ?)\nsend (Outputs(RS232(Baud 9600)))\n");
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
    EXPECT_FALSE(link->wait(700)) << "ended before the posted lines were taken";
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(A)", "(B)", "(C)"}));
    EXPECT_FALSE(link->TimedOut());
    EXPECT_EQ(socket->GetHandle(), -1);
    EXPECT_FALSE(link->Send("(Outputs ?)"));
}

TEST_P(SocketComTest, PeerResetEndsCleanly)
{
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
    link->Stop();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(link->TimedOut());
    EXPECT_EQ(socket->GetHandle(), -1);
}

TEST_P(SocketComTest, DestroyingRunningLinkDoesNotWaitForTheWindow)
{
    Connect("send (A)\nsend (B)\n");
    link->start();
    EXPECT_FALSE(link->wait(300));
    link.reset();
    EXPECT_EQ(socket->GetHandle(), -1);
}

TEST_P(SocketComTest, StopBeforeStartClosesSocket)
{
    Connect("", "silence");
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
    socket = LoopbackSocket(GetParam(), SimulatorProcess::RefusedPort());
    SocketCom refused(socket.get(), 15, &sink);
    EXPECT_FALSE(refused.Open());
    EXPECT_EQ(socket->GetHandle(), -1);
}

INSTANTIATE_TEST_SUITE_P(Loopback, SocketComTest, LoopbackFamilies(), FamilyName);

} // namespace
