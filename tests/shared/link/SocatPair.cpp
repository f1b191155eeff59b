/*
 * Provides the serial test harness. The SocatPair constructor forks socat, which links two raw
 * pseudo-terminals into a temporary folder, then waits until both links appear. PeerPort opens one
 * end non-blocking in raw mode and offers a write and two reads, each bounded by a deadline; both
 * reads go through ReadWhile with different stop conditions. Kill, which the destructor also runs,
 * stops socat and reaps it.
 */
#include "SocatPair.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Reads into a string while more returns true and the deadline has not passed. A poll timeout
// loops back so the deadline check ends the loop. End of file, or any read error other than
// EAGAIN, stops early and returns what has arrived.
std::string ReadWhile(int fd, int timeoutMs, const std::function<bool(const std::string&)>& more)
{
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (more(got)) {
        // The time left is recomputed on each pass, so many short reads share one total timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EAGAIN)
            break;
    }
    return got;
}

}  // namespace

SocatPair::SocatPair()
{
    // With no temporary folder there is nowhere to put the links, so ready_ stays false.
    if (dir_.path.empty())
        return;
    // raw and echo=0 make socat pass bytes through unchanged, and link= places each
    // pseudo-terminal's name in the temporary folder.
    std::string a = "pty,raw,echo=0,link=" + PathA();
    std::string b = "pty,raw,echo=0,link=" + PathB();
    std::string log = dir_.File("socat.log");
    // -d -d raises socat's log level, and -lf writes that log to socat.log in the same folder.
    const char* argv[] = {"socat", "-d", "-d", "-lf", log.c_str(), a.c_str(), b.c_str(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
        // socat ends with the test, even when the test dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The child's standard streams go to /dev/null, so socat prints nothing into the test
        // output.
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp("socat", const_cast<char**>(argv));
        // Reached only when execvp fails, for example when socat is not installed.
        _exit(127);
    }
    if (pid_ < 0)
        return;
    // The links appear only after socat has started, so the parent polls every 20 ms for up to 10
    // seconds. If they never appear, Ready stays false.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        std::error_code ec;
        if (std::filesystem::exists(PathA(), ec) && std::filesystem::exists(PathB(), ec)) {
            ready_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SocatPair::~SocatPair()
{
    Kill();
}

void SocatPair::Kill()
{
    // SIGTERM is followed by a blocking waitpid, so the child is reaped before pid_ is cleared. A
    // second call does nothing.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

PeerPort::PeerPort(const std::string& path)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal. O_NONBLOCK lets
    // ReadWhile and Write do their waiting with poll.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
        // Raw mode stops the peer end from translating newlines or echoing bytes back.
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
}

PeerPort::~PeerPort()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool PeerPort::Write(const std::string& bytes)
{
    size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // A short or failed write waits up to 50 ms for room and tries again, until all bytes are out
    // or five seconds pass. The result is true only when every byte was written.
    while (done < bytes.size() && Clock::now() < deadline) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 50);
    }
    return done == bytes.size();
}

std::string PeerPort::ReadCount(size_t count, int timeoutMs)
{
    return ReadWhile(fd_, timeoutMs, [count](const std::string& got) { return got.size() < count; });
}

std::string PeerPort::ReadUntil(const std::string& tail, int timeoutMs)
{
    return ReadWhile(fd_, timeoutMs, [&tail](const std::string& got) {
        // Keeps reading while the text is shorter than tail or does not end with it.
        return got.size() < tail.size() || got.compare(got.size() - tail.size(), tail.size(), tail) != 0;
    });
}
