#pragma once

#include "ConnectionKind.h"
#include "ModelKind.h"
#include "TreeListeners.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct FluxReport;
struct StatusAnswer;
class MainNavigation;
class MainServices;
class NodeInform;
class Timezone;
class TfrmLoggingSmall;
class nodelistener;
class textLabelItem;
class xnode;

namespace Ui {
class TfrmStatus;
}

// The panel in the lower part of the main window during a connection: where
// the program is connected and to what, the health of the analyzer, the CH4
// head, the meteorological data logger and the flux computer, PC logging,
// and the connection's first real-time chart. It follows the live tree from
// construction until ReleaseTree or destruction.
class TfrmStatus : public QWidget {
    Q_OBJECT
public:
    TfrmStatus(QWidget* owner, MainServices* main, MainNavigation* navigation);
    ~TfrmStatus() override;

    // The connection's first real-time chart, shown in the panel from now on
    // and closed with it.
    void EmbedChart(QWidget* chart);
    QSize ChartAreaSize() const;

    void SetInstrumentCaption(const std::string& text);
    void SetVersionText(const std::string& text);
    // 1 serial, 2 Ethernet, 0 neither; other values change nothing.
    void ShowConnectionKind(ConnectionKind connectionKind);
    // The file the PC logs to; "" when logging stops.
    void SetPCLoggingFile(const std::string& fileName);
    void SetIntegrationRunning(bool running);
    // Leaves every node of the live tree; called before the tree goes.
    void ReleaseTree();

    void FormShow();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    void timerRefreshTimer();
    void imgDiskClick();
    void imgFlashClick();
    void img4470WarningClick();
    void imgDiagWarningClick();
    void imgMeteoWarningClick();
    void gd23_status_timerTimer();

    // Flux results charts.
    void graphParamChange(QObject* sender);
    void pcChartsChange();
    void Button1Click();
    void timerSpinnerTimer();
    void Chart1Resize();
    void Chart2Resize();
    std::string FormatTimeLabel(double seconds);

    void Bind(const char* path, nodelistener* listener, bool completion);
    std::string ValueOf(const char* path) const;
    void OnUsbInfo(xnode* node);
    void OnDiagVal(xnode* node);
    void OnDiagVal2(xnode* node);
    void OnMeteoDevices(xnode* node);
    void OnFluxDevices(xnode* node);
    void OnFluxDeviceConnected(xnode* node);
    void OnGlendorStatus(xnode* node);
    void OnFluxStatusReply();
    void OnFluxReport(xnode* node);
    void DrawResults(const FluxReport& report);
    void DrawWindRose(const FluxReport& report);
    void OnClockZone(xnode* node);
    void AdvanceRefreshCounter();
    void SetChartTabsVisible(bool visible);
    void ShowSystemStatus(const std::string& text);
    void OnStatusAnswered(quint64 ticket, const StatusAnswer& answer);

    std::unique_ptr<Ui::TfrmStatus> ui;
    MainServices* main;
    MainNavigation* navigation;
    QPointer<QWidget> chartForm;
    TfrmLoggingSmall* loggingPanel = nullptr;
    ModelKind modelKind = ModelUnrecognised;
    // The diagnostic value the panel shows; records repeat it many times a second.
    std::optional<int> shownDiagVal;
    int glendorGeneration = 1;
    QTimer timerRefresh;
    QTimer timerSpinner;
    QTimer gd23_status_timer;
    // The status request whose answer the line waits for; 0 when none.
    quint64 statusTicket = 0;
    // The instrument's zone for chart labels; null when no zone could be
    // read (labels then use the computer's own local time).
    std::unique_ptr<Timezone> timezone;

    std::vector<std::unique_ptr<textLabelItem>> labelItems;
    std::vector<std::unique_ptr<NodeInform>> informs;
    TreeListeners treeListeners;
};
