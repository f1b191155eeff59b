// sftp-script-runner /script=FILE
// Runs one synchronisation script of siphon: a download-only mirror of a
// remote folder into a local one. The password is the first line of the
// standard input. Writes FILE's name with ".result" for ".txt": "ok" with the
// counts of fetched, resumed and replaced files, or "failed: " and the reason.
#include "FolderMirror.h"
#include "SshSession.h"
#include "SyncScript.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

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
    const auto result = session.Connect({script.host, script.port, script.user, password, "/dev/null", script.fingerprint});
    if (result != siphon::SshSession::ConnectResult::Connected)
        return Finish(resultFile, "failed: " + (result == siphon::SshSession::ConnectResult::HostKeyUnknown
                                                    ? std::string("the host key is not the one in the script")
                                                    : session.LastError()));
    siphon::FolderMirror mirror(session);
    try {
        std::string remote = script.remoteFolder;
        while (remote.size() > 1 && remote.back() == '/')
            remote.pop_back();
        mirror.Run(remote, script.localFolder);
    } catch (const siphon::SshSession::Error& error) {
        return Finish(resultFile, std::string("failed: ") + error.what());
    }
    const siphon::FolderMirror::Counts& counts = mirror.Result();
    return Finish(resultFile, "ok fetched " + std::to_string(counts.fetched) + " resumed "
                                  + std::to_string(counts.resumed) + " replaced " + std::to_string(counts.replaced));
}
