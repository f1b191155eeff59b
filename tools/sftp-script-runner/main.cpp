// sftp-script-runner /script=FILE [/sync-each-file]
// Runs one synchronisation script of siphon: a download-only mirror of a
// remote folder into a local one. With /sync-each-file every download is
// fsynced, also where one syncfs of its file system would do (to measure
// what that costs). The password is the first line of the
// standard input. While it runs it holds a write lock on FILE, and FILE's
// result file (".result" for ".txt") reads "running"; at its end that file
// holds "ok" with the counts of fetched, resumed and replaced files when
// every file was mirrored and that is on the disk, else "failed: " with the
// reason and a line for each entry that was not mirrored; a "leftover: " line
// follows for each temporary file of a name the instrument no longer lists.
// Names and reasons are escaped, one to a line.
#include "FolderMirror.h"
#include "RunResult.h"
#include "SshSession.h"
#include "SyncScript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

namespace {

// Writes the result file; the failure, told, when that failed.
std::string Write(const std::string& resultFile, const siphon::RunResult& result)
{
    const std::string failure = siphon::WriteRunResult(resultFile, result.Text());
    if (!failure.empty())
        std::cerr << "sftp-script-runner: " << failure << "\n";
    return failure;
}

siphon::RunResult Failed(const std::string& reason)
{
    siphon::RunResult result;
    result.state = siphon::RunResult::State::Failed;
    result.summary = reason;
    return result;
}

// Writes the result; the exit status says whether the run was a success. The
// window reads the file, not the status: an "ok" not written whole, or
// whose folder was not synced, gives way to that failure, and is removed
// when even that cannot be written.
int Finish(const std::string& resultFile, const siphon::RunResult& result)
{
    const std::string failure = Write(resultFile, result);
    if (failure.empty())
        return result.state == siphon::RunResult::State::Ok ? 0 : 1;
    if (result.state == siphon::RunResult::State::Ok) {
        siphon::RunResult failed = Failed(failure + " (" + result.summary + ")");
        failed.leftovers = result.leftovers;
        Write(resultFile, failed);
        if (siphon::RunResult::Read(resultFile).state == siphon::RunResult::State::Ok)
            ::unlink(resultFile.c_str());
    }
    return 1;
}

std::string CountsText(const siphon::FolderMirror::Counts& counts)
{
    return "fetched " + std::to_string(counts.fetched) + " resumed " + std::to_string(counts.resumed) + " replaced "
         + std::to_string(counts.replaced);
}

// The whole script through the locked descriptor: closing another descriptor
// of the file would let the lock go.
bool ReadScript(int fd, std::string& text)
{
    char block[4096];
    for (;;) {
        const ssize_t read = ::read(fd, block, sizeof block);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return false;
        if (read == 0)
            return true;
        text.append(block, static_cast<std::size_t>(read));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string option = "/script=";
    const std::string eachFile = "/sync-each-file";
    if (argc < 2 || argc > 3 || std::string(argv[1]).rfind(option, 0) != 0 || (argc == 3 && argv[2] != eachFile)) {
        std::cerr << "usage: sftp-script-runner /script=FILE [" << eachFile << "] (password on standard input)\n";
        return 1;
    }
    const std::string scriptFile = std::string(argv[1]).substr(option.size());
    const std::string resultFile = siphon::ResultFileOf(scriptFile);
    const int script = ::open(scriptFile.c_str(), O_RDWR | O_CLOEXEC);
    if (script < 0)
        return Finish(resultFile, Failed("cannot open the script"));
    if (!siphon::LockScript(script)) {
        std::cerr << "sftp-script-runner: the script is already running\n";
        return 1;
    }
    siphon::RunResult running;
    running.state = siphon::RunResult::State::Running;
    if (!Write(resultFile, running).empty())
        return 1;
    std::string text;
    SyncScript parsed;
    std::string reason;
    if (!ReadScript(script, text))
        return Finish(resultFile, Failed("cannot read the script"));
    if (!SyncScript::Parse(text, parsed, reason))
        return Finish(resultFile, Failed(reason));
    std::string password;
    std::getline(std::cin, password);

    siphon::SshSession session;
    const auto connected
        = session.Connect({parsed.host, parsed.port, parsed.user, password, "/dev/null", parsed.fingerprint, true});
    if (connected != siphon::SshSession::ConnectResult::Connected)
        return Finish(resultFile, Failed(connected == siphon::SshSession::ConnectResult::HostKeyUnknown
                                             ? std::string("the host key is not the one in the script")
                                             : session.LastError()));
    siphon::FolderMirror mirror(session, argc == 3);
    siphon::RunResult result;
    try {
        std::string remote = parsed.remoteFolder;
        while (remote.size() > 1 && remote.back() == '/')
            remote.pop_back();
        mirror.Run(remote, parsed.localFolder);
    } catch (const siphon::SshSession::Error& error) {
        result = Failed(std::string(error.what()) + " (" + CountsText(mirror.Result()) + ")");
    }
    for (const siphon::FolderMirror::Skipped& entry : mirror.NotMirrored())
        result.notMirrored.push_back(entry.path + ": " + entry.reason);
    if (result.state == siphon::RunResult::State::Missing) {
        result.state = mirror.NotMirrored().empty() ? siphon::RunResult::State::Ok : siphon::RunResult::State::Failed;
        result.summary = result.state == siphon::RunResult::State::Ok
                           ? "ok " + CountsText(mirror.Result())
                           : std::to_string(mirror.NotMirrored().size()) + " not mirrored ("
                                 + CountsText(mirror.Result()) + ")";
    }
    for (const siphon::FolderMirror::Skipped& file : mirror.Leftovers())
        result.leftovers.push_back(file.path + ": " + file.reason);
    return Finish(resultFile, result);
}
