/*
 * Opens the system's sftp client in a terminal emulator, trying one terminal after another. Find
 * builds each terminal's command line, and Start clears what an earlier start left. StartNext
 * spawns the next terminal and arms the grace timer. Judge runs either when that timer fires or,
 * through a pidfd notifier, when the child ends; it then finishes or tries the next terminal.
 * Finish hands the collected failures to done exactly once. Children stay listed until a later
 * Start finds them reaped.
 */
#include "InteractiveSession.h"

#include "DriveInfo.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

// Passed to posix_spawn, so the terminal inherits this program's environment.
extern char** environ;

namespace siphon {

namespace {

// Terminal emulators and the option after which each takes the command.
const std::pair<const char*, const char*> Terminals[] = {
    {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"},
    {"xfce4-terminal", "-x"},      {"xterm", "-e"},
};

// Starts the terminal in folder as a child in a session of its own, with no
// signal blocked and SIGPIPE at its default; its process id, or 0 with errno
// telling why.
pid_t Spawn(const InteractiveSession::Terminal& terminal, const std::string& folder)
{
    // posix_spawn takes non-const char pointers. The strings belong to terminal, which outlives
    // the call.
    std::vector<char*> argv{const_cast<char*>(terminal.program.c_str())};
    for (const std::string& argument : terminal.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The change of folder happens in the child only, so this process keeps its working directory.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // With a session of its own, the terminal is cut off from this program's controlling terminal
    // and its signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, terminal.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno, and StartNext reads the reason from
    // errno.
    errno = error;
    return error == 0 ? pid : 0;
}

} // namespace

std::vector<InteractiveSession::Terminal> InteractiveSession::Find(const std::string& host, int port,
                                                                   const std::string& knownHostsFile)
{
    const QString client = QStandardPaths::findExecutable("sftp");
    if (client.isEmpty())
        return {};
    // An IPv6 host such as fe80::1 becomes [fe80::1], so the colon before the folder still
    // separates host from path.
    const std::string address = host.find(':') == std::string::npos ? host : "[" + host + "]";
    std::vector<Terminal> found;
    // x-terminal-emulator names one of the others.
    std::vector<QString> programs;
    for (const auto& [terminal, option] : Terminals) {
        const QString path = QStandardPaths::findExecutable(terminal);
        const QString program = QFileInfo(path).canonicalFilePath();
        // Terminals are compared by canonical path. If x-terminal-emulator resolves to the same
        // file as xterm, the later xterm entry is skipped, keeping the first entry's option.
        if (path.isEmpty() || std::find(programs.begin(), programs.end(), program) != programs.end())
            continue;
        programs.push_back(program);
        found.push_back({path.toStdString(),
                         {option, client.toStdString(), "-P", std::to_string(port), "-o",
                          "UserKnownHostsFile=" + knownHostsFile, "-o", "StrictHostKeyChecking=ask",
                          "orvan@" + address + ":" + DataFolder + "/"}});
    }
    return found;
}

InteractiveSession::InteractiveSession(int graceMs)
{
    grace.setSingleShot(true);
    grace.setInterval(graceMs);
    // A timeout means the child outlived the grace time without being judged by its end.
    QObject::connect(&grace, &QTimer::timeout, &grace, [this] { Judge(); });
}

InteractiveSession::~InteractiveSession()
{
    // Pidfds and notifiers are released, but no child is signalled, so the terminals keep running.
    for (const std::unique_ptr<Child>& child : children) {
        child->notifier.reset();
        if (child->fd >= 0)
            ::close(child->fd);
    }
}

void InteractiveSession::Start(std::vector<Terminal> list, const std::string& in,
                               std::function<void(const std::string& failure)> then)
{
    // The last start's terminal runs on unjudged.
    grace.stop();
    current = nullptr;
    // Only reaped children are dropped. Unreaped ones keep their notifiers and are left unjudged,
    // since current is now null.
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](const std::unique_ptr<Child>& child) {
                                      if (!Reap(*child))
                                          return false;
                                      child->notifier.reset();
                                      if (child->fd >= 0)
                                          ::close(child->fd);
                                      return true;
                                  }),
                   children.end());
    terminals = std::move(list);
    next = 0;
    folder = in;
    done = std::move(then);
    failures.clear();
    // A missing folder is reported through done without spawning anything.
    if (QFileInfo(QString::fromStdString(folder)).isDir())
        StartNext();
    else
        Finish("there is no such folder");
}

void InteractiveSession::StartNext()
{
    while (next < terminals.size()) {
        const Terminal& terminal = terminals[next++];
        const pid_t pid = Spawn(terminal, folder);
        if (pid == 0) {
            // A terminal that could not be spawned adds its reason, and the loop tries the next
            // one at once.
            failures += (failures.empty() ? "" : "; ") + terminal.program + " could not start: " + std::strerror(errno);
            continue;
        }
        auto child = std::make_unique<Child>();
        child->pid = pid;
        // This is -1 where pidfd_open is unavailable or fails.
        child->fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        Child* watched = child.get();
        // Without a pidfd its end is seen once the grace time is over.
        if (child->fd >= 0) {
            child->notifier = std::make_unique<QSocketNotifier>(child->fd, QSocketNotifier::Read);
            QObject::connect(child->notifier.get(), &QSocketNotifier::activated, &grace, [this, watched] {
                // A pidfd stays readable once the process has ended, so the notifier would keep
                // firing.
                watched->notifier->setEnabled(false);
                if (!Reap(*watched) || watched != current)
                    return;
                // Not while the notifier reports.
                QTimer::singleShot(0, &grace, [this, watched] {
                    if (watched == current)
                        Judge();
                });
            });
        }
        current = watched;
        children.push_back(std::move(child));
        // If the timer fires while the child still runs, Judge counts that as success.
        grace.start();
        return;
    }
    Finish(failures);
}

void InteractiveSession::Judge()
{
    grace.stop();
    const bool ended = Reap(*current);
    const int status = current->status;
    // A child still running, or one that exited 0, ends the search with no failure. One that
    // exited 1 within the grace time adds "xterm ended at once with exit status 1", and the next
    // terminal is tried.
    if (!ended || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        Finish({});
        return;
    }
    // StartNext advanced next before spawning, so next - 1 is the terminal being judged.
    failures += (failures.empty() ? "" : "; ") + terminals[next - 1].program + " ended at once "
              + (WIFEXITED(status) ? "with exit status " + std::to_string(WEXITSTATUS(status))
                                   : std::string("on signal ") + ::strsignal(WTERMSIG(status)));
    current = nullptr;
    StartNext();
}

void InteractiveSession::Finish(const std::string& failure)
{
    current = nullptr;
    // done is moved out and cleared before the call, so it runs once and may call Start again to
    // set a new done.
    const std::function<void(const std::string&)> then = std::move(done);
    done = nullptr;
    then(failure);
}

bool InteractiveSession::Reap(Child& child)
{
    // One that cannot be waited for any more is taken as ended well.
    if (!child.reaped)
        child.reaped = ::waitpid(static_cast<pid_t>(child.pid), &child.status, WNOHANG) != 0;
    return child.reaped;
}

} // namespace siphon
