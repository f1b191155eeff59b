// sftp-script-runner /script=FILE
// Runs one synchronisation script of siphon: a download-only mirror of a
// remote folder into a local one. The password is the first line of the
// standard input. Writes FILE's name with ".result" for ".txt": "ok" with the
// counts of fetched and resumed files, or "failed: " and the reason.
#include "SshSession.h"
#include "SyncScript.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Counts {
    int fetched = 0;
    int resumed = 0;
};

bool SafeName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void Mirror(siphon::SshSession& session, const std::string& remote, const std::string& local, Counts& counts)
{
    if (::mkdir(local.c_str(), 0755) != 0 && errno != EEXIST)
        throw siphon::SshSession::Error("Could not create " + local + ": " + std::strerror(errno));
    struct stat folder {};
    if (::lstat(local.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw siphon::SshSession::Error(local + " is not a folder");
    for (const auto& entry : session.ReadDirectory(remote, true)) {
        if (!SafeName(entry.name))
            continue;
        const std::string remotePath = remote + (remote.back() == '/' ? "" : "/") + entry.name;
        const std::string localPath = local + "/" + entry.name;
        if (entry.folder) {
            Mirror(session, remotePath, localPath, counts);
            continue;
        }
        struct stat existing {};
        if (::lstat(localPath.c_str(), &existing) != 0) {
            session.Download(remotePath, localPath);
            ++counts.fetched;
        } else if (S_ISREG(existing.st_mode) && static_cast<std::uint64_t>(existing.st_size) < entry.size) {
            session.Download(remotePath, localPath, static_cast<std::uint64_t>(existing.st_size));
            ++counts.resumed;
        }
    }
}

std::string ResultName(const std::string& script)
{
    const std::string ending = ".txt";
    if (script.size() > ending.size() && script.compare(script.size() - ending.size(), ending.size(), ending) == 0)
        return script.substr(0, script.size() - ending.size()) + ".result";
    return script + ".result";
}

int Finish(const std::string& resultFile, const std::string& text)
{
    std::ofstream(resultFile, std::ios::trunc) << text << "\n";
    return text.rfind("ok", 0) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string option = "/script=";
    if (argc != 2 || std::string(argv[1]).rfind(option, 0) != 0) {
        std::cerr << "usage: sftp-script-runner /script=FILE (password on standard input)\n";
        return 1;
    }
    const std::string scriptFile = std::string(argv[1]).substr(option.size());
    const std::string resultFile = ResultName(scriptFile);
    const int lock = ::open(scriptFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (lock < 0)
        return Finish(resultFile, "failed: cannot open the script");
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::cerr << "sftp-script-runner: the script is already running\n";
        return 1;
    }
    std::stringstream text;
    text << std::ifstream(scriptFile).rdbuf();
    SyncScript script;
    std::string reason;
    if (!SyncScript::Parse(text.str(), script, reason))
        return Finish(resultFile, "failed: " + reason);
    std::string password;
    std::getline(std::cin, password);

    siphon::SshSession session;
    const auto result = session.Connect(script.host, script.port, script.user, password, "/dev/null",
                                        [&](const std::string& offered) { return offered == script.fingerprint; });
    if (result != siphon::SshSession::ConnectResult::Connected)
        return Finish(resultFile, "failed: " + (result == siphon::SshSession::ConnectResult::HostKeyRefused
                                                    ? std::string("the host key is not the one in the script")
                                                    : session.LastError()));
    Counts counts;
    try {
        std::string remote = script.remoteFolder;
        while (remote.size() > 1 && remote.back() == '/')
            remote.pop_back();
        Mirror(session, remote, script.localFolder, counts);
    } catch (const siphon::SshSession::Error& error) {
        return Finish(resultFile, std::string("failed: ") + error.what());
    }
    return Finish(resultFile,
                  "ok fetched " + std::to_string(counts.fetched) + " resumed " + std::to_string(counts.resumed));
}
