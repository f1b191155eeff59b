#pragma once

#include <QTimer>
#include <QWidget>

#include "DownloadControls.h"
#include "FileListPanel.h"
#include "DriveInfo.h"
#include "InteractiveSession.h"
#include "OperationRunner.h"
#include "OperationStep.h"
#include "SavedPanels.h"
#include "SchedulePanel.h"
#include "SessionWorker.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;

namespace siphon {

class PasswordStore;
class TfrmInstruments;

// The download window: the instrument's address, its USB drive information,
// the destination folder, the daily schedule and the folder types to copy.
// It lives for the whole run, shown or hidden in the tray. Its controls are
// its own; they carry their names as object names.
class TfrmMain : public QWidget,
                 private OperationRunner::View,
                 private FileListPanel::Window,
                 private SchedulePanel::Window {
public:
    // arguments: the command line after the program name; session: the
    // instrument's, an SSH session unless one is given.
    // clock: the daily schedule's.
    TfrmMain(PasswordStore& passwords, std::vector<std::string> arguments, QWidget* parent = nullptr,
             std::unique_ptr<RemoteSession> session = nullptr, Schedule::Clock clock = Schedule::Clock::System());
    ~TfrmMain() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetStatusText(int panel, const std::string& text) override;
    std::string KnownHostsFile() const { return SavedPanels::Dir() + "known_hosts"; }

    // Event handlers.
    void FormShow();
    void btnVerifyClick();
    void btnStartClick();
    void btnStopClick();
    void btn_launch_winscpClick();
    void btnDeleteNewClick();
    void btlDeleteArchiveClick();
    void start_time_change();
    // A click on one of the folder-type boxes.
    void DirectoryClick(QCheckBox* box);
    void btnListRefreshClick();
    void lmdTrayDblClick();
    void btnCloseClick();
    void ConnectionChange();
    // True for a key that txtPort drops: printable and not a digit.
    static bool txtPortKeyPress(const QKeyEvent& key);
    void btnBrowseClick();
    void btnBrowseInstClick();
    void chkActivateScheduleClick();
    void InstrumentsClosed();
    void pcFilesChange();
    void btnListSelAllClick(QObject* button);
    void btnListSelNoneClick(QObject* button);
    void btnListSelectBetweenClick(QObject* button);
    void timerTimer();

    void ConnectHandlers();
    // Every operation: the caller sets pendingOperation, then ConnectAndRun.
    // The calls on the instrument run on the session's worker; their ends
    // come back as queued calls.
    void ConnectAndRun();
    // Each answer of the keyring: its state in the status bar and the
    // schedule's password warning.
    void KeyringAnswered();

    // Takes the address field as hostText; false, after a box, unless it is a
    // numeric IPv4 address (with a ".") or IPv6 address.
    bool TakeHost();
    void BeginBusy(bool retrieving) override;
    void ResetUi(bool usbError) override;
    // The login of the instrument fields ("22" put back into an empty port).
    RemoteSession::Login LoginOfFields();
    // The operation runner's view: the window's part of each end.
    bool AskToTrust(const std::string& fingerprint) override;
    void SessionUp(Operation operation) override;
    StepRequest PrepareStep(Operation operation) override;
    void StepDone(const StepRequest& request, const StepResult& result, const std::string& error) override;
    // A failed connection ends as the operation wants: the scheduled one
    // re-arms, the others reset the window and say why.
    void ConnectFailed(Operation operation, RemoteSession::ConnectResult result) override;
    // The operation's step after a component error: disconnect, show, reset.
    void AbandonOperation(const std::string& message);
    void ShowDriveInfo(const DriveInfo& drive);
    // A failure in a box, or in the unattended synchronisation on the status line and in the log.
    void ReportFailure(const std::string& text);
    // Asks, then runs a delete operation.
    void StartDelete(const std::string& question, const std::string& status, Operation operation);
    // The end of a synchronisation or a per-file transfer: the session
    // closes, then a failure says what happened after "Error in last transfer, ".
    void FinishTransfer(bool success, const std::string& failure = {});
    // The file-list panel's window.
    bool ListingAvailable() const override;
    void ListRefresh() override;
    void TransferEnded(bool success, const std::string& failure) override;
    void AbandonTransfer() override;
    void ShowTransferStatus(const std::string& text) override;
    bool StopRequested() const override;
    // The schedule panel's window.
    void CheckFailed(RemoteSession::ConnectResult result) override;
    void AbortConnect() override;
    void ConnectionVerified() override;
    void Synchronise() override;
    void StartTransfer() override;
    SyncRuns::Target SyncTarget() const override;

    DownloadControls ui;
    QTimer timer{this};

    // Members shared by the operations.
    Operation pendingOperation = Operation::None;
    bool stopRequested = false;
    TfrmInstruments* instrumentDialog = nullptr;
    bool connectionVerified = false;
    std::string hostText;
    // Start Timer runs at program start, not pressed.
    bool automaticStart = false;

    OperationRunner runner;
    // The runner's step, run when timer fires.
    std::function<void()> pendingStep;
    FileListPanel lists;
    SavedPanels saved;
    SchedulePanel scheduler;
    std::vector<std::string> arguments;
    QString browseStartFolder;
    // A terminal that has not ended with an error within 2 s has started.
    InteractiveSession interactive{2000};
    // Declared last, so it goes first: its end stops the job under way, whose
    // callbacks reach the parts above (a transfer's progress reaches lists),
    // before any of them goes. Until then they only keep a reference to it.
    SessionWorker worker;
};

} // namespace siphon
