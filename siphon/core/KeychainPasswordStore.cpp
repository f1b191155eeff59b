#include "KeychainPasswordStore.h"

#include <qt5keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace siphon {

namespace {

// Runs the job and waits for it; false when it did not finish in time.
bool RunJob(QKeychain::Job& job, std::chrono::milliseconds timeout)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec();
    return finished;
}

} // namespace

KeychainPasswordStore::KeychainPasswordStore(const QString& service, std::chrono::milliseconds timeout)
    : service(service), timeout(timeout)
{
}

std::optional<std::string> KeychainPasswordStore::Read(const std::string& key)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(QString::fromStdString(key));
    if (!RunJob(job, timeout))
        return std::nullopt;
    if (job.error() == QKeychain::EntryNotFound)
        return std::string();
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData().toStdString();
}

bool KeychainPasswordStore::Write(const std::string& key, const std::string& password)
{
    if (password.empty()) {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(QString::fromStdString(key));
        return RunJob(job, timeout) && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
    }
    QKeychain::WritePasswordJob job(service);
    job.setKey(QString::fromStdString(key));
    job.setTextData(QString::fromStdString(password));
    return RunJob(job, timeout) && job.error() == QKeychain::NoError;
}

} // namespace siphon
