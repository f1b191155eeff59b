#pragma once

#include "DownloadControls.h"
#include "OperationRunner.h"
#include "Schedule.h"
#include "SyncRuns.h"

#include <QTimer>

#include <functional>
#include <string>

class QWidget;

namespace siphon {

// The download window's daily schedule: Start Timer with its check of an
// unknown host key, the countdown to the start, the script runs of a
// synchronisation and their results, and Stop.
class SchedulePanel {
public:
    // What the window does for the panel.
    struct Hooks {
        std::function<void(bool retrieving)> beginBusy;
        std::function<void(bool usbError)> resetUi;
        // A host key that Start Timer's check did not accept.
        std::function<void(RemoteSession::ConnectResult result)> keyRefused;
        std::function<void()> verified;
        // Connects and synchronises (operation 2).
        std::function<void()> synchronise;
        std::function<void(int panel, const std::string& text)> status;
        // The per-file transfer after the script runs.
        std::function<void()> startTransfer;
        std::function<SyncRuns::Target()> target;
    };

    // The timers are the window's children.
    SchedulePanel(DownloadControls& ui, QWidget& window, OperationRunner& runner, Schedule::Clock clock, Hooks hooks);

    // Start Timer with the instrument's login; filledIn: address and password given.
    void Start(const RemoteSession::Login& login, bool filledIn);
    // Stop: disarms the countdown, or asks a running transfer to stop (true).
    bool Stop();
    void Arm();
    // Operation 2: one script and one outside-program run per checked type.
    void RunScripts();
    void CountCheckedTypes();
    bool Busy() const { return trans_timer.isActive(); }

private:
    void HostKeyChecked(RemoteSession::ConnectResult result);
    void StartSchedule();
    // The picker's hour and minute as seconds of the day.
    int StartSecondOfDay() const;
    void Tick();
    // "Last transfer failed: ..." for the runs whose result says so.
    void CheckScriptResults();

    DownloadControls& ui;
    OperationRunner& runner;
    Hooks hooks;
    QTimer trans_timer;
    QTimer delayStartTimer;
    Schedule schedule;
    SyncRuns runs;
    int checkedTypeCount = 0;
};

} // namespace siphon
