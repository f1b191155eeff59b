#pragma once

#include "EventPump.h"
#include "FakeConnectWindow.h"
#include "IPV4Socket.h"
#include "MainWindowParts.h"
#include "ManualTimers.h"
#include "MessageService.h"
#include "ScriptedLink.h"
#include "SettingsFolder.h"
#include "SocketCom.h"
#include "TempHome.h"
#include "TestApplication.h"
#include "TfrmDataItemView.h"
#include "TfrmMain.h"
#include "xnode.h"
#include "xtree.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>

// A main window in a fresh settings folder, with message boxes recorded.
class MainWindowTest : public ::testing::Test {
protected:
    static constexpr const char* Config =
        "(EmbeddedSW(Model KV-4410)(Version 8.9.5))"
        "(Outputs(RS232(Baud 9600)(Freq 10)(IM TRUE))(ENet(Freq 10)(EOL 0A)(IM TRUE)))"
        "(Coef(Current(SerialNo 72H-0815)))(Calibrate(ZeroCO2(Val 1.5)))";

    void SetUp() override
    {
        TestApplication();
        EnsureSettings();
        main = std::make_unique<TfrmMain>(&connectWindow, nullptr, timers);
    }
    void TearDown() override
    {
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Connects over a scripted link; the one empty line spends the program's
    // first-line skip, so every later line is applied. The instrument answers
    // the status panel's opening queries by itself (they are not listed in
    // Sent) unless panelQueriesSent, and the connection returns once the
    // main window's "(Network ?)" is written.
    ScriptedLink* Connect(int connectionKind = 2, int modelKind = 2, const std::string& config = Config,
                          bool panelQueriesSent = false)
    {
        auto* link = new ScriptedLink(main.get());
        if (!panelQueriesSent) {
            for (const char* query : {"(Info ?)", "(FluxDevices ?)", "(CH4 ?)", "(MeteoDevices ?)", "(Clock ?))"})
                link->AnswerBySelf(query, "(Ack(Received TRUE))");
            link->AnswerBySelf("(Coef ?)", "(Coef)");
            link->AnswerBySelf("(Fluxes(Status ?))", "(Fluxes)");
        }
        link->Receive("");
        connectionStart = timers->Now();
        main->BeginConnection(static_cast<ConnectionKind>(connectionKind), std::unique_ptr<DataExchange>(link),
                              static_cast<ModelKind>(modelKind), 10.0f, config, false);
        QCoreApplication::processEvents();
        for (int step = 0; step < 100 && !panelQueriesSent && !WasSent(link, "(Network ?)"); ++step) {
            timers->Advance(std::chrono::milliseconds(50));
            QCoreApplication::processEvents();
        }
        link->StopAnsweringBySelf();
        return link;
    }
    // Time on the test's clock since the last Connect began the connection.
    std::chrono::milliseconds SinceConnection() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(timers->Now() - connectionStart);
    }
    static bool WasSent(const ScriptedLink* link, const std::string& line)
    {
        const std::vector<std::string> sent = link->Sent();
        return std::find(sent.begin(), sent.end(), line) != sent.end();
    }
    // Connects over TCP to a peer listening on 127.0.0.1:port; null when the
    // connection was refused.
    QPointer<SocketCom> ConnectTo(int port, ModelKind modelKind = Model4410, float rateHz = 10.0f,
                                  const std::string& config = Config)
    {
        IPV4Socket& socket = sockets.emplace_back();
        socket.SetHost("127.0.0.1");
        socket.SetPort(port);
        auto link = std::make_unique<SocketCom>(&socket, 15, main.get());
        if (!link->Open())
            return nullptr;
        QPointer<SocketCom> held = link.get();
        main->BeginConnection(ConnectionEthernet, std::move(link), modelKind, rateHz, config, false);
        return held;
    }
    void Deliver(ScriptedLink* link, const std::string& line)
    {
        link->Receive(line);
        QCoreApplication::processEvents();
    }
    std::string Value(const char* path) const { return main->GetTree()->Query(path)->GetValue(); }
    // Pumps events, the session's clock running along by step a pass, until done.
    bool RunUntil(const std::function<bool()>& done, int ms = 15000,
                  std::chrono::milliseconds step = std::chrono::milliseconds(10))
    {
        return PumpUntil(
            [&] {
                timers->Advance(step);
                return done();
            },
            ms);
    }

    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    InstrumentCommand::TimePoint connectionStart{};
    // Before main: its links use them until it is gone.
    std::list<IPV4Socket> sockets;
    TempHome home;
    ScopedScriptedResponder boxes;
    FakeConnectWindow connectWindow;
    std::unique_ptr<TfrmMain> main;
};
