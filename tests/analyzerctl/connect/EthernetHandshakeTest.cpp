/*
 * Runs EthernetHandshake against a scripted simulator on loopback and checks the Outcome, the
 * model found, the configuration text gathered and the status texts reported. The fixture connects
 * an IPv4 socket, wraps it in a SocketCom link and gives both to the handshake. With them go a
 * reply time-out, a status callback that appends each text plus "|", and an idle callback that
 * keeps the wait going. The simulator is set up either by command-line options or by a script of
 * expect, send, pause, close and reset lines. The free functions DetectModel and
 * BuildOutputsCommand are tested on fixed inputs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "AnalyzerConfig.h"
#include "EthernetHandshake.h"
#include "IPV4Socket.h"
#include "SimulatorProcess.h"
#include "SocketCom.h"

namespace {

using Outcome = EthernetHandshake::Outcome;

// A handshake over 127.0.0.1 to the simulator, the link not started.
class Handshake : public ::testing::Test {
protected:
    // Options select a built-in simulator behaviour; the overload below takes a script instead.
    Outcome Run(const QStringList& options, std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        simulator = std::make_unique<SimulatorProcess>(options);
        return RunOnSimulator(timeout);
    }
    Outcome Run(const std::string& script, std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        simulator = std::make_unique<SimulatorProcess>(script);
        return RunOnSimulator(timeout);
    }
    Outcome RunOnSimulator(std::chrono::milliseconds timeout)
    {
        socket.SetHost("127.0.0.1");
        socket.SetPort(simulator->Port());
        socket.Connect(0);
        // The link holds a pointer to the socket, so the socket must outlive it; tests that loop
        // reset the link before closing the socket.
        link = std::make_unique<SocketCom>(&socket, 15, nullptr);
        handshake = std::make_unique<EthernetHandshake>(
            *link, socket, timeout, [this](const std::string& text) { statuses += text + "|"; }, [] { return true; });
        return handshake->Run(10.0f);
    }

    std::unique_ptr<SimulatorProcess> simulator;
    IPV4Socket socket;
    std::unique_ptr<SocketCom> link;
    std::unique_ptr<EthernetHandshake> handshake;
    std::string statuses;
};

TEST_F(Handshake, RepliesSplitAcrossReadsGiveTheWholeConfiguration)
{
    // With each reply split across reads, the handshake must still join the halves.
    ASSERT_EQ(Run({"--model", "KV-4410RS", "--fault", "split-lines"}), Outcome::Done);
    EXPECT_EQ(handshake->Model(), Model4410);
    // RsVariant can only be true if the two halves were joined.
    EXPECT_TRUE(handshake->RsVariant()) << "the RS suffix arrived in the second half";
    const std::string config = handshake->ConfigText();
    EXPECT_NE(config.find("(KV4420DS(DevList)(HostName)"), std::string::npos);
    EXPECT_NE(config.find("(EmbeddedSW(Model KV-4410RS)(Version 8.9.5)(DSP 3.2.1)(FPGA 2.4.0))"), std::string::npos);
    // The ENet section must run from its own opening to its matching close, not stop at the first
    // ")".
    const std::string enet = ExtractSection("ENet", config);
    EXPECT_EQ(enet.rfind("(ENet(Freq 2.00)", 0), 0u) << enet;
    EXPECT_NE(enet.find("(FlowDrive))"), std::string::npos) << "the section runs to its own end: " << enet;
    // One status per reply step, two receiving and then the sending step.
    EXPECT_EQ(statuses, "Receiving current configuration|Receiving current configuration|Sending new configuration|");
}

TEST_F(Handshake, SilentAnalyzerEndsTheAttemptAfterTheReplyTimeout)
{
    const auto started = std::chrono::steady_clock::now();
    // With a 700 ms reply time-out a silent peer gives TimedOut, well inside 10 s.
    EXPECT_EQ(Run({"--model", "KV-4420A", "--fault", "silence"}, std::chrono::milliseconds(700)), Outcome::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// The link drops NUL bytes; so does the handshake, which then finds the
// reply it waits for.
TEST_F(Handshake, NulBytesInsideARepliesNameAreDropped)
{
    const std::string script = "expect (EmbeddedSW ?)\n"
                               "send (EmbeddedSW(Model KV-4420A)(Version 8.9.5))\n"
                               "expect (KV4420DS ?)\n"
                               "send (KV4420DS(HostName kv))\n"
                               "expect (Outputs ?)\n"
                               "send (Out\\0puts(ENet(Freq 2.00)))\n"
                               "pause 10000\n";
    // The NUL-free name must appear in the gathered text as "(Outputs(ENet(Freq 2.00)))".
    ASSERT_EQ(Run(script, std::chrono::milliseconds(1500)), Outcome::Done);
    EXPECT_EQ(handshake->Model(), Model4420A);
    EXPECT_NE(handshake->ConfigText().find("(Outputs(ENet(Freq 2.00)))"), std::string::npos);
}

TEST_F(Handshake, CancelEndsTheWait)
{
    simulator = std::make_unique<SimulatorProcess>(QStringList{"--model", "KV-4420A", "--fault", "silence"});
    socket.SetHost("127.0.0.1");
    socket.SetPort(simulator->Port());
    socket.Connect(0);
    link = std::make_unique<SocketCom>(&socket, 15, nullptr);
    int idles = 0;
    // The idle callback returns true on calls 1 and 2 and false on call 3, which cancels.
    EthernetHandshake cancelled(*link, socket, std::chrono::seconds(10), [](const std::string&) {},
                                [&idles] { return ++idles < 3; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(cancelled.Run(1.0f), Outcome::Cancelled);
    // With a 10 s reply time-out, ending under 2 s shows the idle callback, not the time-out,
    // ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// A peer that closes or resets the connection at any step ends the handshake
// at once, the DS-head step included.
TEST_F(Handshake, ClosedConnectionEndsTheAttemptAtAnyStep)
{
    // Prefix scripts that answer the model step and the DS-head step, reused so that later cases
    // fail one step further on.
    const std::string model = "expect (EmbeddedSW ?)\nsend (EmbeddedSW(Model KV-4420A)(Version 8.9.5))\n";
    const std::string ds = "expect (KV4420DS ?)\nsend (KV4420DS(HostName))\n";
    struct Case {
        const char* name;
        std::string script;
        std::string fault;
        const char* statuses;
    };
    // Statuses show how far each case got: one "Receiving" per answered step before the drop, none
    // for foreign text or a reset mid-request.
    for (const Case& c : {Case{"foreign text", "", "foreign", ""}, Case{"reset at the model step", "expect (Emb\nreset\n", "none", ""},
                          Case{"closed at the DS step", model + "expect (KV4420DS ?)\nclose\n", "none",
                               "Receiving current configuration|"},
                          Case{"closed at the output step", model + ds + "expect (Outputs ?)\nclose\n", "none",
                               "Receiving current configuration|Receiving current configuration|"}}) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        simulator = std::make_unique<SimulatorProcess>(c.script, c.fault);
        const auto started = std::chrono::steady_clock::now();
        // A 30 s time-out with a 20 s limit shows the drop itself ended the wait.
        EXPECT_EQ(RunOnSimulator(std::chrono::seconds(30)), Outcome::Lost);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "not after the reply time-out";
        EXPECT_EQ(statuses, c.statuses);
        // The link goes first because it refers to the socket.
        link.reset();
        socket.Close();
    }
}

TEST(DetectModel, RsNamesBeforeTheirPrefixes)
{
    struct Case {
        const char* text;
        ModelKind kind;
        bool rs;
    };
    // RS names must win over their prefixes: KV-4410RS gives Model4410 with rs true, KV-4420RS
    // gives Model4420A with rs true, and KV-4470 gives ModelUnrecognised.
    for (const Case& c : {Case{"(EmbeddedSW(Model KV-4410RS))", Model4410, true}, Case{"(Model KV-4410)", Model4410, false},
                          Case{"(Model KV-4420RS)", Model4420A, true}, Case{"(Model KV-4420A)", Model4420A, false},
                          Case{"(Model KV-4420DS)", Model4420DS, false}, Case{"(Model KV-4470)", ModelUnrecognised, false}}) {
        // rs starts false in each case so a true result comes from DetectModel.
        bool rs = false;
        EXPECT_EQ(DetectModel(c.text, rs), c.kind) << c.text;
        EXPECT_EQ(rs, c.rs) << c.text;
    }
}

TEST(BuildOutputsCommand, PiecesByLinkModelAndRate)
{
    // Freq is written with three significant digits: 1.00, 20.0, 0.100 and 0.500 below.
    std::ostringstream kv4410;
    EXPECT_EQ(BuildOutputsCommand(ConnectionEthernet, Model4410, 1.0f, 0, kv4410), false);
    const std::string text = kv4410.str();
    EXPECT_EQ(text.rfind("(Outputs(ENet(Freq 1.00)(EOL \"0A\")(DiagRec FALSE)(Labels TRUE)(IM TRUE)(Ndx TRUE)", 0), 0u)
        << text;
    EXPECT_NE(text.find("(Aux4 TRUE)(DPres TRUE)"), std::string::npos);
    // The last 18 characters are "(FlowDrive TRUE)))", which closes the FlowDrive field, the ENet
    // section and the command.
    EXPECT_EQ(text.substr(text.size() - 18), "(FlowDrive TRUE)))");

    std::ostringstream ds;
    EXPECT_EQ(BuildOutputsCommand(ConnectionEthernet, Model4420DS, 20.0f, 0, ds), true);
    EXPECT_NE(ds.str().find("(Freq 20.0)"), std::string::npos);
    EXPECT_NE(ds.str().find("(Aux4 FALSE)(DiagBits TRUE)(DSIVin TRUE)(DPres FALSE)"), std::string::npos);

    std::ostringstream unknown;
    // An unrecognised model gets only the common fields and no model ones, and the result is
    // nullopt rather than true or false.
    EXPECT_EQ(BuildOutputsCommand(ConnectionEthernet, ModelUnrecognised, 0.1f, 0, unknown), std::nullopt);
    EXPECT_EQ(unknown.str(), "(Outputs(ENet(Freq 0.100)(EOL \"0A\")(DiagRec FALSE)(Labels TRUE)(IM TRUE)))");

    std::ostringstream serial;
    // A serial link writes an RS232 section with Baud before Freq, in place of ENet.
    BuildOutputsCommand(ConnectionSerial, ModelUnrecognised, 0.5f, 38400, serial);
    EXPECT_EQ(serial.str(), "(Outputs(RS232(Baud 38400)(Freq 0.500)(EOL \"0A\")(DiagRec FALSE)(Labels TRUE)(IM TRUE)))");
}

} // namespace
