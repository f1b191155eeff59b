/*
 * Implements the main download window. It wires the controls, owns the session worker, the
 * operation runner, the file lists, the saved panels and the schedule panel, and serves as the
 * schedule's Window and the runner's partner. Each operation sets pendingOperation and calls
 * ConnectAndRun; the runner answers through SessionUp, ConnectFailed, PrepareStep and StepDone,
 * and hands follow-up steps to pendingStep, which the 500 ms timer runs. A scheduled
 * synchronisation goes from the schedule's tick to Synchronise, then to RunScripts from StepDone,
 * StartTransfer, TransferEnded and FinishTransfer, and ends with SessionClosed re-arming.
 */
#include "TfrmMain.h"

#include "ControlEvents.h"
#include "ElidedLabel.h"
#include "MessageService.h"
#include "OutsideSftpProgram.h"
#include "PanelControls.h"
#include "PasswordStore.h"
#include "SettingsFolder.h"
#include "InteractiveSession.h"
#include "SshSession.h"
#include "TfrmInstruments.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>

namespace siphon {

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

TfrmMain::TfrmMain(PasswordStore& passwords, std::vector<std::string> arguments, QWidget* parent,
                   std::unique_ptr<RemoteSession> session, Schedule::Clock clock)
    : QWidget(parent), ui(*this),
      runner(worker, *this,
             [this](std::function<void()> step) {
                 // The runner's next step runs from the event loop 500 ms later, not inside the
                 // runner's own call. A step stored before the timer fires replaces the one
                 // waiting.
                 pendingStep = std::move(step);
                 timer.start();
             }),
      lists(ui, worker, *this),
      saved(ui, passwords, *this, [this] { KeyringAnswered(); }),
      scheduler(ui, *this, *this, runner, worker, saved, std::move(clock)),
      arguments(std::move(arguments)),
      worker(session ? std::move(session) : std::make_unique<SshSession>())
{
    setObjectName("frmMain");
    ConnectHandlers();
    timer.setObjectName("timer");
    timer.setInterval(500);
    connect(&timer, &QTimer::timeout, this, &TfrmMain::timerTimer);
    browseStartFolder = Q(GetDocumentsDir());
    ui.txtDestination->setText(browseStartFolder);

    instrumentDialog = new TfrmInstruments(this);
    instrumentDialog->SetCloseHook([this] { InstrumentsClosed(); });

    ui.ShowStart();

    // Without the outside SFTP program, instrument browsing and the connection panel are disabled
    // and a message explains why.
    if (OutsideSftpProgramPresent()) {
        SetStatusText(0, "");
        SetStatusText(1, "");
    } else {
        MessageService::Show("This program requires WinSCP to be installed in its default location in order to be "
                             "operational.  Please install WinSCP in order to continue.",
                             "Error", MsgButtons::Ok, MsgIcon::Error);
        ui.btnBrowseInst->setEnabled(false);
        SetStatusText(0, "Unable to Locate WinSCP");
        EnablePanel(false, ui.gbIP, false, PanelRules::Siphon);
    }
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::ConnectHandlers()
{
    using ListButton = DownloadControls::ListButton;
    connect(ui.btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
    // The event filter on the port field drops non-digit keys.
    ui.txtPort->installEventFilter(this);
    for (QLineEdit* edit : {ui.txtIP, ui.txtPort, ui.txtPassword})
        ControlEvents::SetOnChange(edit, [this](QObject*) { ConnectionChange(); });
    connect(ui.btnBrowseInst, &QPushButton::clicked, this, &TfrmMain::btnBrowseInstClick);
    for (QPushButton* verify : {ui.btnRetrieveDriveInfo, ui.btnVerify})
        connect(verify, &QPushButton::clicked, this, &TfrmMain::btnVerifyClick);
    connect(ui.btnDeleteNew, &QPushButton::clicked, this, &TfrmMain::btnDeleteNewClick);
    connect(ui.btlDeleteArchive, &QPushButton::clicked, this, &TfrmMain::btlDeleteArchiveClick);
    connect(ui.btnBrowse, &QPushButton::clicked, this, &TfrmMain::btnBrowseClick);
    connect(ui.btn_launch_winscp, &QPushButton::clicked, this, &TfrmMain::btn_launch_winscpClick);
    connect(ui.btnStart, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
    connect(ui.btnStop, &QPushButton::clicked, this, &TfrmMain::btnStopClick);
    ControlEvents::SetOnClick(ui.chkActivateSchedule, [this](QObject*) { chkActivateScheduleClick(); });
    for (QCheckBox* box : {ui.chkRaw, ui.chkResults, ui.chkSummaries, ui.chkArchive, ui.chkKobu, ui.chkImage,
                           ui.chkICOS})
        ControlEvents::SetOnClick(box, [this, box](QObject*) { DirectoryClick(box); });
    for (QRadioButton* mode : {ui.rbLater, ui.rbNow})
        ControlEvents::SetOnClick(mode, [this](QObject*) { start_time_change(); });
    for (const auto& [button, kind] : ui.listButtons) {
        // Copies are needed because C++17 lambdas cannot capture structured bindings.
        QPushButton* pressed = button;
        const ListButton what = kind;
        connect(button, &QPushButton::clicked, this, [this, pressed, what] {
            switch (what) {
            case ListButton::SelectAll: btnListSelAllClick(pressed); break;
            case ListButton::SelectNone: btnListSelNoneClick(pressed); break;
            case ListButton::Refresh: btnListRefreshClick(); break;
            case ListButton::SelectBetween: btnListSelectBetweenClick(pressed); break;
            }
        });
    }
    ControlEvents::SetOnChange(ui.pcFiles, [this](QObject*) { pcFilesChange(); });
    connect(ui.lmdTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single click (Trigger) restores the window as well as a double-click.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            lmdTrayDblClick();
    });
}

void TfrmMain::SetStatusText(int panel, const std::string& text)
{
    // at() throws for a panel index outside the status panels.
    ui.statusPanels.at(panel)->setText(Q(text));
    ui.statusPanels.at(panel)->setToolTip(Q(text));
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmMain::FormShow()
{
    // The settings folder must exist before Load reads its ini files.
    EnsureSettings(SettingsOwner::Siphon);
    // The schedule starts once the keyring has given the password.
    saved.Load([this] {
        if (!ui.chkActivateSchedule->isChecked())
            return;
        // automaticStart is true only for this call, so only the start at program start reaches
        // the scheduler as automatic.
        automaticStart = true;
        btnStartClick();
        automaticStart = false;
    });
    // The first argument is the address and the second the port; either may be missing.
    if (arguments.size() >= 1)
        ui.txtIP->setText(Q(arguments[0]));
    if (arguments.size() >= 2)
        ui.txtPort->setText(Q(arguments[1]));
}

void TfrmMain::KeyringAnswered()
{
    // The warning is refreshed on every keyring answer; the status text appears only when the
    // keyring failed.
    if (!saved.KeyringAvailable())
        SetStatusText(1, "Password not saved: no keyring available");
    scheduler.ShowPasswordWarning();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Without the outside program, closing quits at once and offers no tray.
    if (!OutsideSftpProgramPresent()) {
        event->accept();
        QCoreApplication::quit();
        return;
    }
    const MsgAnswer answer = MessageService::Show(
        "Do you want to exit the application?  If you answer Yes, this application will end. If you answer No, "
        "the application will run in the system tray.",
        "Warning", MsgButtons::YesNo, MsgIcon::Warning);
    if (answer == MsgAnswer::Yes) {
        event->accept();
        QCoreApplication::quit();
        return;
    }
    // Ignoring the event keeps the program running. The window is hidden only when a tray exists;
    // otherwise it stays minimized so it can still be restored.
    event->ignore();
    showMinimized();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
}

void TfrmMain::lmdTrayDblClick()
{
    showNormal();
    activateWindow();
}

void TfrmMain::btnCloseClick()
{
    close();
}

void TfrmMain::ConnectionChange()
{
    EnablePanel(false, ui.gbStart, false, PanelRules::Siphon);
    ui.ShowNoValues();
    if (!OutsideSftpProgramPresent())
        SetStatusText(0, "Unable to Locate WinSCP");
    SetStatusText(1, "");
}

bool TfrmMain::txtPortKeyPress(const QKeyEvent& key)
{
    const QString text = key.text();
    // Multi-character and non-printable keys such as Backspace pass through, and only a printable
    // non-digit returns true. For example, 'a' gives true and '5' gives false.
    if (text.size() != 1 || !text[0].isPrint())
        return false;
    return text[0] < QLatin1Char('0') || text[0] > QLatin1Char('9');
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true drops the key before the field sees it.
    if (watched == ui.txtPort && event->type() == QEvent::KeyPress && txtPortKeyPress(*static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::btnBrowseClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), browseStartFolder);
    // A cancelled folder dialog returns an empty string, so nothing changes or is saved.
    if (folder.isEmpty())
        return;
    ui.txtDestination->setText(folder);
    saved.SaveDestination();
}

void TfrmMain::btnBrowseInstClick()
{
    instrumentDialog->show();
}

void TfrmMain::InstrumentsClosed()
{
    // Runs from the dialog's close hook, after done has set the result.
    if (!instrumentDialog->Cancelled())
        ui.txtIP->setText(Q(instrumentDialog->ChosenAddress()));
}

bool TfrmMain::TakeHost()
{
    hostText = ui.txtIP->text().toStdString();
    // hostText is kept for later logins, messages and SyncTarget. A host that IsNumericHost
    // rejects stops the operation.
    if (SshSession::IsNumericHost(hostText, ui.txtPort->text().toStdString()))
        return true;
    MessageService::Show("Can not connect to hostname", "Error", MsgButtons::Ok, MsgIcon::Error);
    return false;
}

void TfrmMain::BeginBusy(bool retrieving)
{
    ui.ShowBusy(retrieving);
    // Cleared at each operation's start, so a Stop from an earlier run cannot end this one.
    stopRequested = false;
    if (retrieving) {
        SetStatusText(1, "Retrieving Disk Information...");
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

void TfrmMain::ResetUi(bool usbError)
{
    SetStatusText(1, "");
    ui.ShowNoProgress();
    if (usbError) {
        SetStatusText(0, "Connection Verified (USB Error)");
        return;
    }
    // With no verified connection, the status tells an unreachable instrument apart from a missing
    // outside program.
    ui.ShowIdle(connectionVerified);
    if (connectionVerified)
        SetStatusText(0, "Connection Verified");
    else
        SetStatusText(0, OutsideSftpProgramPresent() ? "Instrument Unavailable" : "Unable to Locate WinSCP");
    unsetCursor();
}

RemoteSession::Login TfrmMain::LoginOfFields()
{
    // An empty port is written back as 22, so SyncTarget later reads the same port. hostText must
    // already have been set by TakeHost.
    if (ui.txtPort->text().isEmpty())
        ui.txtPort->setText("22");
    return {hostText, ui.txtPort->text().toInt(), "orvan", ui.txtPassword->text().toStdString(), KnownHostsFile(), {}};
}

void TfrmMain::ConnectAndRun()
{
    BeginBusy(true);
    runner.Run(pendingOperation, LoginOfFields());
}

void TfrmMain::SessionUp(Operation operation)
{
    SetStatusText(0, "Connected to: " + ui.txtIP->text().toStdString() + " (Active)");
    connectionVerified = true;
    // Settings are saved only after a drive-information connection succeeds, so only a working
    // address is kept.
    if (operation == Operation::DriveInformation) {
        EnsureSettings(SettingsOwner::Siphon);
        saved.SaveConnection();
    }
}

void TfrmMain::ConnectFailed(Operation operation, RemoteSession::ConnectResult result)
{
    const ConnectEnd end = EndOfConnect(operation, result, hostText, KnownHostsFile());
    // An unattended failure goes to the schedule's status line instead of a message box. Passing
    // true leads FinishTransfer to SessionClosed unless rbNow is checked.
    if (end.unattended) {
        scheduler.ReportFailure(end.failure.text);
        FinishTransfer(true);
        return;
    }
    // This can only clear verification, never set it.
    connectionVerified = connectionVerified && !end.unverifies;
    ResetUi(false);
    if (!end.failure.text.empty())
        MessageService::Show(end.failure.text, end.failure.caption, MsgButtons::Ok, MsgIcon::Error);
}

void TfrmMain::AbandonOperation(const std::string& message)
{
    runner.Disconnect();
    MessageService::Show(message, "Error", MsgButtons::Ok, MsgIcon::Error);
    ResetUi(false);
}

void TfrmMain::CheckFailed(RemoteSession::ConnectResult result)
{
    // A failed check from Start Timer is treated as an attended drive-information failure.
    ConnectFailed(Operation::DriveInformation, result);
}

void TfrmMain::AbortConnect()
{
    worker.Abort();
}

void TfrmMain::ConnectionVerified()
{
    connectionVerified = true;
}

void TfrmMain::Synchronise()
{
    pendingOperation = Operation::Synchronise;
    ConnectAndRun();
}

void TfrmMain::StartTransfer()
{
    lists.StartTransfer();
}

SyncRuns::Target TfrmMain::SyncTarget() const
{
    return {hostText, ui.txtPort->text().toStdString(), runner.Fingerprint(), ui.txtPassword->text().toStdString(),
            ui.txtDestination->text().toStdString(), SavedPanels::Dir()};
}

void TfrmMain::timerTimer()
{
    timer.stop();
    // std::exchange empties the slot before the step runs, so a step that stores a new one does
    // not have it erased.
    if (const std::function<void()> step = std::exchange(pendingStep, nullptr))
        step();
}

StepRequest TfrmMain::PrepareStep(Operation operation)
{
    StepRequest request;
    // Delete operations mark their list as unfilled, and every operation except drive information
    // lets the lists add a fill to the request.
    if (operation == Operation::DeleteRaw) {
        SetStatusText(1, "Deleting Files...");
        lists.MarkNotFilled(ui.listRaw);
    }
    if (operation == Operation::DeleteArchive)
        lists.MarkNotFilled(ui.listArchive);
    if (operation == Operation::DriveInformation)
        ui.lblUSBDriveInformation->setText("USB Drive Information:  *** RETRIEVING DRIVE INFORMATION ***");
    else
        lists.PrepareFill(request);
    return request;
}

void TfrmMain::StepDone(const StepRequest& request, const StepResult& result, const std::string& error)
{
    // EndOfStep picks the ending from the operation, whether an error came back, and whether the
    // drive was mounted.
    switch (EndOfStep(request.operation, !error.empty(), result.mounted)) {
    case StepEnd::Failed:
        AbandonOperation(error);
        break;
    case StepEnd::FailedUnattended:
        runner.Disconnect();
        scheduler.ReportFailure(error);
        FinishTransfer(true);
        break;
    case StepEnd::DriveMissing:
        MessageService::Show(DriveMissingText, "Error", MsgButtons::Ok, MsgIcon::Error);
        ResetUi(false);
        break;
    case StepEnd::DriveMissingUnattended:
        ResetUi(true);
        // The first text goes to the status line and the second to the log.
        scheduler.ReportFailure("Connection Verified (USB Error)", "USB drive not present");
        FinishTransfer(true);
        break;
    case StepEnd::RunScripts:
        scheduler.RunScripts();
        break;
    case StepEnd::Nothing:
        break;
    case StepEnd::ShowResults:
        // The results show command errors, the drive, and the listing, each only when present, and
        // then the UI resets.
        if (!result.commandErrors.empty())
            MessageService::Show(result.commandErrors, "Error", MsgButtons::Ok, MsgIcon::Error);
        if (result.driveRead)
            ShowDriveInfo(result.drive);
        if (result.listFilled)
            lists.Fill(result.entries);
        ResetUi(false);
    }
}

void TfrmMain::ShowDriveInfo(const DriveInfo& drive)
{
    ui.ShowDriveInfo(drive);
    // During a synchronisation this goes to the schedule's status line instead of a message box.
    if (!drive.found)
        ReportFailure(DriveNotReadText);
}

void TfrmMain::ReportFailure(const std::string& text)
{
    // pendingOperation chooses between the unattended status line and a message box for the person
    // at the screen.
    if (pendingOperation == Operation::Synchronise)
        scheduler.ReportFailure(text);
    else
        MessageService::Show(text, "Error", MsgButtons::Ok, MsgIcon::Error);
}

void TfrmMain::btnVerifyClick()
{
    // The port may be left empty; LoginOfFields uses 22 then.
    if (ui.txtIP->text().isEmpty() || ui.txtPassword->text().isEmpty()) {
        MessageService::Show("Please enter an IP address, port number and a password", "Error", MsgButtons::Ok,
                             MsgIcon::Error);
        return;
    }
    if (!TakeHost())
        return;
    pendingOperation = Operation::DriveInformation;
    ConnectAndRun();
}

void TfrmMain::chkActivateScheduleClick()
{
    saved.SaveSchedule();
}

bool TfrmMain::ListingAvailable() const
{
    return runner.CurrentListing().available;
}

void TfrmMain::TransferEnded(bool success, const std::string& failure)
{
    FinishTransfer(success, failure);
}

void TfrmMain::AbandonTransfer()
{
    runner.Disconnect();
    ResetUi(false);
}

void TfrmMain::ShowTransferStatus(const std::string& text)
{
    SetStatusText(1, text);
}

bool TfrmMain::StopRequested() const
{
    return stopRequested;
}

void TfrmMain::FinishTransfer(bool success, const std::string& failure)
{
    // The runner calls back with an error or the drive read after the session ends; drive
    // information is shown only when there was no error.
    runner.Finish([this, success, failure](const std::string& error, const std::optional<DriveInfo>& drive) {
        if (!error.empty()) {
            ReportFailure(error);
        } else if (drive) {
            ShowDriveInfo(*drive);
            lists.MarkCheckedNotFilled();
        }
        if (!success)
            ReportFailure("Error in last transfer, " + failure + "  Operation canceled.");
        // A success in Now mode is announced and the list refreshed. Any other success, or a
        // failed synchronisation, re-arms through SessionClosed; every other failure resets and
        // clears the names list.
        if (success && ui.rbNow->isChecked()) {
            MessageService::Show("Files transferred successfully.", "OK", MsgButtons::Ok, MsgIcon::Information);
            ResetUi(false);
            ListRefresh();
        } else if (success || pendingOperation == Operation::Synchronise) {
            scheduler.SessionClosed();
        } else {
            ResetUi(false);
            ui.listNames->clear();
        }
        ui.ShowNoProgress();
    });
}

void TfrmMain::ListRefresh()
{
    pendingOperation = Operation::RefreshList;
    ConnectAndRun();
}

void TfrmMain::btnListRefreshClick()
{
    lists.RefreshActive();
}

void TfrmMain::pcFilesChange()
{
    // Reconnects only when the page just selected still waits to be filled.
    if (lists.WaitsForFill())
        ListRefresh();
}

void TfrmMain::btnListSelAllClick(QObject* button)
{
    lists.SelectAll(button);
}

void TfrmMain::btnListSelNoneClick(QObject* button)
{
    lists.SelectNone(button);
}

void TfrmMain::btnListSelectBetweenClick(QObject* button)
{
    lists.SelectBetween(button);
}

void TfrmMain::DirectoryClick(QCheckBox* box)
{
    // Only these four boxes recount; Kobu and Image go to the lists, and ICOS does neither.
    if (box == ui.chkRaw || box == ui.chkResults || box == ui.chkSummaries || box == ui.chkArchive)
        scheduler.CountCheckedTypes();
    if (box == ui.chkKobu || box == ui.chkImage)
        lists.TypeBoxClicked(box);
}

void TfrmMain::start_time_change()
{
    ui.ShowTransferMode(ui.rbNow->isChecked());
}

void TfrmMain::StartDelete(const std::string& question, const std::string& status, Operation operation)
{
    // Any answer but Yes cancels without connecting.
    if (MessageService::Show(question, "Warning", MsgButtons::YesNo, MsgIcon::Warning) != MsgAnswer::Yes)
        return;
    SetStatusText(1, status);
    pendingOperation = operation;
    ConnectAndRun();
}

void TfrmMain::btnDeleteNewClick()
{
    StartDelete("This will delete the raw files on the USB drive that have not been transferred.  Are you sure you "
                "want to continue?",
                "Deleting raw data files...", Operation::DeleteRaw);
}

void TfrmMain::btlDeleteArchiveClick()
{
    StartDelete("Are you sure you want to delete all of the files in the Archive?.", "Deleting archive files...",
                Operation::DeleteArchive);
}

void TfrmMain::btn_launch_winscpClick()
{
    EnsureSettings(SettingsOwner::Siphon);
    // The connection panel is saved before the interactive session starts.
    saved.SaveConnection();
    std::vector<InteractiveSession::Terminal> terminals
        = InteractiveSession::Find(ui.txtIP->text().toStdString(),
                                   ui.txtPort->text().isEmpty() ? 22 : ui.txtPort->text().toInt(), KnownHostsFile());
    const std::string folder = ui.txtDestination->text().toStdString();
    if (terminals.empty()) {
        MessageService::Show("Could not start an interactive SFTP session: it needs the sftp client and a terminal "
                             "emulator on the PATH, and the destination folder " + folder + ".",
                             "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    // The folder is captured by value because the failure callback can run after this method has
    // returned.
    interactive.Start(std::move(terminals), folder, [folder](const std::string& failure) {
        if (!failure.empty())
            MessageService::Show("Could not start an interactive SFTP session in " + folder + ": " + failure + ".",
                                 "Error", MsgButtons::Ok, MsgIcon::Error);
    });
}

void TfrmMain::btnStartClick()
{
    EnsureSettings(SettingsOwner::Siphon);
    saved.SaveSchedule();
    // An empty address or password still reaches the scheduler, which then arms without checking;
    // TakeHost runs only when both are given.
    const bool filledIn = !ui.txtIP->text().isEmpty() && !ui.txtPassword->text().isEmpty();
    if (filledIn && !TakeHost())
        return;
    scheduler.Start(LoginOfFields(), filledIn, automaticStart);
}

bool TfrmMain::AskToTrust(const std::string& fingerprint)
{
    return MessageService::Show("Unknown host key for " + hostText + ", fingerprint " + fingerprint + ".  Trust it?",
                                "Confirm", MsgButtons::YesNo, MsgIcon::Question)
        == MsgAnswer::Yes;
}

void TfrmMain::btnStopClick()
{
    // The schedule panel is saved before stopping, so its state is kept.
    saved.SaveSchedule();
    // true means a transfer is running; it reads stopRequested through StopRequested and stops.
    if (scheduler.Stop())
        stopRequested = true;
}

} // namespace siphon
