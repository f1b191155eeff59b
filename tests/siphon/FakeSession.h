/*
 * Stands in for siphon::RemoteSession in memory. Connect, Run, ReadDirectory and the file calls
 * answer from public fields set before use. Every command, download, rename and unlink is appended
 * to one list in call order. A single mutex guards the shared state, and one condition variable
 * wakes the blocking calls: a hanging Connect or Run waits for Abort, and Rename waits while
 * holdRenames is set until ReleaseRenames or Abort. aborted stays set until ClearAbort, so until
 * then every Run throws and held renames pass at once.
 */
#pragma once

#include "RemoteSession.h"

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// An instrument without sshd: connects as told, answers commands from a
// table ("df" mounted by default, no list-files command) and records them. A command or connection
// marked to hang blocks until Abort, a held rename until released. Downloads
// write the remote name into the local file. Safe to call from the session worker.
class FakeSession : public siphon::RemoteSession {
public:
    FakeSession()
    {
        // Answers "df" with the data folder mounted, so a session finds it without any setup.
        outputs["df"] = {"/dev/sda1 900 800 100 89% /home/orvan/data\n", ""};
    }

    ConnectResult Connect(const Login& login) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        logins.push_back(login);
        if (hangConnect)
            changed.wait(lock, [this] { return aborted; });
        // A trusted fingerprint that matches turns HostKeyUnknown into a connection. Otherwise an
        // aborted connect reports Failed, and any other result is returned as set. For example,
        // HostKeyUnknown with a different trusted fingerprint returns HostKeyUnknown and leaves
        // the session disconnected.
        connected = connectResult == ConnectResult::Connected && !aborted;
        if (connectResult == ConnectResult::HostKeyUnknown && login.trustedFingerprint == fingerprint)
            connected = true;
        return connected ? ConnectResult::Connected : aborted ? ConnectResult::Failed : connectResult;
    }
    void Disconnect() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        connected = false;
    }
    bool IsConnected() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return connected;
    }
    std::string LastError() const override { return "refused"; }
    std::string Fingerprint() const override { return fingerprint; }
    void Abort() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        aborted = true;
        changed.notify_all();
    }
    void ClearAbort() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        aborted = false;
    }

    CommandOutput Run(const std::string& command) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The command is recorded before any check, so even refused, failing and cancelled
        // commands appear in Commands.
        commands.push_back(command);
        if (!connected)
            throw Error("Not connected");
        if (command == failingCommand)
            throw Error("Channel lost running " + command);
        if (command == hangingCommand)
            changed.wait(lock, [this] { return aborted; });
        // Checked after the hang, so a hanging command is released by Abort and then throws
        // "Cancelled", like every later command.
        if (aborted)
            throw Error("Cancelled");
        const auto found = outputs.find(command);
        if (found != outputs.end())
            return found->second;
        // Any list-files command not in the table gets a "listfiles: not found" answer, so the
        // fallback path runs by default.
        if (command.rfind("/usr/local/bin/listfiles ", 0) == 0)
            return {"", "listfiles: not found"};
        return {};
    }
    std::vector<RemoteFile> ReadDirectory(const std::string& folder, bool) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = folders.find(folder);
        // An unknown folder reads as empty; the flag is ignored.
        return found == folders.end() ? std::vector<RemoteFile>{} : found->second;
    }
    RemoteFile Download(const std::string& remote, const std::string& local, const DownloadOptions&) override
    {
        Record("download " + remote);
        // The file holds the remote path, so its size equals remote.size(). For "/d/a.txt" that is
        // 8 bytes named "a.txt". With no '/', rfind gives npos and npos + 1 is 0, so the whole
        // path becomes the name.
        std::ofstream(local) << remote;
        return {remote.substr(remote.rfind('/') + 1), remote.size(), 0, false};
    }
    // The instrument's files stay as they were downloaded.
    RemoteFile Stat(const std::string& path) override
    {
        return {path.substr(path.rfind('/') + 1), path.size(), 0, false};
    }
    void RestartSftp() override {}
    void Rename(const std::string& from, const std::string& to) override
    {
        // Recorded before the wait, so a held rename already shows in Commands.
        Record("rename " + from + " " + to);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !holdRenames || aborted; });
    }
    // Lets held renames go on.
    void ReleaseRenames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdRenames = false;
        changed.notify_all();
    }
    void Unlink(const std::string& path) override { Record("unlink " + path); }

    std::vector<std::string> Commands() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return commands;
    }

    // Set before the session is in use.
    ConnectResult connectResult = ConnectResult::Connected;
    bool hangConnect = false;
    std::string failingCommand;
    std::string hangingCommand;
    std::string fingerprint = "SHA256:fake";
    bool holdRenames = false;
    std::map<std::string, CommandOutput> outputs;
    std::map<std::string, std::vector<RemoteFile>> folders;
    std::vector<Login> logins;

private:
    void Record(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        commands.push_back(what);
    }

    // mutable so that the const IsConnected and Commands can lock it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool connected = false;
    bool aborted = false;
    std::vector<std::string> commands;
};
