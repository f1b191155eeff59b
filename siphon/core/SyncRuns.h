#pragma once

#include "ProcessEnd.h"
#include "SessionWorker.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>


namespace siphon {

// The outcome of the unattended synchronisation: its runs and its session.
Q_DECLARE_LOGGING_CATEGORY(SyncLog)

// A host as a URL's host part: an IPv6 address bracketed, its zone as "%25".
std::string UrlHost(const std::string& host);

// One synchronisation's runs of the outside SFTP program: per folder type a
// script file in the settings folder and one detached run, given the
// password on its standard input, both made on the worker; later the runs'
// result files. Every run that did not mirror its folder is a failure,
// logged when found; a run whose process ended without a result is one as
// soon as it ended, and its result file says so from then on.
class SyncRuns {
public:
    struct Target {
        std::string host;
        std::string port;
        // The instrument's host key, pinned in the script.
        std::string fingerprint;
        std::string password;
        std::string destination;
        std::string settingsDir;
    };

    // The runner's texts in it are escaped (Escaped), one line each, as its
    // result file has them.
    struct Failure {
        // The folder type's name, "Raw".
        std::string name;
        // The instrument's folder.
        std::string folder;
        std::string reason;
        // "PATH: REASON" of every entry that was not mirrored.
        std::vector<std::string> notMirrored;
        // "PATH: WHAT" of every leftover temporary file the run found.
        std::vector<std::string> leftovers;

        // "Raw (/home/orvan/data/raw): REASON, N files not mirrored"; the
        // count only when the reason does not give it already.
        std::string Text() const;
    };

    // What the status line says of the synchronisation's runs: the failures,
    // with every entry not mirrored in the details; or that every run
    // mirrored its folder, and when the last one ended. The details also name
    // every leftover temporary file a run found.
    struct Report {
        std::string text;
        std::string details;
    };
    static constexpr const char* OkPrefix = "Last transfer ok: ";

    // changed runs for the receiver, from the event loop, when a run's
    // process has ended. worker: the session's, idle between the step and
    // the finish of a synchronisation.
    SyncRuns(QObject& receiver, SessionWorker& worker, std::function<void()> changed);

    // A new synchronisation: the failures found so far are forgotten; a run
    // of an earlier one that ended without a result is a failure of this one.
    void Begin();
    // On the worker, unless the type's previous run still holds its script:
    // creates destination/folder, writes "folder_directory.txt" and starts
    // the program on it; then done, from the event loop. A type that did not
    // start is a failure.
    void Start(const Target& target, const std::string& name, const std::string& folder, std::function<void()> done);
    // Reads the results that arrived since; the report so far, nothing
    // while no run failed and some still run.
    std::optional<Report> Outcome();

private:
    struct Run {
        std::string name;
        std::string folder;
        std::string script;
        // Unknown when it could not be watched.
        std::unique_ptr<ProcessEnd> process;
        // Started by this synchronisation.
        bool current = true;
    };

    // Whether the run has ended, its failure recorded. Without a result and
    // without its lock it has not started yet, unless the next synchronisation
    // begins: then it never will.
    bool Ended(const Run& run, bool nextBegins);
    // Reads the results that arrived since; the failures of this
    // synchronisation so far, in the order they were found.
    const std::vector<Failure>& Failed();
    void Fail(Failure failure);

    QObject& receiver;
    SessionWorker& worker;
    std::function<void()> changed;
    // Runs whose end has not been seen yet.
    std::vector<Run> pending;
    std::vector<Failure> failed;
    // This synchronisation's runs asked to start, and the summaries of those
    // that mirrored their folders, the last ended at lastEnd.
    std::size_t started = 0;
    std::vector<std::string> mirrored;
    QDateTime lastEnd;
};

} // namespace siphon
