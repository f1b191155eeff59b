#pragma once

#include "SyncRuns.h"

#include <optional>
#include <string>

namespace siphon {

// What the status line says of the unattended synchronisation, with its
// whole text for the tooltip: a failure of its session (logged), the
// failures of its runs, or that every run mirrored its folder and when.
class SyncStatus {
public:
    using Line = SyncRuns::Report;

    // A synchronisation begins: nothing has failed, no run has started.
    void Begin();
    // Its session failed: the line, and in the log what is logged (the text
    // when empty).
    Line SessionFailed(const std::string& text, const std::string& logged = {});
    // The runs were started: their reports are this synchronisation's.
    void RunsStarted() { runsStarted = true; }
    // The session has closed: "Connection Verified", unless it failed.
    std::optional<Line> SessionClosed() const;
    // The runs' report when it is news: this synchronisation's, changed
    // since shown or shown again, and never a success over a session's failure.
    std::optional<Line> Runs(const std::optional<Line>& report);
    // The status line was overwritten: the runs' report is news again.
    void Overwritten() { shown.reset(); }

private:
    bool sessionFailed = false;
    bool runsStarted = false;
    std::optional<Line> shown;
};

} // namespace siphon
