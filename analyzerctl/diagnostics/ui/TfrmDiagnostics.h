#pragma once

#include "ModelKind.h"
#include "WaveLog.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class LabelItem;
class MainServices;
class NodeInform;
class QLabel;
class QwtPlotCurve;
class QwtPlotZoomer;
class ShownRefresh;
class TdlgFactoryReset;
class xnode;
enum class FluxRequest;
struct StatusAnswer;
struct StatusItem;

namespace Ui {
class TfrmDiagnostics;
}

// "Diagnostics": the instrument's software versions, the health flags of its
// head, the test-point voltages and the live waveform with its log, and the
// flux computer's status page and maintenance commands, polled on the main
// window's shared status-server socket while the window is open. One per
// connection; closing it only hides it.
class TfrmDiagnostics : public QWidget {
    Q_OBJECT
public:
    TfrmDiagnostics(QWidget* owner, MainServices* main, TdlgFactoryReset* factoryReset);
    ~TfrmDiagnostics() override;

    // Shows the window and prepares it for the current connection.
    void Open();
    // The connection ends: closes the wave log and stops the timers without
    // asking or sending anything, and hides the window.
    void EndConnection();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void btnCloseClick();
    // False when the user keeps the window open.
    bool FormClose();
    void FormShow();
    void TestDataTimerTimer();
    void btnLogClick();
    void btnStopClick();
    void chartWaveDblClick();
    void gd23_status_timerTimer();
    void lblSonicDataAlignedValueClick();
    void lblLastRunProcessedSuccessfullyValueClick();
    void btn_reboot_glendorClick();
    void btn_erase_glendorClick();
    void btn_format_glendor_usbClick();
    void btn_factory_reset_glendorClick();

    void OnDiagValue(xnode* node);
    void OnDiagBits(xnode* node);
    void OnWaveData(xnode* node);
    void OnFluxDeviceConnected(xnode* node);

    void BuildChart();
    void Bind();
    void ShowTab(QWidget* page, bool shown);
    void KeepFluxPageWidth();
    void IdentifyFluxComputer();
    // Raises a pending request after the user confirms it, then closes.
    void ConfirmRequest(const char* text, FluxRequest request);

    void OnStatusAnswered(quint64 ticket, const StatusAnswer& answer);
    // One-shot requests went out: the window's part is done.
    void RequestsSent(const std::vector<std::string>& sent);
    void ShowUnreachable();
    void ShowStatusItem(const StatusItem& item, bool& sawDelta);
    void ShowClockDelta(const std::string& value);
    void ShowRows(const std::vector<QLabel*>& labels, bool shown);
    void ShowHeadFlags();

    std::unique_ptr<Ui::TfrmDiagnostics> ui;
    MainServices* main;
    QPointer<TdlgFactoryReset> factoryReset;
    ModelKind modelKind;
    QTimer TestDataTimer;
    QTimer gd23_status_timer;
    QwtPlotCurve* Series1 = nullptr;
    QwtPlotZoomer* zoomer = nullptr;

    std::vector<std::unique_ptr<LabelItem>> labelItems;
    std::vector<std::unique_ptr<NodeInform>> informs;
    std::vector<QLabel*> headLabels;
    std::vector<QLabel*> dsLabels;
    int diagValue = 0;
    std::unique_ptr<ShownRefresh> headFlagsShown;
    WaveLog waveLog;
    bool connectionEnded = false;
    std::string alignerLogText;
    std::string runLogText;
    // The status request whose answer the page waits for; 0 when none.
    quint64 statusTicket = 0;
};
