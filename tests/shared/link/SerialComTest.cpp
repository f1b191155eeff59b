/*
 * Drives SerialCom through the two ends of a SocatPair: the link opens one end and PeerPort plays
 * the instrument on the other. Lines sent by the link reach the peer each ending in LF, and peer
 * bytes come back as one sink event per line. The tests cover ordering under load, Stop writing
 * queued lines first, the two error boxes for an instrument silent from the start or falling
 * silent later, and destroying the link while its box is still queued. Boxes pass from the
 * reporter into MessageService, where the scripted responder records them.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "EventPump.h"
#include "LineSink.h"
#include "MessageService.h"
#include "SerialCom.h"
#include "SocatPair.h"

namespace {

using namespace std::chrono_literals;

// ShownTexts results are compared against these two texts exactly.
const std::string CanNotConnect =
    "Can not connect to COM 3.  Check to make sure the instrument is on and the port is not in use.";
const std::string LostCommunication = "Lost communication with the instrument.";

class SerialComTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestCoreApplication();
        // Routes the link's error boxes to the message service so the responder can record them;
        // TearDown clears it so it does not outlast this test.
        SerialCom::SetReporter(&MessageService::ShowForWorker);
        ASSERT_TRUE(pair.Ready());
        // The link opens side A here, but its thread is not started; each test calls start itself.
        link = std::make_unique<SerialCom>(3, pair.PathA(), 0, 0, &sink, 9600, 15);
        sink.link = link.get();
        ASSERT_TRUE(link->Open());
        peer = std::make_unique<PeerPort>(pair.PathB());
        ASSERT_TRUE(peer->IsOpen());
    }

    void TearDown() override
    {
        if (link) {
            link->Stop();
            // Events are pumped while waiting, so lines and boxes the thread posts are handled
            // before the link is destroyed.
            PumpUntil([this] { return !link->isRunning(); }, 10000);
            link.reset();
        }
        // Drops events still posted to sink, so none of them reaches it after the fixture is gone.
        QCoreApplication::removePostedEvents(&sink);
        SerialCom::SetReporter(nullptr);
    }

    // Starts the thread and waits until it is past its start-up purge.
    void StartAndSync()
    {
        link->start();
        link->Send("(Sync)");
        // Send appends LF; ReadUntil returns once the whole line has reached the peer.
        ASSERT_EQ(peer->ReadUntil("(Sync)\n", 5000), "(Sync)\n");
    }

    bool WaitForEnd(int timeoutMs = 10000)
    {
        // Pumps events while waiting so the boxes the thread posts are shown.
        return PumpUntil([this] { return link->isFinished(); }, timeoutMs);
    }

    std::vector<std::string> ShownTexts() const
    {
        std::vector<std::string> texts;
        // Each box must be an Error box with only Ok; the texts are returned in the order shown.
        for (const MessageBoxRequest& box : responder->Shown()) {
            EXPECT_EQ(box.caption, "Error");
            EXPECT_EQ(box.buttons, MsgButtons::Ok);
            texts.push_back(box.text);
        }
        return texts;
    }

    // Members are destroyed in reverse order, so link goes first, before the peer, the sink it
    // posts to and the pair it opened.
    ScopedScriptedResponder responder;
    SocatPair pair;
    LineSink sink;
    std::unique_ptr<PeerPort> peer;
    std::unique_ptr<SerialCom> link;
};

TEST_F(SerialComTest, TwoQuickSendsArriveInOrder)
{
    StartAndSync();
    EXPECT_TRUE(link->Send("A"));
    EXPECT_TRUE(link->Send("B"));
    EXPECT_EQ(peer->ReadCount(4, 5000), "A\nB\n");
    // Resend writes only the last line again.
    EXPECT_TRUE(link->Resend());
    EXPECT_EQ(peer->ReadCount(2, 5000), "B\n");
}

TEST_F(SerialComTest, PeerLinesArriveOneEventPerLine)
{
    StartAndSync();
    // The first line is complete and keeps its CR; the rest waits for the next write, which also
    // ends an empty line.
    ASSERT_TRUE(peer->Write("(Ack)\r\n(Data(CO2D 4"));
    ASSERT_TRUE(PumpUntil([this] { return sink.lines.size() == 1; }, 5000));
    ASSERT_TRUE(peer->Write("00.1))\n\n"));
    ASSERT_TRUE(PumpUntil([this] { return sink.lines.size() == 3; }, 5000));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(Ack)\r", "(Data(CO2D 400.1))", ""}));
    EXPECT_EQ(sink.events, 3);
}

TEST_F(SerialComTest, StreamingWhileCommandsAreWrittenLosesNoLine)
{
    constexpr int DataLines = 2000;
    constexpr int Commands = 100;
    StartAndSync();
    // The peer writes 2000 data lines in chunks of ten with short pauses while the GUI thread
    // keeps sending commands, so reads and writes overlap; every data line must arrive once and in
    // order, and so must every command.
    std::thread instrument([this] {
        for (int i = 0; i < DataLines; i += 10) {
            std::string chunk;
            for (int j = i; j < i + 10; ++j)
                chunk += "(Data(Seq " + std::to_string(j) + "))\n";
            peer->Write(chunk);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < Commands; ++i) {
        link->Send("(Cmd " + std::to_string(i) + ")");
        PumpFor(2);
    }
    instrument.join();
    ASSERT_TRUE(PumpUntil([this] { return sink.lines.size() >= DataLines; }, 30000));
    ASSERT_EQ(sink.lines.size(), static_cast<size_t>(DataLines));
    for (int i = 0; i < DataLines; ++i)
        ASSERT_EQ(sink.lines[static_cast<size_t>(i)], "(Data(Seq " + std::to_string(i) + "))");
    std::string expected;
    for (int i = 0; i < Commands; ++i)
        expected += "(Cmd " + std::to_string(i) + ")\n";
    EXPECT_EQ(peer->ReadUntil("(Cmd 99)\n", 10000), expected);
}

TEST_F(SerialComTest, SilenceFromTheStartCanNotConnect)
{
    link->SetTimeout(300ms);
    link->start();
    ASSERT_TRUE(WaitForEnd());
    // With nothing ever heard, the link ends with the connect box, and TimedOut stays false.
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{CanNotConnect});
    EXPECT_FALSE(link->TimedOut());
}

TEST_F(SerialComTest, SilenceAfterDataLosesCommunicationThoughCommandsAreSent)
{
    link->SetTimeout(500ms);
    StartAndSync();
    ASSERT_TRUE(peer->Write("(Data 1)\n"));
    // Writing does not count as hearing from the instrument.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [this] { link->Send("(Outputs ?)"); });
    // The polls come every 100 ms, well inside the 500 ms timeout, yet the link still ends.
    poll.start(100);
    ASSERT_TRUE(WaitForEnd());
    poll.stop();
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{LostCommunication});
    EXPECT_EQ(sink.lines, std::vector<std::string>{"(Data 1)"});
}

TEST_F(SerialComTest, VanishedDeviceLosesCommunication)
{
    link->SetTimeout(500ms);
    StartAndSync();
    ASSERT_TRUE(peer->Write("(Data 1)\n"));
    ASSERT_TRUE(PumpUntil([this] { return sink.lines.size() == 1; }, 5000));
    // After the pair is killed, one more send and the timeout end the link with the
    // lost-communication box.
    pair.Kill();
    link->Send("(Outputs ?)");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{LostCommunication});
}

TEST_F(SerialComTest, KeepWaitingHoldsThroughSilence)
{
    link->SetTimeout(200ms);
    link->SetKeepWaiting();
    link->start();
    // 1000 ms is five timeouts of 200 ms; the link keeps running and shows no box.
    PumpFor(1000);
    EXPECT_FALSE(link->isFinished());
    EXPECT_TRUE(responder->Shown().empty());
    link->ClearKeepWaiting();
    // Once keep-waiting is cleared, the silence ends the link just as it would from the start.
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{CanNotConnect});
}

TEST_F(SerialComTest, StopWritesQueuedLinesFirst)
{
    StartAndSync();
    link->Send("(Last 1)");
    link->Send("(Last 2)");
    link->Stop();
    // Stop writes both queued lines before the thread ends, and shows no box.
    EXPECT_EQ(peer->ReadUntil("(Last 2)\n", 5000), "(Last 1)\n(Last 2)\n");
    EXPECT_TRUE(WaitForEnd());
    EXPECT_TRUE(responder->Shown().empty());
}

TEST_F(SerialComTest, StopBeforeTheThreadRunsStillWritesTheLine)
{
    link->Send("(Early)");
    link->Stop();
    // The line sent and the stop requested before start are both kept for the thread.
    link->start();
    EXPECT_EQ(peer->ReadUntil("(Early)\n", 5000), "(Early)\n");
    EXPECT_TRUE(WaitForEnd());
}

TEST_F(SerialComTest, DestroyingTheLinkWithABoxPendingDoesNotDeadlock)
{
    // The link's thread hands over the box's ticket as it asks for the box.
    auto asked = std::make_shared<std::promise<std::shared_ptr<WaitTicket>>>();
    std::future<std::shared_ptr<WaitTicket>> box = asked->get_future();
    SerialCom::SetReporter([asked](const std::string& text, const std::string& caption,
                                   const std::shared_ptr<WaitTicket>& ticket) {
        asked->set_value(ticket);
        MessageService::ShowForWorker(text, caption, ticket);
    });
    link->SetTimeout(100ms);
    link->start();
    // The GUI thread does not run its loop: the box stays queued.
    ASSERT_EQ(box.wait_for(30s), std::future_status::ready) << "the link asked for no box";
    const std::shared_ptr<WaitTicket> ticket = box.get();
    // Destroying the link must cancel the queued box's ticket rather than wait for an answer.
    link.reset();
    EXPECT_TRUE(ticket->Cancelled()) << "the box was answered before the link went";
    // Delivering the queued request afterwards shows nothing, as its ticket is cancelled.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(responder->Shown().empty());
}

TEST_F(SerialComTest, PortServesTheHandshakeBeforeTheThreadRuns)
{
    // Port works before start: single bytes pass both ways and a break is sent.
    Serial* port = link->Port();
    ASSERT_TRUE(peer->Write("\x05"));
    EXPECT_EQ(port->ReadByte(2000), 0x05);
    // WriteByte reports success as 0.
    EXPECT_EQ(port->WriteByte('\x06'), 0);
    EXPECT_EQ(peer->ReadCount(1, 2000), "\x06");
    EXPECT_TRUE(port->Break(10));
    // The baud setter rejects 14400 and accepts 57600, which Baud then reports.
    EXPECT_FALSE(port->SetBaud(14400));
    EXPECT_TRUE(port->SetBaud(57600));
    EXPECT_EQ(port->Baud(), 57600u);
}

TEST(SerialComOpenTest, MissingDeviceIsNotOpened)
{
    // No sink is needed, since the thread is never started.
    SerialCom link(7, "/nonexistent/ttyUSB7", 0, 0, nullptr, 9600, 15);
    EXPECT_FALSE(link.Open());
    EXPECT_FALSE(link.Port()->IsOpen());
}

}  // namespace
