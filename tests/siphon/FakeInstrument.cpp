#include "FakeInstrument.h"

#include "TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <stdexcept>

namespace {

const QString Script = QStringLiteral(KV_SOURCE_DIR "/tests/siphon/fake-instrument.sh");

bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string RandomPassword()
{
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, 61);
    const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += alphabet[pick(device)];
    return text;
}

} // namespace

bool FakeInstrument::Available(std::string& reason)
{
    if (::geteuid() != 0) {
        reason = "not root: the fake instrument needs a machine-wide user and sshd, so these tests are skipped";
        return false;
    }
    if (!QFile::exists("/usr/sbin/sshd")) {
        reason = "openssh-server is not installed";
        return false;
    }
    return true;
}

FakeInstrument::FakeInstrument() : password(RandomPassword())
{
    QProcess setup;
    setup.setProcessChannelMode(QProcess::MergedChannels);
    setup.start("/bin/sh", {Script, "setup", dir.path()});
    setup.write((password + "\n").c_str());
    setup.waitForBytesWritten(5000);
    setup.closeWriteChannel();
    if (!setup.waitForFinished(30000) || setup.exitCode() != 0)
        throw std::runtime_error("fake-instrument.sh setup failed: " + setup.readAll().toStdString());
    ports[0] = FreePort();
    do
        ports[1] = FreePort();
    while (ports[1] == ports[0]);
    StartSshd(dir.path() + "/host_key");
}

FakeInstrument::~FakeInstrument()
{
    StopSshd();
    QProcess::execute("/bin/sh", {Script, "teardown", dir.path()});
}

int FakeInstrument::FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void FakeInstrument::StartSshd(const QString& key)
{
    hostKey = key;
    QStringList arguments{"--pdeathsig", "KILL", "/usr/sbin/sshd", "-D", "-e", "-f", dir.path() + "/sshd_config",
                          "-o", "HostKey=" + key};
    for (int port : ports)
        arguments << "-o" << QString("ListenAddress=127.0.0.1:%1").arg(port) << "-o"
                  << QString("ListenAddress=[::1]:%1").arg(port);
    sshd.setProcessChannelMode(QProcess::MergedChannels);
    sshd.start("setpriv", arguments);
    const QDeadlineTimer deadline(15000);
    while (!(Accepts(ports[0]) && Accepts(ports[1]))) {
        if (deadline.hasExpired() || sshd.state() == QProcess::NotRunning)
            throw std::runtime_error("sshd did not start: " + sshd.readAll().toStdString());
        QThread::msleep(20);
    }
}

void FakeInstrument::StopSshd()
{
    if (sshd.state() == QProcess::NotRunning)
        return;
    sshd.terminate();
    if (!sshd.waitForFinished(5000)) {
        sshd.kill();
        sshd.waitForFinished(5000);
    }
}

void FakeInstrument::SetState(const std::string& lines, int port) const
{
    const std::string name = dir.path().toStdString() + "/state" + (port ? "." + std::to_string(port) : "");
    WriteAll(name, lines);
}

std::vector<std::string> FakeInstrument::Commands() const
{
    std::vector<std::string> commands;
    std::istringstream in(ReadAll(dir.path().toStdString() + "/commands.log"));
    std::string line;
    while (std::getline(in, line))
        commands.push_back(line);
    return commands;
}

void FakeInstrument::ClearCommands() const
{
    WriteAll(dir.path().toStdString() + "/commands.log", "");
}

void FakeInstrument::AddFile(const std::string& relativePath, const std::string& bytes, long long modified) const
{
    const std::string path = "/home/orvan/data/" + relativePath;
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    WriteAll(path, bytes);
    QProcess::execute("chown", {"-R", "orvan:", "/home/orvan/data"});
    if (modified)
        QProcess::execute("touch", {"-d", "@" + QString::number(modified), QString::fromStdString(path)});
}

std::string FakeInstrument::Fingerprint() const
{
    QProcess keygen;
    keygen.start("ssh-keygen", {"-l", "-E", "sha256", "-f", hostKey + ".pub"});
    keygen.waitForFinished(10000);
    return keygen.readAllStandardOutput().split(' ').value(1).toStdString();
}

void FakeInstrument::SwapKey()
{
    StopSshd();
    StartSshd(dir.path() + "/spare_key");
}
