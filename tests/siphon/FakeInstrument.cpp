/*
 * Runs a fake instrument for the tests. A setup pass of the shell script prepares a temporary
 * folder and prints the user's ids. sshd is then started through setpriv and unshare on two
 * loopback ports, and the PID of its listening process is kept. Helpers read /proc/PID/stat for a
 * process's state and parent, and Sessions, OpenFiles, Freeze and Thaw use them to walk the
 * process tree below that listener. SwapKey, LimitSessions and UseSftpServer each change a member,
 * stop sshd and start it again, so StartSshd always reads the latest hostKey, channels and
 * sftpServer.
 */
#include "FakeInstrument.h"

#include "TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

const QString Script = QStringLiteral(KV_SOURCE_DIR "/tests/siphon/fake-instrument.sh");

// setpriv's arguments that run the script in new mount and PID namespaces,
// ended with the test process.
QStringList InNamespaces(const QStringList& arguments)
{
    // --pdeathsig kills unshare when the test process dies. --fork makes the script the new PID
    // namespace's first process, and --kill-child kills it when unshare ends.
    return QStringList{"--pdeathsig", "KILL", "unshare", "--mount", "--pid", "--fork", "--kill-child", "/bin/sh", Script}
         + arguments;
}

std::string RandomPassword()
{
    std::random_device device;
    // The range 0..61 covers each of the 62 characters of the alphabet, so each of the 20 picks
    // can be any of them.
    std::uniform_int_distribution<int> pick(0, 61);
    const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += alphabet[pick(device)];
    return text;
}

struct ProcessStat {
    char state = 0;
    pid_t parent = 0;
};

// A process's state letter and parent; state 0 once it is gone.
ProcessStat Stat(pid_t pid)
{
    // A plain read: a stream's read fails with an exception when the process
    // ends between the opening and the reading.
    std::string text(512, '\0');
    // If the open or the read fails, read stays at -1. The text is then emptied, no ')' is found,
    // and the result keeps state 0 and parent 0.
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t read = fd < 0 ? -1 : ::read(fd, &text[0], text.size());
    if (fd >= 0)
        ::close(fd);
    text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    ProcessStat stat;
    // The command name in parentheses may itself hold spaces or ')', so the last ')' marks where
    // the state letter and the parent PID begin.
    const std::string::size_type end = text.rfind(')');
    if (end != std::string::npos)
        std::istringstream(text.substr(end + 1)) >> stat.state >> stat.parent;
    return stat;
}

// Scans every process in /proc and keeps those whose parent is the given PID, in directory order.
// A process that ends during the scan reads as parent 0 and is skipped.
std::vector<pid_t> Children(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only all-digit entries are processes; entries such as "self" are passed over.
        if (name.find_first_not_of("0123456789") == std::string::npos && Stat(std::stoi(name)).parent == parent)
            children.push_back(std::stoi(name));
    }
    return children;
}

// Waits until a process signalled to stop has stopped, or is gone.
void WaitStopped(pid_t pid)
{
    const QDeadlineTimer deadline(10000);
    // Polls every 100 microseconds. 'T' is stopped, 'Z' is a zombie and 0 means the process is
    // gone. After 10 seconds without one of these, the wait throws.
    for (char state = Stat(pid).state; state != 'T' && state != 'Z' && state != 0; state = Stat(pid).state) {
        if (deadline.hasExpired())
            throw std::runtime_error("process " + std::to_string(pid) + " did not stop");
        QThread::usleep(100);
    }
}

} // namespace

// Fills reason and returns false on the first check that fails; on success reason is left as it
// was.
bool FakeInstrument::Available(std::string& reason)
{
    if (::geteuid() != 0) {
        reason = "not root: the fake instrument needs its own namespaces for its user and sshd, so these tests are "
                 "skipped";
        return false;
    }
    if (!QFile::exists("/usr/sbin/sshd")) {
        reason = "openssh-server is not installed";
        return false;
    }
    return true;
}

// The setup script reads the password as one line on its standard input and must print the uid and
// gid first on its output. A timeout after 30 seconds, a nonzero exit or missing ids each throw
// before any port is drawn.
FakeInstrument::FakeInstrument() : password(RandomPassword())
{
    QProcess setup;
    setup.start("setpriv", InNamespaces({"setup", dir.path()}));
    setup.write((password + "\n").c_str());
    setup.waitForBytesWritten(5000);
    // Closing the write channel gives the script end of input after the password line.
    setup.closeWriteChannel();
    if (!setup.waitForFinished(30000) || setup.exitCode() != 0)
        throw std::runtime_error("fake-instrument.sh setup failed: " + setup.readAllStandardError().toStdString());
    if (!(std::istringstream(setup.readAllStandardOutput().toStdString()) >> uid >> gid))
        throw std::runtime_error("fake-instrument.sh setup named no user ids");
    // Each probe socket is closed before the next one is bound, so the kernel may hand out the
    // same port twice; the second port is drawn again until it differs.
    ports[0] = FreePort();
    do
        ports[1] = FreePort();
    while (ports[1] == ports[0]);
    StartSshd(dir.path() + "/host_key");
}

FakeInstrument::~FakeInstrument()
{
    Thaw();
    StopSshd();
}

// The zeroed address has port 0, so bind lets the kernel choose a free loopback port, and
// getsockname reads it back. The port is only free at that moment; StartSshd checks for "Address
// already in use".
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
    // Any server but the internal one runs as the user's command, through
    // the login shell.
    const QString subsystem = dir.path() + "/sftp-subsystem";
    // For every choice except Internal, sshd runs a generated script that execs the command. Relay
    // runs the relay alone, RelayToGesftpserver runs the relay with the gesftpserver path as an
    // extra argument, and Gesftpserver runs gesftpserver directly. Both relay paths are
    // single-quoted.
    if (sftpServer != SftpServer::Internal) {
        const std::string gesftpserver = "/usr/libexec/gesftpserver";
        // The relay runs from the instrument's folder: the test user may not
        // reach the build's.
        const QString relayProgram = dir.path() + "/sftp-relay";
        // The relay is copied only once per instrument; later restarts reuse the copy.
        if (!QFile::exists(relayProgram) && !QFile::copy(KV_BINARY_DIR "/bin/sftp-relay", relayProgram))
            throw std::runtime_error("cannot copy the relay to " + relayProgram.toStdString());
        const std::string relay = "'" + relayProgram.toStdString() + "' '" + dir.path().toStdString() + "/relay'";
        const std::string command = sftpServer == SftpServer::Relay ? relay
                                  : sftpServer == SftpServer::RelayToGesftpserver ? relay + " " + gesftpserver
                                                                                  : gesftpserver;
        WriteAll(subsystem.toStdString(), "#!/bin/sh\nexec " + command + "\n");
        if (::chmod(subsystem.toLocal8Bit().constData(), 0755) != 0)
            throw std::runtime_error("cannot make " + subsystem.toStdString() + " executable");
    }
    // -D keeps sshd in the foreground so the QProcess tracks it, and -e sends its log to stderr,
    // which is read below.
    QStringList arguments{"sshd", dir.path(), "-D", "-e", "-f", dir.path() + "/sshd_config", "-o", "HostKey=" + key,
                          "-o", QString("MaxSessions=%1").arg(channels), "-o",
                          "Subsystem=sftp " + (sftpServer == SftpServer::Internal ? "internal-sftp" : subsystem)};
    for (int port : ports)
        arguments << "-o" << QString("ListenAddress=127.0.0.1:%1").arg(port) << "-o"
                  << QString("ListenAddress=[::1]:%1").arg(port);
    // Merging the channels lets readAll see the log sshd writes to stderr.
    sshd.setProcessChannelMode(QProcess::MergedChannels);
    sshd.start("setpriv", InNamespaces(arguments));
    // sshd tells of each address it listens on or could not bind; a port
    // taken in the meantime would send the tests to someone else's server.
    QByteArray log;
    const QDeadlineTimer deadline(15000);
    const int addresses = 2 * static_cast<int>(std::size(ports));
    // The counts run over the whole gathered log, so a line split across two reads is counted once
    // it is complete. For example, with two ports there are 4 addresses: three "Server listening
    // on" lines and one "Bind to port" line end the loop, and the check below then throws.
    while (log.count("Server listening on ") + log.count("Bind to port ") < addresses) {
        // Once the deadline has passed, remainingTime is 0, so the wait fails at once and the loop
        // throws instead of spinning.
        if (!sshd.waitForReadyRead(deadline.remainingTime()))
            throw std::runtime_error("sshd did not start: " + (log + sshd.readAll()).toStdString());
        log += sshd.readAll();
    }
    if (log.contains("Address already in use"))
        throw std::runtime_error("sshd did not start: " + log.toStdString());
    // The namespace's first process, sshd after the script.
    listener = Children(static_cast<pid_t>(sshd.processId())).at(0);
}

// Does nothing when sshd is not running. listener is reset to 0 so that Sessions, OpenFiles and
// Freeze see no server until the next start.
void FakeInstrument::StopSshd()
{
    if (sshd.state() == QProcess::NotRunning)
        return;
    // unshare waits for the namespace's first process, whose end ends all the others.
    if (listener > 0)
        ::kill(listener, SIGKILL);
    else
        sshd.kill();
    sshd.waitForFinished(10000);
    listener = 0;
}

void FakeInstrument::SetState(const std::string& lines, int port) const
{
    // Port 0 writes "state"; any other port writes, for example, "state.2222" for port 2222. Every
    // entry under marks is removed before the new state is written.
    const std::string name = dir.path().toStdString() + "/state" + (port ? "." + std::to_string(port) : "");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString() + "/marks"))
        std::filesystem::remove_all(entry.path());
    WriteAll(name, lines);
}

std::vector<std::string> FakeInstrument::Commands() const
{
    std::vector<std::string> commands;
    std::istringstream in(ReadAll(dir.path().toStdString() + "/commands.log"));
    std::string line;
    // getline also yields a last line that has no newline after it.
    while (std::getline(in, line))
        commands.push_back(line);
    return commands;
}

void FakeInstrument::ClearCommands() const
{
    WriteAll(dir.path().toStdString() + "/commands.log", "");
}

std::string FakeInstrument::DataPath(const std::string& relative) const
{
    // The instrument's /home is a folder inside the temporary folder, so this is the data folder
    // as seen from outside the namespace.
    return dir.path().toStdString() + "/home/orvan/data/" + relative;
}

void FakeInstrument::AddFile(const std::string& relativePath, const std::string& bytes, long long modified) const
{
    const QString path = QString::fromStdString(DataPath(relativePath));
    QDir().mkpath(QFileInfo(path).path());
    WriteAll(path.toStdString(), bytes);
    // The file and any folder made for it belong to the user.
    const int dataFolder = QString::fromStdString(DataPath()).size();
    // Walks up from the file, one parent at a time, while the path is longer than DataPath(),
    // which ends in '/'. For "a/b/f" this changes the owner of f, then b, then a, and stops at the
    // data folder itself. Folders that already existed are changed too.
    for (QString owned = path; owned.size() > dataFolder; owned = QFileInfo(owned).path()) {
        if (::chown(owned.toLocal8Bit().constData(), uid, gid) != 0)
            throw std::runtime_error("cannot chown " + owned.toStdString());
    }
    // Written a while before any run the test starts, unless the test says when.
    const time_t when = modified ? static_cast<time_t>(modified) : std::time(nullptr) - WrittenBefore;
    const timespec times[2] = {{when, 0}, {when, 0}};
    if (::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + path.toStdString());
}

std::string FakeInstrument::Fingerprint() const
{
    QProcess keygen;
    keygen.start("ssh-keygen", {"-l", "-E", "sha256", "-f", hostKey + ".pub"});
    keygen.waitForFinished(10000);
    // ssh-keygen -l prints the bit count, the fingerprint and then more fields separated by
    // spaces; field 1 is the fingerprint. If there is no output, value(1) gives an empty string.
    return keygen.readAllStandardOutput().split(' ').value(1).toStdString();
}

void FakeInstrument::SwapKey()
{
    StopSshd();
    // hostKey becomes the spare key, so later restarts by LimitSessions or UseSftpServer keep it.
    StartSshd(dir.path() + "/spare_key");
}

void FakeInstrument::LimitSessions(int limit)
{
    // channels must be set before the restart, because StartSshd passes it as MaxSessions.
    channels = limit;
    StopSshd();
    StartSshd(hostKey);
}

void FakeInstrument::UseSftpServer(SftpServer server)
{
    sftpServer = server;
    StopSshd();
    StartSshd(hostKey);
}

void FakeInstrument::SetRelayCase(const std::string& lines) const
{
    const std::string folder = dir.path().toStdString() + "/relay/";
    // Removes every entry of the relay folder except case, then rewrites case.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "case")
            std::filesystem::remove(entry.path());
    WriteAll(folder + "case", lines);
}

std::vector<std::string> FakeInstrument::RelayLog() const
{
    std::vector<std::string> lines;
    // If no relay has logged yet, the stream fails to open and the result is empty.
    std::ifstream in(dir.path().toStdString() + "/relay/log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<pid_t> FakeInstrument::Sessions() const
{
    if (listener <= 0)
        return {};
    // Breadth-first: found grows while it is walked. An index is used because insert can
    // invalidate iterators, and the size is read again on each pass. The listener itself is not
    // included.
    std::vector<pid_t> found = Children(listener);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::vector<pid_t> below = Children(found[i]);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

int FakeInstrument::OpenFiles(const std::string& relative) const
{
    // Matches against the path as the instrument itself names it, not DataPath. The trailing '/'
    // limits the count to files below that folder.
    const std::string below = "/home/orvan/data/" + relative + "/";
    int open = 0;
    for (pid_t pid : Sessions()) {
        std::error_code error;
        // The error_code overloads keep a process or descriptor that vanishes mid-scan from
        // throwing; such a link is skipped.
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
            if (!error && target.string().rfind(below, 0) == 0)
                ++open;
        }
    }
    return open;
}

void FakeInstrument::Freeze()
{
    // From the top down, each process stopped before its children are
    // listed, so that none forks past it.
    if (listener <= 0)
        throw std::logic_error("sshd is not running");
    // Only the listener's descendants are stopped, so the listener still accepts new connections.
    // The stack makes the walk depth-first.
    std::vector<pid_t> pending = Children(listener);
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        ::kill(pid, SIGSTOP);
        // Waiting for the stop before listing the children means a listed process can no longer
        // fork a child that would be missed.
        WaitStopped(pid);
        const std::vector<pid_t> below = Children(pid);
        pending.insert(pending.end(), below.begin(), below.end());
    }
}

void FakeInstrument::Thaw()
{
    // The destructor calls this before StopSshd, so processes left stopped by Freeze are continued
    // first.
    for (pid_t pid : Sessions())
        ::kill(pid, SIGCONT);
}
