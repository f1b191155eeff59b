#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <memory>

class FluxComputerState;

namespace Ui {
class TdlgFactoryReset;
}

// "Factory Reset": what a factory reset of the flux computer clears, with
// Proceed enabled only 15 s after showing. Proceed only raises the pending
// request; the next status exchange sends it. One instance lives for the
// whole program run.
class TdlgFactoryReset : public QDialog {
    Q_OBJECT
public:
    explicit TdlgFactoryReset(QWidget* owner);
    ~TdlgFactoryReset() override;

    // Shows the dialog for a diagnostics window, which stays disabled until
    // Cancel or until the request has gone out; Proceed raises the request in
    // state.
    void ShowFor(QWidget* diagnostics, FluxComputerState* state);
    // Back to the first look, timers stopped, hidden.
    void Restore();

    // Escape and the window manager's close act as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void tmr_blink_warning_timerTimer();
    void tmr_enable_proceed_timerTimer();
    void btn_proceedClick();
    void CancelBtnClick();
    void ShowWarning(bool shown);

    std::unique_ptr<Ui::TdlgFactoryReset> ui;
    QTimer tmr_enable_proceed_timer;
    QTimer tmr_blink_warning_timer;
    QPointer<QWidget> diagnostics;
    FluxComputerState* state = nullptr;
    bool blink = true;
};
