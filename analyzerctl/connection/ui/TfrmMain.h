#pragma once

#include "AnalyzerSession.h"
#include "ConnectHost.h"
#include "ConnectionWindows.h"
#include "FluxComputerState.h"
#include "MainServices.h"
#include "ProgramRun.h"
#include "SessionHost.h"
#include "StatusServerClient.h"
#include "ValuePanels.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>

class ConnectWindow;
class DataExchange;
class IntegrationPage;
class LiveRefresh;
class xtree;

namespace Ui {
class TfrmMain;
}

// The main window: shows the live connection that its session owns, with the
// seven value panels, the toolbar and the per-connection windows, and offers
// the session's services to the other windows (moving between them is the
// connection windows' navigation). One instance lives for the whole program
// run.
class TfrmMain : public QMainWindow, public MainServices, public ConnectHost, private SessionHost {
    Q_OBJECT
public:
    static constexpr int ViewCount = ValuePanels::Count;

    explicit TfrmMain(ConnectWindow* connectWindow, QWidget* parent = nullptr,
                      std::shared_ptr<TimerSource> timers = std::make_shared<QtTimerSource>());
    ~TfrmMain() override;

    // Life cycle (ConnectHost). The link has not been started; the main window
    // owns it from here on (null runs disconnected on a local tree).
    bool BeginConnection(ConnectionKind connectionKind, std::unique_ptr<DataExchange> newLink,
                         ModelKind modelKind, float outputRateHz, const std::string& configText,
                         bool rsVariant) override;
    bool Reconnect(std::unique_ptr<DataExchange> newLink) override;
    void AbandonConnection() override { EndConnection(); }
    QObject* LineReceiver() override { return this; }

    // Commands and received lines.
    void SendAndWait(const std::string& command, const std::string& expectedReply,
                     InstrumentCommand::Callback onReply, unsigned timeoutMs) override;
    void SendCommand(const std::string& command, bool raw) override { session.SendCommand(command, raw); }
    // Applies one line as "(KV4410" + text + ")" with force; text holds the
    // wrapped form afterwards. Throws xmlError.
    void ApplyReply(std::string& text, bool syncLogRate) override { session.ApplyReply(text, syncLogRate); }
    void ApplyText(const char* text) override { session.ApplyText(text); }
    void SetKeepWaiting(bool keep) override { session.SetKeepWaiting(keep); }

    // Services for the other windows.
    xtree* GetTree() const override { return session.GetTree(); }
    xtree* GetCalibrationTree() const { return session.GetCalibrationTree(); }
    DataItems* GetDataItems() const { return session.GetDataItems(); }
    FluxComputerState& GetFluxState() override { return fluxState; }
    StatusServerClient& GetStatusClient() override { return statusClient; }
    void RequestDisconnect() override { tbDisconnectClick(); }
    ModelKind GetModelKind() const override { return session.GetModelKind(); }
    ConnectionKind GetConnectionKind() const override { return session.GetConnectionKind(); }
    std::string GetOrigRs232Config() const override { return session.GetOrigRs232Config(); }
    std::string GetOrigEnetConfig() const override { return session.GetOrigEnetConfig(); }
    void SetOrigRs232Config(const std::string& text) override { session.SetOrigRs232Config(text); }
    void SetOrigEnetConfig(const std::string& text) override { session.SetOrigEnetConfig(text); }
    float GetPressure() const override { return session.GetPressure(); }
    float GetTemperature() const override { return session.GetTemperature(); }
    void SetOutputRate(float hz);
    // The settings window's Integration page, once that window exists.
    void SetIntegrationPage(IntegrationPage* page) override { session.SetIntegrationPage(page); }
    void StartIntegration() override { session.StartIntegration(); }
    void StopIntegration() override { session.StopIntegration(); }
    // Pauses or resumes every chart of the connection.
    void ToggleChartsPaused() { windows.ToggleChartsPaused(); }
    // The About window made at program start, shown by "About...".
    void SetAboutWindow(QWidget* about) { aboutForm = about; }
    // The factory-reset dialog made at program start, which the diagnostics
    // window shows.
    void SetFactoryResetDialog(TdlgFactoryReset* dialog) { windows.SetFactoryResetDialog(dialog); }
    ConfigFiles* GetConfigFiles() const override { return windows.GetConfigFiles(); }
    std::unique_ptr<SessionTimer> MakeTimer(std::function<void()> onTimeout) override
    {
        return session.MakeTimer(std::move(onTimeout));
    }

    TfrmStatus* GetStatusForm() const { return windows.GetStatusForm(); }

    // Shows the live values of the value panels and the charts.
    std::shared_ptr<LiveRefresh> GetLiveRefresh() const { return liveRefresh; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // SessionHost
    void ShowBox(const std::string& text, const std::string& caption, bool error) override;
    void ShowBoxLater(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void LineApplied(const std::string& text, bool syncLogRate) override;
    void IntegrationRunningChanged(bool running) override;
    void RestoreAcknowledged() override;
    void ConnectionEnding() override;

    void EndConnection() { session.EndConnection(); }
    void BuildMenus();
    void SetCaptions(bool rsVariant);
    void ShowStatusVersion();

    void FormClose();
    void FormShow();
    void FormHide();
    void tbDisconnectClick();
    void tbDownloadClick();
    void HelpClick();
    void AboutClick();
    void DigitalHeadClosed(bool headChosen);

    std::unique_ptr<Ui::TfrmMain> ui;
    // The size of the design, which each connection starts from.
    QSize designSize;
    ConnectWindow* connectWindow;
    // Outlives the session, whose end resets it.
    FluxComputerState fluxState;
    // Outlives the windows that ask it.
    StatusServerClient statusClient{fluxState};
    QPointer<QWidget> aboutForm;
    ConnectionWindows windows;
    // Outlives the value panels; the charts hold it too.
    std::shared_ptr<LiveRefresh> liveRefresh;
    std::unique_ptr<ValuePanels> panels;
    // The program's one run: the window lives as long.
    ProgramRun run;
    // Last member; the destructor ends its connection while the window is whole.
    AnalyzerSession session;
};
