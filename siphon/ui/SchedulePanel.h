#pragma once

#include "DownloadControls.h"
#include "OperationRunner.h"
#include "SavedPanels.h"
#include "Schedule.h"
#include "SyncRuns.h"
#include "SyncStatus.h"

#include <QTimer>

#include <string>
#include <vector>

class QWidget;

namespace siphon {

// The download window's daily schedule: Start Timer with its check of the
// connection, the countdown to the start, the script runs of a
// synchronisation and their outcome on the status line, a warning while it
// is armed with a password the keyring does not keep, and Stop.
class SchedulePanel {
public:
    // What the window does for the panel.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void BeginBusy(bool retrieving) = 0;
        virtual void ResetUi(bool usbError) = 0;
        // Start Timer's check of the connection failed.
        virtual void CheckFailed(RemoteSession::ConnectResult result) = 0;
        // Ends the connection attempt under way soon.
        virtual void AbortConnect() = 0;
        virtual void ConnectionVerified() = 0;
        // Connects and synchronises (operation 2).
        virtual void Synchronise() = 0;
        virtual void SetStatusText(int panel, const std::string& text) = 0;
        // The per-file transfer after the script runs.
        virtual void StartTransfer() = 0;
        virtual SyncRuns::Target SyncTarget() const = 0;
    };

    // The timers are the widget's children; the runs start on worker.
    // saved: the panels whose password the warning is about.
    SchedulePanel(DownloadControls& ui, QWidget& widget, Window& window, OperationRunner& runner,
                  SessionWorker& worker, const SavedPanels& saved, Schedule::Clock clock);

    // Start Timer with the instrument's login; filledIn: address and password
    // given. A person's start checks the connection; the automatic one at
    // program start only asks for an unknown key, so that a PC started while
    // the instrument is off still keeps its schedule.
    void Start(const RemoteSession::Login& login, bool filledIn, bool automatic);
    // Stop: cancels Start Timer's check or disarms the countdown, or asks a
    // running transfer to stop (true).
    bool Stop();
    void Arm();
    // The synchronisation's session failed: on the status line and in the log.
    void ReportFailure(const std::string& text, const std::string& logged = {});
    // The synchronisation's session has closed: the next countdown.
    void SessionClosed();
    // Operation 2: one script and one outside-program run per checked type,
    // one type after the other, then the per-file transfer.
    void RunScripts();
    void CountCheckedTypes();
    // The password warning, shown while armed.
    void ShowPasswordWarning();

private:
    void ConnectionChecked(RemoteSession::ConnectResult result, bool automatic);
    void StartSchedule();
    // Starts the run of names[next] and, once it started, the next ones.
    void StartRuns(const SyncRuns::Target& target, std::vector<std::string> names, std::size_t next);
    // The picker's hour and minute as seconds of the day.
    int StartSecondOfDay() const;
    void Tick();
    // The runs' report on the status line, its details in the tooltip, when
    // it changed since it was last shown.
    void ShowOutcome();
    void Show(const SyncStatus::Line& line);
    void Disarm();

    DownloadControls& ui;
    OperationRunner& runner;
    Window& window;
    const SavedPanels& saved;
    QTimer trans_timer;
    QTimer delayStartTimer;
    Schedule schedule;
    SyncRuns runs;
    int checkedTypeCount = 0;
    SyncStatus status;
    bool armed = false;
    bool checking = false;
    bool cancelled = false;
};

} // namespace siphon
