#include "SessionWorker.h"

namespace siphon {

SessionWorker::SessionWorker(std::unique_ptr<RemoteSession> session, QObject* parent)
    : QObject(parent), session(std::move(session)), runner(new QObject)
{
    thread.setObjectName("siphon-session");
    runner->moveToThread(&thread);
    // The session closes on its own thread, once the last job has ended.
    connect(
        &thread, &QThread::finished, runner, [this] { this->session->Disconnect(); }, Qt::DirectConnection);
    connect(&thread, &QThread::finished, runner, &QObject::deleteLater);
    thread.start();
}

SessionWorker::~SessionWorker()
{
    stopping = true;
    session->Abort();
    thread.quit();
    thread.wait();
}

void SessionWorker::Post(Job job, Done done)
{
    QMetaObject::invokeMethod(
        runner,
        [this, job = std::move(job), done = std::move(done)] {
            if (stopping)
                return;
            std::string error;
            try {
                job(*session);
            } catch (const std::exception& failure) {
                error = failure.what();
                if (error.empty())
                    error = "Unknown error";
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
