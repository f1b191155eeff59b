#include "SyncRuns.h"

#include "DriveInfo.h"
#include "OutsideSftpProgram.h"
#include "RunResult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace siphon {

Q_LOGGING_CATEGORY(SyncLog, "siphon.sync")

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Starts the outside program detached with the password on its standard
// input; its process id, or nothing when it did not start.
std::optional<qint64> StartRunner(const std::string& script, const std::string& password)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const std::string line = password + "\n";
    const bool written = ::write(fds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fds[1]);
    QProcess runner;
    runner.setProgram(Q(OutsideSftpProgram()));
    runner.setArguments({Q("/script=" + script)});
    runner.setStandardInputFile(QStringLiteral("/dev/fd/%1").arg(fds[0]));
    qint64 pid = 0;
    const bool started = written && runner.startDetached(&pid);
    ::close(fds[0]);
    return started ? std::optional<qint64>(pid) : std::nullopt;
}

// One run's start: its process, or why it did not start.
struct Launch {
    std::optional<qint64> pid;
    std::string failure;
};

// Unless the previous run still holds the script: the local folder, the
// script and the outside program's start.
Launch StartRun(const SyncRuns::Target& target, const std::string& local, const std::string& remote,
                const std::string& script)
{
    const auto fail = [](const std::string& reason) { return Launch{std::nullopt, reason}; };
    if (ScriptLocked(script))
        return fail("the previous run is still running");
    const QString result = Q(ResultFileOf(script));
    if (QFile::exists(result) && !QFile::remove(result))
        return fail("could not remove the previous result " + ResultFileOf(script));
    const std::string text = "option batch on\r\noption confirm off\r\nopen -hostkey=" + target.fingerprint
                           + " sftp://orvan@" + UrlHost(target.host) + ":" + target.port + "\r\nsynchronize local "
                           + local + " " + remote + "/\r\nexit\r\n";
    if (target.destination.find_first_of(std::string("\r\n\0", 3)) != std::string::npos || !QDir().mkpath(Q(local)))
        return fail("could not create the local folder " + local);
    QFile file(Q(script));
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                      && file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size())
                      && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        return fail("could not write the script " + script);
    const std::optional<qint64> pid = StartRunner(script, target.password);
    if (!pid)
        return fail("could not start the outside program " + OutsideSftpProgram());
    return {pid, {}};
}

// The details' lines of a run's entries: "    not mirrored: PATH: REASON".
std::string EntryLines(const std::string& what, const std::vector<std::string>& entries)
{
    std::string lines;
    for (const std::string& entry : entries)
        lines += "\n    " + what + ": " + entry;
    return lines;
}

// A run's texts as the status line, its details and the log show them: one
// line each, as its result file has them.
std::vector<std::string> EscapedEach(const std::vector<std::string>& texts)
{
    std::vector<std::string> lines;
    for (const std::string& text : texts)
        lines.push_back(Escaped(text));
    return lines;
}

} // namespace

std::string UrlHost(const std::string& host)
{
    if (host.find(':') == std::string::npos)
        return host;
    std::string bracketed = host;
    const std::size_t zone = bracketed.find('%');
    if (zone != std::string::npos)
        bracketed.replace(zone, 1, "%25");
    return "[" + bracketed + "]";
}

std::string SyncRuns::Failure::Text() const
{
    std::string text = name + " (" + folder + "): " + reason;
    // The runner's reason may be the count itself.
    const std::string count = std::to_string(notMirrored.size()) + " not mirrored";
    if (!notMirrored.empty() && reason.compare(0, count.size(), count) != 0)
        text += ", " + std::to_string(notMirrored.size()) + (notMirrored.size() == 1 ? " file" : " files")
              + " not mirrored";
    return text;
}

SyncRuns::SyncRuns(QObject& receiver, SessionWorker& worker, std::function<void()> changed)
    : receiver(receiver), worker(worker), changed(std::move(changed))
{
}

void SyncRuns::Begin()
{
    failed.clear();
    for (Run& run : pending)
        run.current = false;
    pending.erase(std::remove_if(pending.begin(), pending.end(), [this](const Run& run) { return Ended(run, true); }),
                  pending.end());
    started = 0;
    mirrored.clear();
    lastEnd = QDateTime();
}

void SyncRuns::Start(const Target& target, const std::string& name, const std::string& folder,
                     std::function<void()> done)
{
    const std::string local = target.destination + "/" + folder;
    const std::string remote = DataFolder + "/" + folder;
    const std::string script = target.settingsDir + folder + "_directory.txt";
    // A run that ended since Begin is judged before its result goes.
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const Run& run) { return run.script == script && Ended(run, true); }),
                  pending.end());
    // Counted at once: no report says "ok" while a run is still to start.
    ++started;
    auto launch = std::make_shared<Launch>();
    worker.Post(
        [target, local, remote, script, launch](RemoteSession&) { *launch = StartRun(target, local, remote, script); },
        [this, name, remote, script, launch, done](const std::string&) {
            if (launch->pid)
                pending.push_back(
                    {name, remote, script, std::make_unique<ProcessEnd>(*launch->pid, receiver, changed)});
            else
                Fail({name, remote, launch->failure, {}, {}});
            done();
        });
}

const std::vector<SyncRuns::Failure>& SyncRuns::Failed()
{
    pending.erase(std::remove_if(pending.begin(), pending.end(), [this](const Run& run) { return Ended(run, false); }),
                  pending.end());
    return failed;
}

std::optional<SyncRuns::Report> SyncRuns::Outcome()
{
    Failed();
    if (!failed.empty()) {
        std::string text;
        std::string details;
        for (const Failure& failure : failed) {
            text += (text.empty() ? "" : "; ") + failure.Text();
            details += (details.empty() ? "" : "\n") + failure.Text() + EntryLines("not mirrored", failure.notMirrored)
                     + EntryLines("leftover", failure.leftovers);
        }
        return Report{"Last transfer failed: " + text, details};
    }
    if (started == 0 || mirrored.size() < started)
        return std::nullopt;
    std::string text = OkPrefix + lastEnd.toString("yyyy-MM-dd HH:mm").toStdString();
    std::string details = text;
    for (const std::string& summary : mirrored)
        details += "\n" + summary;
    return Report{std::move(text), std::move(details)};
}

bool SyncRuns::Ended(const Run& run, bool nextBegins)
{
    // The result first: a runner locks the script before it says "running"
    // and writes its end before it lets go of the lock. With the lock free,
    // whether it ended, then the result again: it may have ended in between,
    // or only started, and said "running" since.
    const std::string resultFile = ResultFileOf(run.script);
    RunResult result = RunResult::Read(resultFile);
    bool exited = false;
    if (result.state == RunResult::State::Missing || result.state == RunResult::State::Running) {
        if (ScriptLocked(run.script))
            return false;
        exited = run.process && run.process->Ended();
        const bool wasRunning = result.state == RunResult::State::Running;
        result = RunResult::Read(resultFile);
        if (result.state == RunResult::State::Running && !wasRunning && !exited)
            return false;
    }
    switch (result.state) {
    case RunResult::State::Ok: {
        const std::string summary = run.name + " (" + run.folder + "): " + Escaped(result.summary);
        const std::vector<std::string> leftovers = EscapedEach(result.leftovers);
        qCInfo(SyncLog).noquote() << Q(summary);
        for (const std::string& leftover : leftovers)
            qCInfo(SyncLog).noquote() << Q(run.name + ": leftover: " + leftover);
        if (run.current) {
            mirrored.push_back(summary + EntryLines("leftover", leftovers));
            lastEnd = std::max(lastEnd, QFileInfo(Q(resultFile)).lastModified());
        }
        return true;
    }
    case RunResult::State::Failed:
        Fail({run.name, run.folder, result.summary.empty() ? "failed" : Escaped(result.summary),
              EscapedEach(result.notMirrored), EscapedEach(result.leftovers)});
        return true;
    case RunResult::State::Missing:
        if (!nextBegins && !exited)
            return false;
        break;
    case RunResult::State::Running:
        break;
    }
    RunResult ended;
    ended.state = RunResult::State::Failed;
    ended.summary = "the run ended without a result";
    // Not left reading "running" until the next run; not written for a run
    // that may still start.
    if (result.state == RunResult::State::Running || exited) {
        if (const std::string failure = WriteRunResult(resultFile, ended.Text()); !failure.empty())
            ended.summary += "; " + failure;
    }
    Fail({run.name, run.folder, ended.summary, {}, {}});
    return true;
}

void SyncRuns::Fail(Failure failure)
{
    qCWarning(SyncLog).noquote() << Q(failure.Text());
    for (const std::string& entry : failure.notMirrored)
        qCWarning(SyncLog).noquote() << Q(failure.name + ": not mirrored: " + entry);
    for (const std::string& leftover : failure.leftovers)
        qCInfo(SyncLog).noquote() << Q(failure.name + ": leftover: " + leftover);
    failed.push_back(std::move(failure));
}

} // namespace siphon
