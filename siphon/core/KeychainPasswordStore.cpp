/*
 * Reads and writes passwords in the desktop keyring through QtKeychain jobs, each bounded by a
 * time-out. Ask shares one answer between the job's finished signal and a timer, and whichever
 * comes first takes it. Read tells a missing entry (empty string) apart from no answer (nullopt).
 * Write deletes the entry when the password is empty.
 */
#include "KeychainPasswordStore.h"

#include <qt5keychain/keychain.h>

#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace siphon {

namespace {

using Answer = std::function<void(const QKeychain::Job* finished)>;

// Starts the job. answer gets it once it finished, or nullptr when the
// time-out came first; it never runs once the receiver is gone.
void Ask(QKeychain::Job* job, QObject& receiver, std::chrono::milliseconds timeout, Answer answer)
{
    // Both lambdas hold the same slot. std::exchange empties it, so the later of the two finds
    // nothing to call.
    auto pending = std::make_shared<Answer>(std::move(answer));
    const QPointer<QObject> alive(&receiver);
    // The job must survive a time-out until it finishes. Its finished handler then deletes it.
    job->setAutoDelete(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, pending, alive] {
        if (Answer now = std::exchange(*pending, nullptr); now && alive)
            now(job);
        job->deleteLater();
    });
    // With receiver as context, the timer is dropped if the receiver is destroyed first.
    QTimer::singleShot(timeout, &receiver, [pending] {
        if (Answer now = std::exchange(*pending, nullptr))
            now(nullptr);
    });
    job->start();
}

bool Answered(const QKeychain::Job* job)
{
    // Time-out (nullptr) and keyring errors count as unanswered. A missing entry counts as an
    // answer.
    return job && (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound);
}

} // namespace

KeychainPasswordStore::KeychainPasswordStore(const QString& service, std::chrono::milliseconds timeout)
    : service(service), timeout(timeout)
{
}

void KeychainPasswordStore::Read(const std::string& key, QObject& receiver, ReadDone done)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(QString::fromStdString(key));
    Ask(job, receiver, timeout, [done = std::move(done)](const QKeychain::Job* finished) {
        if (!Answered(finished))
            return done(std::nullopt);
        if (finished->error() == QKeychain::EntryNotFound)
            return done(std::string());
        done(static_cast<const QKeychain::ReadPasswordJob*>(finished)->textData().toStdString());
    });
}

void KeychainPasswordStore::Write(const std::string& key, const std::string& password, QObject& receiver,
                                  WriteDone done)
{
    QKeychain::Job* job = nullptr;
    if (password.empty()) {
        job = new QKeychain::DeletePasswordJob(service);
    } else {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(QString::fromStdString(password));
        job = write;
    }
    job->setKey(QString::fromStdString(key));
    // A delete of an entry already missing succeeds. A write needs NoError.
    const bool removing = password.empty();
    Ask(job, receiver, timeout, [done = std::move(done), removing](const QKeychain::Job* finished) {
        done(Answered(finished) && (removing || finished->error() == QKeychain::NoError));
    });
}

} // namespace siphon
