#include "SyncRuns.h"

#include "DriveInfo.h"
#include "OutsideSftpProgram.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>

#include <unistd.h>

namespace siphon {

Q_LOGGING_CATEGORY(SyncLog, "siphon.sync")

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Starts the outside program detached with the password on its standard input.
bool StartRunner(const std::string& script, const std::string& password)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const std::string line = password + "\n";
    const bool written = ::write(fds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fds[1]);
    QProcess runner;
    runner.setProgram(Q(OutsideSftpProgram()));
    runner.setArguments({Q("/script=" + script)});
    runner.setStandardInputFile(QStringLiteral("/dev/fd/%1").arg(fds[0]));
    const bool started = written && runner.startDetached();
    ::close(fds[0]);
    return started;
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

void SyncRuns::Clear()
{
    pending.clear();
    failed.clear();
}

bool SyncRuns::Start(const Target& target, const std::string& name, const std::string& folder)
{
    const std::string local = target.destination + "/" + folder;
    const std::string script = target.settingsDir + folder + "_directory.txt";
    const std::string result = target.settingsDir + folder + "_directory.result";
    QFile::remove(Q(result));
    const std::string text = "option batch on\r\noption confirm off\r\nopen -hostkey=" + target.fingerprint
                           + " sftp://orvan@" + UrlHost(target.host) + ":" + target.port + "\r\nsynchronize local "
                           + local + " " + DataFolder + "/" + folder + "/\r\nexit\r\n";
    bool ok = target.destination.find_first_of(std::string("\r\n\0", 3)) == std::string::npos
           && QDir().mkpath(Q(local));
    if (ok) {
        QFile file(Q(script));
        ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
          && file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    }
    if (ok && StartRunner(script, target.password)) {
        pending.emplace_back(result, name);
        return true;
    }
    failed.push_back(name);
    qCWarning(SyncLog) << "could not start the synchronisation of" << name.c_str();
    return false;
}

const std::vector<std::string>& SyncRuns::Failed()
{
    for (auto result = pending.begin(); result != pending.end();) {
        QFile file(Q(result->first));
        if (!file.open(QIODevice::ReadOnly)) {
            ++result;
            continue;
        }
        const QByteArray text = file.readAll().trimmed();
        if (text.startsWith("failed")) {
            failed.push_back(result->second);
            qCWarning(SyncLog) << result->second.c_str() << "synchronisation:" << text;
        }
        result = pending.erase(result);
    }
    return failed;
}

} // namespace siphon
