#pragma once

#include "AnalyzerSession.h"
#include "ConnectHost.h"
#include "FluxComputerState.h"
#include "MainServices.h"
#include "SessionHost.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <list>
#include <memory>
#include <string>

class ConnectWindow;
class DataExchange;
class IntegrationPage;
class LiveRefresh;
class QLabel;
class SingleItemView;
class TfrmCalibration;
class TfrmConfigFiles;
class TdlgFactoryReset;
class TfrmDiagnostics;
class TfrmDataItemView;
class TfrmDigitalHead;
class TfrmGlendor;
class TfrmInputs;
class TfrmLogging;
class TfrmMetadata;
class TfrmOutputs;
class TfrmPCLogging;
class TfrmRTChart;
class TfrmSettings;
class TfrmStatus;
class xtree;

namespace Ui {
class TfrmMain;
}

// The main window: shows the live connection that its session owns, with the
// seven value panels, the toolbar and the per-connection windows, and offers
// the session's services to the other windows. One instance lives for the
// whole program run.
class TfrmMain : public QMainWindow, public MainServices, public ConnectHost, private SessionHost {
    Q_OBJECT
public:
    static constexpr int ViewCount = 7;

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
    // The parenthesised section that name opens, through its own closing
    // parenthesis; "" when none is complete.
    static std::string ExtractSection(const std::string& name, const std::string& text);
    static bool IsVersionCompatible(const std::string& version, ModelKind modelKind);
    void LinkTerminated() { session.LinkTerminated(); }
    void EndConnection() { session.EndConnection(); }
    void tbDisconnectClick();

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
    xtree* GetCalibrationTree() const override { return session.GetCalibrationTree(); }
    DataItems* GetDataItems() const override { return session.GetDataItems(); }
    FluxComputerState& GetFluxState() override { return fluxState; }
    ModelKind GetModelKind() const override { return session.GetModelKind(); }
    ConnectionKind GetConnectionKind() const override { return session.GetConnectionKind(); }
    std::string GetOrigRs232Config() const override { return session.GetOrigRs232Config(); }
    std::string GetOrigEnetConfig() const override { return session.GetOrigEnetConfig(); }
    void SetOrigRs232Config(const std::string& text) override { session.SetOrigRs232Config(text); }
    void SetOrigEnetConfig(const std::string& text) override { session.SetOrigEnetConfig(text); }
    float GetPressure() const override { return session.GetPressure(); }
    float GetTemperature() const override { return session.GetTemperature(); }
    void SetOutputRate(float hz) override;
    static bool HasMultipleDecimalPoints(const std::string& text);
    // The settings window's Integration page, once that window exists.
    void SetIntegrationPage(IntegrationPage* page) override { session.SetIntegrationPage(page); }
    void StartIntegration() override { session.StartIntegration(); }
    void StopIntegration() override { session.StopIntegration(); }
    // Pauses or resumes every chart of the connection.
    void ToggleChartsPaused();
    // The About window made at program start, shown by "About...".
    void SetAboutWindow(QWidget* about) { aboutForm = about; }
    // The factory-reset dialog made at program start, which the diagnostics
    // window shows.
    void SetFactoryResetDialog(TdlgFactoryReset* dialog);
    void OpenDiagnostics() override { tbDiagnosticsClick(); }
    TfrmDiagnostics* GetDiagnosticsForm() const;
    // The connection's charts: the first one, then those opened by Charting.
    const std::list<QPointer<TfrmRTChart>>& GetChartList() const { return chartList; }
    ConfigFiles* GetConfigFiles() const override;

    // Site setup: shown on its CH4 page (again, when it is open).
    void ShowSiteSetup() override;
    std::unique_ptr<SessionTimer> MakeTimer(std::function<void()> onTimeout) override
    {
        return session.MakeTimer(std::move(onTimeout));
    }
    bool IsSiteSetupOpen() const { return siteSetupOpen; }
    void SiteSetupClosed() override { siteSetupOpen = false; }
    void OpenSettings(unsigned page) override;
    void OpenInputs() override { InputsClick(); }
    void ShowLoggingForm() override;
    TfrmMetadata* GetSiteSetupForm() const;
    TfrmLogging* GetLoggingForm() const;

    // Value panels.
    SingleItemView* GetView(int index) const { return views[index].get(); }
    // Shows the live values of the value panels and the charts.
    std::shared_ptr<LiveRefresh> GetLiveRefresh() const { return liveRefresh; }
    TfrmDataItemView* GetDataItemView() const;
    TfrmSettings* GetSettingsForm() const;
    TfrmStatus* GetStatusForm() const;
    TfrmOutputs* GetOutputsForm() const;
    std::string ViewIniPath() const;
    void LoadViews();
    void SaveViews();

    // The inputs window, which the site-setup window opens too.
    TfrmInputs* GetInputsForm() const;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // SessionHost
    void ShowBox(const std::string& text, const std::string& caption, bool error) override;
    void ShowBoxLater(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void LineApplied(const std::string& text, bool syncLogRate) override;
    void IntegrationRunningChanged(bool running) override;
    void RestoreAcknowledged() override;
    void ConnectionEnding() override;

    void BuildMenus();
    void SetCaptions(bool rsVariant);
    void CreateConnectionWindows();
    void ShowStatusVersion();

    void FormClose();
    void FormShow();
    void FormHide();
    void tbDownloadClick();
    void tbDiagnosticsClick();
    void HelpClick();
    void PCLogging1Click();
    void tbChartingClick();
    void ChartClosed(TfrmRTChart* chart);
    void CloseCharts();
    void AboutClick();
    void tbFluxClick();
    void tbSettingsClick();
    void tb4470Click();
    void tbVeldraClick();
    void FlowModule1Click();
    void IntakeTube1Click();
    void InputsClick();
    void PickHead1Click();
    void DigitalHeadClosed();
    void Calibration1Click();
    void OpenConfiguration1Click();
    void SaveConfiguration1Click();
    void Outputs1Click();
    void ShowPickerFor(QLabel* valueLabel);
    void tbSiteClick();

    std::unique_ptr<Ui::TfrmMain> ui;
    ConnectWindow* connectWindow;
    // Outlives the session, whose end resets it.
    FluxComputerState fluxState;
    QPointer<TfrmDataItemView> dataItemViewForm;
    QPointer<TfrmPCLogging> pcLoggingForm;
    std::list<QPointer<TfrmRTChart>> chartList;
    QPointer<QWidget> aboutForm;
    QPointer<TfrmSettings> settingsForm;
    QPointer<TfrmInputs> inputsForm;
    QPointer<TfrmDigitalHead> digitalHeadForm;
    QPointer<TfrmCalibration> calibrationForm;
    QPointer<TfrmConfigFiles> configFilesForm;
    QPointer<TfrmOutputs> outputsForm;
    QPointer<TfrmStatus> statusForm;
    QPointer<TfrmDiagnostics> diagnosticsForm;
    QPointer<TdlgFactoryReset> factoryResetDialog;
    QPointer<TfrmGlendor> glendorForm;
    QPointer<TfrmLogging> loggingForm;
    QPointer<TfrmMetadata> siteSetupForm;
    // Outlives the value panels; the charts hold it too.
    std::shared_ptr<LiveRefresh> liveRefresh;
    std::array<std::unique_ptr<SingleItemView>, ViewCount> views;
    // Last member; the destructor ends its connection while the window is whole.
    AnalyzerSession session;

    bool siteSetupOpen = false;
};
