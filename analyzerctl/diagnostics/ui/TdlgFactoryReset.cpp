/*
 * Runs the factory-reset confirmation. Showing starts a 15-second hold with blinking warnings,
 * after which Proceed is enabled. Proceed raises the request in the flux state and hides the
 * dialog, while Cancel re-enables the diagnostics window. The diagnostics window calls Restore
 * once an answer reports the request sent, which returns the dialog to its first look.
 */
#include "TdlgFactoryReset.h"
#include "ui_TdlgFactoryReset.h"

#include "FluxComputerState.h"

TdlgFactoryReset::TdlgFactoryReset(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TdlgFactoryReset>()), tmr_enable_proceed_timer(this), tmr_blink_warning_timer(this)
{
    ui->setupUi(this);
    tmr_enable_proceed_timer.setObjectName("tmr_enable_proceed_timer");
    tmr_enable_proceed_timer.setInterval(15000);
    tmr_blink_warning_timer.setObjectName("tmr_blink_warning_timer");
    tmr_blink_warning_timer.setInterval(1000);
    connect(&tmr_enable_proceed_timer, &QTimer::timeout, this, &TdlgFactoryReset::tmr_enable_proceed_timerTimer);
    connect(&tmr_blink_warning_timer, &QTimer::timeout, this, &TdlgFactoryReset::tmr_blink_warning_timerTimer);
    connect(ui->btn_proceed, &QPushButton::clicked, this, &TdlgFactoryReset::btn_proceedClick);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &TdlgFactoryReset::CancelBtnClick);
}

TdlgFactoryReset::~TdlgFactoryReset() = default;

void TdlgFactoryReset::ShowFor(QWidget* diagnosticsWindow, FluxComputerState* fluxState)
{
    diagnostics = diagnosticsWindow;
    state = fluxState;
    if (diagnostics)
        diagnostics->setEnabled(false);
    show();
}

void TdlgFactoryReset::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TdlgFactoryReset::ShowWarning(bool shown)
{
    ui->lbl_warning->setVisible(shown);
    ui->lbl_warning2->setVisible(shown);
}

void TdlgFactoryReset::FormShow()
{
    ui->lbl_proceed1->hide();
    ui->lbl_proceed2->hide();
    ShowWarning(true);
    // Shown now. The first tick at 1 s shows the labels again, and the second at 2 s hides them,
    // so the first visible blink comes after two seconds.
    blink = true;
    ui->btn_proceed->setEnabled(false);
    tmr_enable_proceed_timer.start();
    tmr_blink_warning_timer.start();
}

void TdlgFactoryReset::tmr_blink_warning_timerTimer()
{
    ShowWarning(blink);
    blink = !blink;
}

void TdlgFactoryReset::tmr_enable_proceed_timerTimer()
{
    tmr_enable_proceed_timer.stop();
    tmr_blink_warning_timer.stop();
    // The blink may have stopped on hidden labels, so they are shown for good here.
    ShowWarning(true);
    ui->btn_proceed->setEnabled(true);
}

void TdlgFactoryReset::btn_proceedClick()
{
    if (state)
        state->Request(FluxRequest::FactoryReset);
    ShowWarning(false);
    ui->lbl_proceed1->show();
    ui->lbl_proceed2->show();
    // The dialog is disabled as well as hidden, so nothing acts on it until Restore enables it
    // again.
    setEnabled(false);
    hide();
}

void TdlgFactoryReset::CancelBtnClick()
{
    ui->btn_proceed->setEnabled(false);
    if (diagnostics)
        diagnostics->setEnabled(true);
    // This calls QDialog::reject, not the override, which would call straight back into this
    // method.
    QDialog::reject();
}

void TdlgFactoryReset::reject()
{
    CancelBtnClick();
}

void TdlgFactoryReset::Restore()
{
    tmr_enable_proceed_timer.stop();
    tmr_blink_warning_timer.stop();
    ui->lbl_proceed1->hide();
    ui->lbl_proceed2->hide();
    ShowWarning(true);
    ui->btn_proceed->setEnabled(false);
    setEnabled(true);
    hide();
}
