#include "RunResult.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace siphon {

namespace {

const std::string FailedPrefix = "failed: ";
const std::string NotMirroredPrefix = "not mirrored: ";
const std::string LeftoverPrefix = "leftover: ";

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool WriteWhole(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

RunResult RunResult::Read(const std::string& resultFile)
{
    RunResult result;
    std::ifstream in(resultFile);
    std::string line;
    if (!in || !std::getline(in, line))
        return result;
    if (line == "running") {
        result.state = State::Running;
        return result;
    }
    if (StartsWith(line, "ok")) {
        result.state = State::Ok;
        result.summary = line;
    } else {
        result.state = State::Failed;
        result.summary = StartsWith(line, FailedPrefix) ? line.substr(FailedPrefix.size()) : line;
    }
    while (std::getline(in, line)) {
        if (StartsWith(line, NotMirroredPrefix))
            result.notMirrored.push_back(line.substr(NotMirroredPrefix.size()));
        else if (StartsWith(line, LeftoverPrefix))
            result.leftovers.push_back(line.substr(LeftoverPrefix.size()));
    }
    return result;
}

std::string RunResult::Text() const
{
    switch (state) {
    case State::Missing:
        return {};
    case State::Running:
        return "running\n";
    case State::Ok:
        return summary + "\n";
    case State::Failed:
        break;
    }
    std::string text = FailedPrefix + summary + "\n";
    for (const std::string& entry : notMirrored)
        text += NotMirroredPrefix + entry + "\n";
    return text;
}

std::string ResultFileOf(const std::string& script)
{
    const std::string ending = ".txt";
    if (script.size() > ending.size() && script.compare(script.size() - ending.size(), ending.size(), ending) == 0)
        return script.substr(0, script.size() - ending.size()) + ".result";
    return script + ".result";
}

bool WriteRunResult(const std::string& resultFile, const std::string& text)
{
    const std::string temporary = resultFile + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = WriteWhole(fd, text) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && std::rename(temporary.c_str(), resultFile.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        errno = error;
    }
    return written;
}

bool LockScript(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

bool ScriptLocked(const std::string& script)
{
    const int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace siphon
