/*
 * Tests SerialHandshake alone: the fixture opens a SerialCom at 9600 on one end of a SocatPair,
 * and Run puts an AnalyzerPeer with a chosen fault on the other end. Each handshake records the
 * statuses it reports as "text|" and uses the shortened waits. Outcomes, the parsed model and
 * configuration, the port's baud and the bytes the peer read are checked afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Serial.h"
#include "SerialAnalyzerPeer.h"
#include "SerialCom.h"
#include "SerialHandshake.h"
#include "SocatPair.h"

namespace {

// The handshake on an opened, unstarted link to the near end of a pair.
class Handshake : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pair.Ready());
        // The link is opened but not started, and the port starts at 9600; the refused-switch test
        // checks that it stays there.
        link = std::make_unique<SerialCom>(1, pair.PathA(), 0, 0, nullptr, 9600, 15);
        ASSERT_TRUE(link->Open());
    }
    // The idle callback is polled during waits, and returning false cancels; the default never
    // cancels.
    SerialHandshake::Outcome Run(Fault fault, std::function<bool()> idle = [] { return true; }, int baud = 38400)
    {
        peer = std::make_unique<AnalyzerPeer>(pair.PathB(), fault);
        handshake = std::make_unique<SerialHandshake>(
            *link, [this](const std::string& text) { statuses += text + "|"; }, std::move(idle), ShortWaits());
        return handshake->Run(baud, 1.0f);
    }

    SocatPair pair;
    std::unique_ptr<SerialCom> link;
    std::unique_ptr<AnalyzerPeer> peer;
    std::unique_ptr<SerialHandshake> handshake;
    std::string statuses;
};

TEST_F(Handshake, AckConfigurationAcknowledgementAndTheNewRate)
{
    ASSERT_EQ(Run(Fault::None), SerialHandshake::Outcome::Done);
    EXPECT_EQ(handshake->Model(), Model4420A);
    EXPECT_FALSE(handshake->RsVariant());
    const std::string config = handshake->ConfigText();
    // Only the tail is compared, because an ENQ sent before the ACK arrived can precede the line.
    EXPECT_EQ(config.substr(config.size() - std::min(config.size(), ConfigLine.size())), ConfigLine)
        << "an ENQ sent before the ACK arrived may stand in front";
    EXPECT_EQ(handshake->DsOutputSet(), false);
    EXPECT_EQ(link->Port()->Baud(), 38400u);
    // The final empty status clears the panel, which gives the trailing "||".
    EXPECT_EQ(statuses,
              "Contacting instrument|Receiving current configuration|Sending new configuration|Changing baud rates||");

    const std::string head = "\x06\n(Outputs(RS232(Baud 38400)(Freq 1.00)(EOL \"0A\")(DiagRec FALSE)(Labels TRUE)(IM TRUE)";
    std::string received;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((received = peer->Received()).find("))\n\n\n") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(received.rfind(head, 0), 0u) << testing::PrintToString(received.substr(0, 8));
    // Five bytes from "))\n\n\n" to the end means nothing follows the two LFs.
    EXPECT_EQ(received.size() - received.find("))\n\n\n"), 5u) << "the command, then two LFs: " << received;
    EXPECT_EQ(peer->Commands(), 1);
}

TEST_F(Handshake, ErrorReplySendsTheConfigurationAgain)
{
    ASSERT_EQ(Run(Fault::ErrorOnce), SerialHandshake::Outcome::Done);
    EXPECT_EQ(peer->Commands(), 2);
}

TEST_F(Handshake, SilenceOrAMissingStepFails)
{
    for (const Fault fault : {Fault::NoEnq, Fault::NoConfig, Fault::NoOut, Fault::NoAck}) {
        SCOPED_TRACE(static_cast<int>(fault));
        EXPECT_EQ(Run(fault), SerialHandshake::Outcome::Failed);
        // Destroying the peer joins its thread, and the flush drops bytes it left, so the next
        // fault starts clean.
        peer.reset();
        link->FlushRx();
    }
}

TEST_F(Handshake, RefusedRateSwitchFailsAfterTheAcknowledgement)
{
    // 14400 is refused only at the switch, after the peer acknowledged one command.
    EXPECT_EQ(Run(Fault::None, [] { return true; }, 14400), SerialHandshake::Outcome::Failed);
    EXPECT_EQ(peer->Commands(), 1);
    EXPECT_EQ(link->Port()->Baud(), 9600u) << "the port stays where it was";
}

TEST_F(Handshake, CancelEndsTheWakeUpAtOnce)
{
    int idles = 0;
    // The fifth call returns false because 5 < 5 fails, so exactly five idle calls happen before
    // Cancelled.
    EXPECT_EQ(Run(Fault::NoEnq, [&idles] { return ++idles < 5; }), SerialHandshake::Outcome::Cancelled);
    EXPECT_EQ(idles, 5) << "nothing runs after the idle callback asked to stop";
}

TEST(SerialRate, HighestOutputRateByBaudRate)
{
    struct Case {
        int baud;
        float rate;
        bool allowed;
    };
    // Each baud has a highest rate: 9600 allows 2 but not 5, 57600 allows 15 but not 20, 115200
    // allows 1000, and rate 0 is always allowed.
    for (const Case& c : {Case{9600, 2.0f, true}, Case{9600, 5.0f, false}, Case{19200, 5.0f, true},
                          Case{19200, 10.0f, false}, Case{38400, 10.0f, true}, Case{38400, 20.0f, false},
                          Case{57600, 15.0f, true}, Case{57600, 20.0f, false}, Case{115200, 1000.0f, true},
                          Case{9600, 0.0f, true}}) {
        SCOPED_TRACE(std::to_string(c.baud) + " " + std::to_string(c.rate));
        EXPECT_EQ(IsRateAllowed(c.baud, c.rate), c.allowed);
    }
}

} // namespace
