#pragma once

#include "MessageService.h"
#include "PcLogSession.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class DataItems;
class PcLoggingHost;
class xtree;

namespace Ui {
class TfrmPCLogging;
}

// The "PC Logging" window: the items to log, the file, update rate, comment
// and file duration, and start and stop. One per connection; closing it only
// hides it, so logging goes on.
class TfrmPCLogging : public QWidget {
    Q_OBJECT
public:
    TfrmPCLogging(QWidget* owner, std::unique_ptr<PcLoggingHost> host, DataItems* catalogue);
    ~TfrmPCLogging() override;

    // One received data line has been applied to the live tree.
    void LogRecord();
    // Selects the instrument's output rate in the rate list.
    void SyncRateFromInstrument();
    // The connection ends: a running log stops as Stop stops it, before the
    // window goes. A failure is shown once the caller has finished, or at
    // once when the program ends with the connection, too soon for later.
    void EndConnection(bool programEnding);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnBrowseClick();
    void btnSelectAllClick();
    void btnSelectNoneClick();
    void cbFreqChange();
    void btnStartClick();
    void btnStopClick();
    void Button1Click();
    void FormShow();
    void CheckAll(bool checked);
    void SetIdle(bool idle);
    void ShowFailure(const std::string& text, const std::string& caption, MsgIcon icon);

    std::unique_ptr<Ui::TfrmPCLogging> ui;
    std::unique_ptr<PcLoggingHost> host;
    bool rateChanged = false;
    // Where failures are kept instead of shown, while set.
    std::vector<MessageBoxRequest>* held = nullptr;
    ModelKind modelKind;
    xtree* tree;
    PcLogSession session;
};
