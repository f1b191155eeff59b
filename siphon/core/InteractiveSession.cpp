#include "InteractiveSession.h"

#include "DriveInfo.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace siphon {

namespace {

// Terminal emulators and the option after which each takes the command.
const std::pair<const char*, const char*> Terminals[] = {
    {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"},
    {"xfce4-terminal", "-x"},      {"xterm", "-e"},
};

} // namespace

std::optional<InteractiveSession> InteractiveSession::Find(const std::string& host, int port,
                                                           const std::string& knownHostsFile)
{
    const QString client = QStandardPaths::findExecutable("sftp");
    if (client.isEmpty())
        return std::nullopt;
    const std::string address = host.find(':') == std::string::npos ? host : "[" + host + "]";
    for (const auto& [terminal, option] : Terminals) {
        const QString found = QStandardPaths::findExecutable(terminal);
        if (found.isEmpty())
            continue;
        return InteractiveSession{found.toStdString(),
                                  {option, client.toStdString(), "-P", std::to_string(port), "-o",
                                   "UserKnownHostsFile=" + knownHostsFile, "-o", "StrictHostKeyChecking=ask",
                                   "orvan@" + address + ":" + DataFolder + "/"}};
    }
    return std::nullopt;
}

bool InteractiveSession::Start(const std::string& folder) const
{
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    return QProcess::startDetached(QString::fromStdString(program), list, QString::fromStdString(folder));
}

} // namespace siphon
