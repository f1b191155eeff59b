#pragma once

#include "RemoteSession.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace siphon {

// Runs a session's blocking calls, and the other blocking work of an
// operation, on a thread of its own, one job after the other, and hands the
// end of each job back to the thread that posted it by a queued call, so the
// interface thread never waits on the instrument, the disk or a process start.
class SessionWorker : public QObject {
public:
    using Job = std::function<void(RemoteSession&)>;
    // The job's failure, empty when it ended without one.
    using Done = std::function<void(const std::string& error)>;

    explicit SessionWorker(std::unique_ptr<RemoteSession> session, QObject* parent = nullptr);
    // Aborts the job in progress, closes the session on its thread and ends
    // the thread; no Done runs after.
    ~SessionWorker() override;

    void Post(Job job, Done done);
    // From a job: runs call on the thread that posts the jobs, in order with
    // the ends handed back.
    void HandBack(std::function<void()> call);
    // From any thread: the job in progress fails soon, and the jobs posted
    // before this call and not yet begun fail with "Cancelled" without
    // running. Jobs posted after it run.
    void Abort();

private:
    // On the worker: whether the job numbered so may run.
    bool Begin(std::uint64_t number);

    std::unique_ptr<RemoteSession> session;
    QThread thread;
    QObject* runner;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> posted{0};
    // Orders Abort against the start of a job.
    std::mutex abortLock;
    std::uint64_t abortedThrough = 0;
};

} // namespace siphon
