/*
 * Keeps one synchronisation's status-line state: Begin resets it, a session failure is logged and
 * holds back later success lines, and Runs passes a report on only when it is news.
 */
#include "SyncStatus.h"

namespace siphon {

void SyncStatus::Begin()
{
    sessionFailed = false;
    runsStarted = false;
    shown.reset();
}

SyncStatus::Line SyncStatus::SessionFailed(const std::string& text, const std::string& logged)
{
    sessionFailed = true;
    qCWarning(SyncLog).noquote() << QString::fromStdString(logged.empty() ? text : logged);
    return {text, text};
}

std::optional<SyncStatus::Line> SyncStatus::SessionClosed() const
{
    if (sessionFailed)
        return std::nullopt;
    return Line{"Connection Verified", "Connection Verified"};
}

std::optional<SyncStatus::Line> SyncStatus::Runs(const std::optional<Line>& report)
{
    // A success report is known by OkPrefix at position 0, so after a session failure only failure
    // reports still get through.
    if (!report || !runsStarted || (sessionFailed && report->text.rfind(SyncRuns::OkPrefix, 0) == 0))
        return std::nullopt;
    if (shown && shown->text == report->text && shown->details == report->details)
        return std::nullopt;
    shown = report;
    return report;
}

} // namespace siphon
