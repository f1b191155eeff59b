/*
 * Runs jobs in order on a dedicated QThread through a runner object that lives there. Post numbers
 * each job, queues it to the runner, and queues its Done back to this object's thread. Abort
 * records the highest number posted so far; Begin refuses those jobs, which report "Cancelled",
 * and clears the session's abort flag for later ones. stopping, set by the destructor, makes
 * queued jobs and handed-back calls do nothing.
 */
#include "SessionWorker.h"

namespace siphon {

SessionWorker::SessionWorker(std::unique_ptr<RemoteSession> session, QObject* parent)
    : QObject(parent), session(std::move(session)), runner(new QObject)
{
    thread.setObjectName("siphon-session");
    // runner has no parent, so it can move; deleteLater on finished frees it.
    runner->moveToThread(&thread);
    // The session closes on its own thread, once the last job has ended.
    connect(
        &thread, &QThread::finished, runner, [this] { this->session->Disconnect(); }, Qt::DirectConnection);
    connect(&thread, &QThread::finished, runner, &QObject::deleteLater);
    thread.start();
}

SessionWorker::~SessionWorker()
{
    // stopping is set first so queued jobs return at once, and Abort breaks the running job before
    // wait blocks on the thread's end.
    stopping = true;
    session->Abort();
    thread.quit();
    thread.wait();
}

void SessionWorker::Abort()
{
    std::lock_guard<std::mutex> hold(abortLock);
    abortedThrough = posted;
    session->Abort();
}

bool SessionWorker::Begin(std::uint64_t number)
{
    std::lock_guard<std::mutex> hold(abortLock);
    // A number at or below abortedThrough was posted before the latest Abort.
    if (number <= abortedThrough)
        return false;
    // This clears the earlier abort so it does not fail this job.
    session->ClearAbort();
    return true;
}

void SessionWorker::Post(Job job, Done done)
{
    // Numbers start at 1, so abortedThrough 0 cancels nothing.
    const std::uint64_t number = ++posted;
    QMetaObject::invokeMethod(
        runner,
        [this, number, job = std::move(job), done = std::move(done)] {
            if (stopping)
                return;
            std::string error = "Cancelled";
            if (Begin(number)) {
                error.clear();
                try {
                    job(*session);
                } catch (const std::exception& failure) {
                    error = failure.what();
                    // An empty what() becomes text, because an empty error means success to Done.
                    if (error.empty())
                        error = "Unknown error";
                }
            }
            QMetaObject::invokeMethod(
                this, [done, error] { done(error); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SessionWorker::HandBack(std::function<void()> call)
{
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            if (!stopping)
                call();
        },
        Qt::QueuedConnection);
}

} // namespace siphon
