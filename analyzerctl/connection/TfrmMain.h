#pragma once

#include "CommandQueue.h"
#include "ConnectionKind.h"
#include "FluxComputerState.h"
#include "Integrator.h"
#include "ModelKind.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <list>
#include <memory>
#include <string>

class ConnectWindow;
class DataExchange;
class DataItems;
class IntegrationPage;
class NodeInform;
class QLabel;
class SingleItemView;
class TfrmDataItemView;
class TfrmPCLogging;
class TfrmRTChart;
class xnode;
class xtree;
struct IntegrationSetup;

namespace Ui {
class TfrmMain;
}

// The main window: owns the live connection (link, trees, catalogue and the
// per-connection windows), routes every command and received line, and shows
// the seven value panels. One instance lives for the whole program run.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int ViewCount = 7;

    explicit TfrmMain(ConnectWindow* connectWindow, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Life cycle. The link has not been started; the main window owns it from
    // here on (null runs disconnected on a local tree).
    void BeginConnection(ConnectionKind connectionKind, std::unique_ptr<DataExchange> newLink,
                         ModelKind modelKind, float outputRateHz, const std::string& configText,
                         bool rsVariant);
    // The parenthesised section that starts just before the first occurrence
    // of name, through its own closing parenthesis; "" when none is complete.
    static std::string ExtractSection(const std::string& name, const std::string& text);
    static bool IsVersionCompatible(const std::string& version, ModelKind modelKind);
    void LinkTerminated();
    bool Reconnect(std::unique_ptr<DataExchange> newLink);
    void AbandonConnection();
    void EndConnection();
    void tbDisconnectClick();

    // Commands and received lines.
    void SendAndWait(const std::string& command, const std::string& expectedReply,
                     InstrumentCommand::Callback onReply, unsigned timeoutMs);
    void SendCommand(const std::string& command, bool raw);
    // Applies one line as "(KV4410" + text + ")" with force; text holds the
    // wrapped form afterwards. Throws xmlError.
    void ApplyReply(std::string& text, bool syncLogRate);
    void ApplyText(const char* text);
    void SetKeepWaiting(bool keep);

    // Services for the other windows.
    xtree* GetTree() const { return liveTree.get(); }
    ModelKind GetModelKind() const { return modelKind; }
    ConnectionKind GetConnectionKind() const { return connectionKind; }
    std::string GetOrigRs232Config() const { return origRs232Config; }
    std::string GetOrigEnetConfig() const { return origEnetConfig; }
    void SetOrigRs232Config(const std::string& text) { origRs232Config = text; }
    void SetOrigEnetConfig(const std::string& text) { origEnetConfig = text; }
    float GetPressure() const;
    float GetTemperature() const;
    void SetOutputRate(float hz);
    static bool HasMultipleDecimalPoints(const std::string& text);
    // The settings window's Integration page, once that window exists.
    void SetIntegrationPage(IntegrationPage* page) { integrationPage = page; }
    void StartIntegration();
    void StopIntegration();
    // Pauses or resumes every chart of the connection.
    void ToggleChartsPaused();
    // The About window made at program start, shown by "About...".
    void SetAboutWindow(QWidget* about) { aboutForm = about; }
    // The connection's charts: the first one, then those opened by Charting.
    const std::list<QPointer<TfrmRTChart>>& GetChartList() const { return chartList; }

    // Value panels.
    SingleItemView* GetView(int index) const { return views[index].get(); }
    TfrmDataItemView* GetDataItemView() const;
    std::string ViewIniPath() const;
    void LoadViews();
    void SaveViews();

    FluxComputerState fluxState;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void SetCaptions(bool rsVariant);
    void ApplyConfigSection(const std::string& name, const std::string& configText);
    void SaveOrigConfig(const std::string& name, const std::string& configText, std::string& saved);
    void CreateConnectionWindows();
    void InstallLink(DataExchange* newLink);
    void ReleaseLink();
    void ShowLocalError(const std::string& caption, const std::string& message, const std::string& line);
    void ShowBoxLater(const std::string& text, const std::string& caption);
    bool RefuseWhileReconnecting();

    void OnLineReceived();
    // Finishes the head; then runs after the next command was written.
    void PopCommand(InstrumentCommand::Callback then = {});
    void WriteHeadCommand();
    // Empties the queue without running any callback.
    void DropCommands();
    void OnErrorReceived(xnode* node);
    void OnDeviceUpdate(xnode* node);
    void OnDataRecord();
    void DeriveRecord();
    void IntegrateRecord();
    void ArmDurationTimer();
    void SetIntegrationRunning(bool on);
    void integral_timerTimer();

    void DisconnectAcknowledged();
    void disconnectTimerTimer();
    void restoreTimerTimer();
    void FormClose();
    void FormShow();
    void FormHide();
    void tbDownloadClick();
    void HelpClick();
    void PCLogging1Click();
    void tbChartingClick();
    void ChartClosed(TfrmRTChart* chart);
    void CloseCharts();
    void AboutClick();
    void ShowPickerFor(QLabel* valueLabel);

    std::unique_ptr<Ui::TfrmMain> ui;
    ConnectWindow* connectWindow;
    QPointer<DataExchange> link;
    std::unique_ptr<xtree> liveTree;
    std::unique_ptr<xtree> calibrationTree;
    xnode* dataNode = nullptr;
    std::unique_ptr<NodeInform> dataInform;
    std::unique_ptr<NodeInform> errorInform;
    std::unique_ptr<NodeInform> deviceUpdateInform;
    std::unique_ptr<DataItems> dataItems;
    QPointer<TfrmDataItemView> dataItemViewForm;
    QPointer<TfrmPCLogging> pcLoggingForm;
    std::list<QPointer<TfrmRTChart>> chartList;
    QPointer<QWidget> aboutForm;
    std::array<std::unique_ptr<SingleItemView>, ViewCount> views;
    CommandQueue commandQueue;
    InstrumentCommand::Callback afterWrite;
    Integrator integrator{1.0f};
    IntegrationPage* integrationPage = nullptr;
    IntegrationSetup* integrationSetup = nullptr;
    bool integrationRunning = false;
    bool integrationStarted = false;
    float outputRate = 0.0f;
    ModelKind modelKind = ModelUnrecognised;
    ConnectionKind connectionKind = ConnectionNone;
    std::string origRs232Config;
    std::string origEnetConfig;
    bool closing = false;
    bool reconnecting = false;
    bool localErrorShown = false;
    QTimer popTimer;
    QTimer disconnectTimer;
    QTimer restoreTimer;
    QTimer integral_timer;
};
