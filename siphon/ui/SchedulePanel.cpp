/*
 * Runs the daily schedule of the download window. Start either arms at once or first checks the
 * host key through the runner, and ConnectionChecked then arms or hands the result to the window.
 * While armed, delayStartTimer asks Schedule once a second whether the start is due; when it is,
 * the countdown stops and the window synchronises. After the window's step calls RunScripts, the
 * checked types run one after another, and once the last has started, trans_timer starts the
 * per-file transfer. SessionClosed re-arms for the next countdown, and the checking and cancelled
 * flags let Stop break off a check still in progress.
 */
#include "SchedulePanel.h"

#include "ElidedLabel.h"
#include "MessageService.h"
#include "PanelControls.h"
#include "SshSession.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace siphon {

// SyncRuns gets ShowOutcome as its callback, so its reports can reach the status line.
SchedulePanel::SchedulePanel(DownloadControls& ui, QWidget& widget, Window& window, OperationRunner& runner,
                             SessionWorker& worker, const SavedPanels& saved, Schedule::Clock clock)
    : ui(ui), runner(runner), window(window), saved(saved), trans_timer(&widget), delayStartTimer(&widget),
      schedule(std::move(clock)), runs(widget, worker, [this] { ShowOutcome(); })
{
    trans_timer.setObjectName("trans_timer");
    trans_timer.setInterval(500);
    delayStartTimer.setObjectName("delayStartTimer");
    delayStartTimer.setInterval(1000);
    // The handler stops its own timer, so StartTransfer runs once, 500 ms after the last run has
    // started.
    QObject::connect(&trans_timer, &QTimer::timeout, &widget, [this] {
        trans_timer.stop();
        this->window.StartTransfer();
    });
    QObject::connect(&delayStartTimer, &QTimer::timeout, &widget, [this] { Tick(); });
}

void SchedulePanel::Start(const RemoteSession::Login& login, bool filledIn, bool automatic)
{
    // Arms without connecting when address or password is missing, or when the automatic start
    // finds the host already known. Any other start first checks the key.
    if (!filledIn || (automatic && SshSession::IsKnownHost(login.host, login.port, login.knownHostsFile))) {
        StartSchedule();
        return;
    }
    // Disarming first keeps a countdown from an earlier arming from firing while the check runs.
    Disarm();
    window.BeginBusy(false);
    ui.ShowStoppable();
    // Set before the check begins, so a Stop during it cancels through AbortConnect instead of
    // disarming.
    checking = true;
    runner.CheckHostKey(login, [this, automatic](RemoteSession::ConnectResult result) {
        ConnectionChecked(result, automatic);
    });
}

void SchedulePanel::ConnectionChecked(RemoteSession::ConnectResult result, bool automatic)
{
    checking = false;
    // std::exchange reads and clears the flag in one step, so the next check starts with it false.
    if (std::exchange(cancelled, false)) {
        window.ResetUi(false);
        return;
    }
    const bool connected = result == RemoteSession::ConnectResult::Connected;
    if (connected)
        window.SetStatusText(0, "Connection Verified");
    // For the automatic start, a plain Failed result still arms the schedule. Other results, and
    // every failure of a start by a person, go to CheckFailed.
    if (connected || (automatic && result == RemoteSession::ConnectResult::Failed)) {
        StartSchedule();
        return;
    }
    window.CheckFailed(result);
}

void SchedulePanel::StartSchedule()
{
    window.ConnectionVerified();
    // The seven boxes here include ICOS; with none of them checked, nothing is armed.
    const QCheckBox* boxes[] = {ui.chkRaw, ui.chkResults, ui.chkSummaries, ui.chkArchive, ui.chkKobu, ui.chkImage, ui.chkICOS};
    if (std::none_of(std::begin(boxes), std::end(boxes), [](const QCheckBox* box) { return box->isChecked(); })) {
        MessageService::Show("You must select at least one type of file to transfer.", "Error", MsgButtons::Ok,
                             MsgIcon::Error);
        window.ResetUi(false);
        return;
    }
    Arm();
}

void SchedulePanel::Arm()
{
    window.BeginBusy(false);
    ui.lblUSBDriveInformation->setText("USB Drive Information:");
    // The start time is read from the picker each time the panel is armed.
    schedule.Arm(StartSecondOfDay());
    delayStartTimer.start();
    ui.btnStop->setEnabled(true);
    EnablePanel(true, ui.gbOpts, false, PanelRules::Siphon);
    ui.ShowNoProgress();
    armed = true;
    ShowPasswordWarning();
    status.Overwritten();
    ShowOutcome();
}

void SchedulePanel::ReportFailure(const std::string& text, const std::string& logged)
{
    Show(status.SessionFailed(text, logged));
}

void SchedulePanel::SessionClosed()
{
    if (const std::optional<SyncStatus::Line> line = status.SessionClosed())
        Show(*line);
    // Re-arms whether or not a failure line was shown, so the next countdown always follows a
    // closed session.
    Arm();
}

void SchedulePanel::Disarm()
{
    delayStartTimer.stop();
    schedule.Disarm();
    armed = false;
    ShowPasswordWarning();
}

void SchedulePanel::ShowPasswordWarning()
{
    const std::string warning = saved.PasswordWarning();
    ui.lblPasswordWarning->setText(QString::fromStdString(warning));
    ui.lblPasswordWarning->setVisible(armed && !warning.empty());
}

int SchedulePanel::StartSecondOfDay() const
{
    const QTime start = ui.timePicker->time();
    // Seconds are ignored. For example, 07:05 gives 7*3600 + 5*60 = 25500.
    return start.hour() * 3600 + start.minute() * 60;
}

void SchedulePanel::Tick()
{
    ShowOutcome();
    // The picker is read again on every tick, so changing the time while armed takes effect within
    // a second.
    const Schedule::Tick tick = schedule.Next(StartSecondOfDay());
    window.SetStatusText(1, tick.text);
    if (!tick.due)
        return;
    window.SetStatusText(1, "Preparing to transfer files");
    // Stopping the countdown prevents a second Synchronise while this one runs; SessionClosed
    // restarts it through Arm.
    delayStartTimer.stop();
    status.Begin();
    window.Synchronise();
}

void SchedulePanel::CountCheckedTypes()
{
    // Counts six boxes; the count only sets the progress bar's maximum in RunScripts.
    checkedTypeCount = 0;
    for (QCheckBox* box : {ui.chkRaw, ui.chkResults, ui.chkSummaries, ui.chkKobu, ui.chkImage, ui.chkArchive})
        checkedTypeCount += box->isChecked() ? 1 : 0;
}

void SchedulePanel::RunScripts()
{
    const std::pair<QCheckBox*, const char*> types[] = {
        {ui.chkRaw, "Raw"},   {ui.chkResults, "Results"}, {ui.chkSummaries, "Summaries"}, {ui.chkKobu, "Kobu"},
        {ui.chkImage, "Image"}, {ui.chkArchive, "Archive"}, {ui.chkICOS, "ICOS"},
    };
    std::vector<std::string> names;
    for (const auto& [box, name] : types) {
        if (box->isChecked())
            names.push_back(name);
    }
    // std::max keeps the maximum at least 1 when no counted box is checked.
    ui.pbProgress->setMaximum(std::max(1, checkedTypeCount));
    ui.pbProgress->setValue(0);
    runs.Begin();
    status.RunsStarted();
    StartRuns(window.SyncTarget(), std::move(names), 0);
}

void SchedulePanel::StartRuns(const SyncRuns::Target& target, std::vector<std::string> names, std::size_t next)
{
    // Ends the chain. With an empty list it goes straight to the transfer timer.
    if (next == names.size()) {
        ShowOutcome();
        trans_timer.start();
        return;
    }
    // The name is copied out before the same call moves names into the callback; taking it from
    // names after the move would read an emptied vector.
    const std::string name = names[next];
    window.SetStatusText(1, "Synchronizing " + name + " Subdirectory");
    runs.Start(target, name, QString::fromStdString(name).toLower().toStdString(),
               [this, target, names = std::move(names), next]() mutable {
                   // Progress counts types started, so the third type sets the value to 3.
                   ui.pbProgress->setValue(static_cast<int>(next) + 1);
                   StartRuns(target, std::move(names), next + 1);
               });
}

void SchedulePanel::ShowOutcome()
{
    if (const std::optional<SyncStatus::Line> line = status.Runs(runs.Outcome()))
        Show(*line);
}

void SchedulePanel::Show(const SyncStatus::Line& line)
{
    window.SetStatusText(0, line.text);
    ui.statusPanels[0]->setToolTip(QString::fromStdString(line.details));
}

bool SchedulePanel::Stop()
{
    // Returns false; ConnectionChecked sees cancelled once the aborted check reports, and resets
    // the UI.
    if (checking) {
        cancelled = true;
        window.AbortConnect();
        return false;
    }
    // When Schedule::Stop returns false, the countdown is left alone and true tells the caller to
    // ask the running transfer to stop.
    if (!schedule.Stop(ui.rbLater->isChecked()))
        return true;
    Disarm();
    window.ResetUi(false);
    return false;
}

} // namespace siphon
