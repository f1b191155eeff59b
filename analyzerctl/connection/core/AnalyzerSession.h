#pragma once

#include "CommandQueue.h"
#include "ConnectionKind.h"
#include "Integrator.h"
#include "ModelKind.h"
#include "SessionTimers.h"

#include <QObject>

#include <array>
#include <memory>
#include <string>
#include <vector>

class ConnectWindow;
class DataExchange;
class DataItems;
class IntegrationPage;
class OutputsRestore;
class ProgramRun;
class SessionHost;
class nodelistener;
class xnode;
class xtree;
struct IntegrationSetup;

// One live connection to an analyzer, without any widget: owns the link, the
// live and calibration trees and the catalogue, routes every command and
// received line, derives values and integrates, and restores the output
// settings at disconnect. Lines arrive as the link's events, posted to this
// object or handed on by the window through OnLineReceived.
class AnalyzerSession : public QObject {
public:
    // run outlives the session.
    AnalyzerSession(ProgramRun& run, ConnectWindow* connectWindow, SessionHost* host, std::string schemaPath,
                    std::shared_ptr<TimerSource> timers);
    ~AnalyzerSession() override;

    // Beginning a connection, in this order. Open builds the trees; false
    // when the program is asked to end.
    bool Open(ConnectionKind newConnectionKind, ModelKind newModelKind, float outputRateHz);
    // Asks about an incompatible firmware; false when the user declined.
    bool CheckVersion(const std::string& configText);
    // The catalogue and the error and device-notice listeners. Throws xmlError.
    void CreateCatalogue();
    // The configuration sections, the integrator's rate and the saved output
    // settings of both ports.
    void ApplyConfiguration(const std::string& configText);
    // Starts the link (may be null: running disconnected).
    void InstallLink(std::unique_ptr<DataExchange> newLink);
    // The KV-4420DS head section; a head without a host name keeps the link
    // waiting through silence. True when a head is still to be chosen.
    bool ApplyHeadConfiguration(const std::string& configText);

    bool Reconnect(std::unique_ptr<DataExchange> newLink);
    void EndConnection();
    // The program ends: stops the link at once and ends the connection.
    void Shutdown();
    // The window closes: with a link, the program ends once it has ended.
    void Close();

    enum class DisconnectStep {
        Ended,         // no link: the connection has ended
        Stopping,      // nothing to restore: the link stops
        Synchronizing, // restore sent raw; the link stops after the sync wait
        AwaitingAck,   // restore queued; the link stops on its acknowledgement
    };
    DisconnectStep Disconnect();

    void SendAndWait(const std::string& command, const std::string& expectedReply,
                     InstrumentCommand::Callback onReply, unsigned timeoutMs);
    void SendCommand(const std::string& command, bool raw);
    void ApplyReply(std::string& text, bool syncLogRate);
    void ApplyText(const char* text);
    void SetKeepWaiting(bool keep);
    void OnLineReceived();

    xtree* GetTree() const { return liveTree.get(); }
    xtree* GetCalibrationTree() const { return calibrationTree.get(); }
    DataItems* GetDataItems() const { return dataItems.get(); }
    ModelKind GetModelKind() const { return modelKind; }
    std::unique_ptr<SessionTimer> MakeTimer(std::function<void()> onTimeout)
    {
        return timers->MakeTimer(std::move(onTimeout));
    }
    InstrumentCommand::TimePoint Now() const { return timers->Now(); }
    ConnectionKind GetConnectionKind() const { return connectionKind; }
    std::string GetOrigRs232Config() const { return origRs232Config; }
    std::string GetOrigEnetConfig() const { return origEnetConfig; }
    void SetOrigRs232Config(const std::string& text) { origRs232Config = text; }
    void SetOrigEnetConfig(const std::string& text) { origEnetConfig = text; }
    float GetPressure() const;
    float GetTemperature() const;
    void SetOutputRate(float hz);

    void SetIntegrationPage(IntegrationPage* page) { integrationPage = page; }
    // The outputs window, whose deferred sections the restore at disconnect sends.
    void SetOutputsRestore(OutputsRestore* outputs) { outputsRestore = outputs; }
    void StartIntegration();
    void StopIntegration();

    static constexpr std::chrono::milliseconds PopStep{50};
    static constexpr std::chrono::milliseconds SyncWait{3000};
    static constexpr unsigned RestoreWaitMs = 10000;

protected:
    bool event(QEvent* event) override;

private:
    void ApplyConfigSection(const std::string& name, const std::string& configText);
    void SaveOrigConfig(const std::string& name, const std::string& configText, std::string& saved);
    // Keeps a link that is no longer the connection's until its thread has ended.
    void RetireLink();
    void StopLink();
    // The link ended: a silent Ethernet link starts the reconnect countdown,
    // any other end ends the connection.
    void LinkTerminated();
    void ShowLocalError(const std::string& caption, const std::string& message, const std::string& line);
    bool RefuseWhileReconnecting(const std::string& command);

    void PopCommand(InstrumentCommand::Callback then = {});
    void WriteHeadCommand();
    void DropCommands();
    void OnErrorReceived(xnode* node);
    void OnDeviceUpdate(xnode* node);
    void OnDataRecord();
    void DeriveRecord();
    void IntegrateRecord();
    void ArmDurationTimer();
    void SetIntegrationRunning(bool on);

    void DisconnectAcknowledged();
    void RestoreUnconfirmed();

    ProgramRun& run;
    ConnectWindow* connectWindow;
    SessionHost* host;
    std::string schemaPath;
    std::shared_ptr<TimerSource> timers;
    std::unique_ptr<DataExchange> link;
    std::vector<std::unique_ptr<DataExchange>> endedLinks;
    std::unique_ptr<xtree> liveTree;
    std::unique_ptr<xtree> calibrationTree;
    xnode* dataNode = nullptr;
    // Nodes of the live tree that every derived record reads or writes, looked
    // up at their first use and forgotten with the tree.
    struct RecordNodes {
        xnode* co2d = nullptr;
        xnode* h2od = nullptr;
        xnode* pressure = nullptr;
        xnode* temperature = nullptr;
        std::array<xnode*, 5> derived{};
    };
    mutable RecordNodes recordNodes;
    std::unique_ptr<nodelistener> dataInform;
    std::unique_ptr<nodelistener> errorInform;
    std::unique_ptr<nodelistener> deviceUpdateInform;
    std::unique_ptr<DataItems> dataItems;
    CommandQueue commandQueue;
    InstrumentCommand::Callback afterWrite;
    Integrator integrator{1.0f};
    IntegrationPage* integrationPage = nullptr;
    OutputsRestore* outputsRestore = nullptr;
    IntegrationSetup* integrationSetup = nullptr;
    bool integrationRunning = false;
    bool integrationStarted = false;
    float outputRate = 0.0f;
    ModelKind modelKind = ModelUnrecognised;
    ConnectionKind connectionKind = ConnectionNone;
    std::string origRs232Config;
    std::string origEnetConfig;
    bool closing = false;
    bool disconnecting = false;
    bool reconnecting = false;
    bool localErrorShown = false;
    bool shutDown = false;
    std::unique_ptr<SessionTimer> popTimer;
    std::unique_ptr<SessionTimer> disconnectTimer;
    std::unique_ptr<SessionTimer> restoreTimer;
    std::unique_ptr<SessionTimer> integral_timer;
};
