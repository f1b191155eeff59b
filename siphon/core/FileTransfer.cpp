#include "FileTransfer.h"

#include "DriveInfo.h"
#include "FileLists.h"
#include "SshSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace siphon {

void FileTransfer::Start(int count)
{
    filesToTransfer = count;
    filesTransferred = 0;
    Next();
}

void FileTransfer::Next()
{
    if (filesTransferred >= filesToTransfer) {
        view.TransferEnded(true, {});
        return;
    }
    ++filesTransferred;
    view.FileStarting(filesTransferred, filesToTransfer);
    const File file = view.TakeNextFile();
    const std::string& remote = file.remote;
    const std::size_t slash = remote.rfind('/');
    const std::string name = remote.substr(slash + 1);
    std::string folder = file.destination;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string below = DataFolder + "/";
    if (file.replicate && remote.rfind(below, 0) == 0)
        folder += remote.substr(below.size(), slash + 1 - below.size());
    struct stat status {};
    if (remote.empty()) {
        view.TransferEnded(false, "the next file is no longer selected.");
        return;
    }
    if (name.empty() || name == "." || name == ".." || folder.find("/../") != std::string::npos) {
        view.TransferEnded(false, "the remote path " + remote + " is refused: it leaves its folder.");
        return;
    }
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        view.TransferEnded(false, "the destination directory does not exist.");
        return;
    }
    const std::string local = FreeLocalName(folder, name);
    const bool restart = filesTransferred % 500 == 0;
    worker.Post(
        [this, remote, local, folder, restart](RemoteSession& session) {
            if (restart)
                session.RestartSftp();
            RemoteSession::DownloadOptions options;
            auto told = std::chrono::steady_clock::now();
            options.progress = [this, &told](std::uint64_t copied, std::uint64_t size) {
                const auto now = std::chrono::steady_clock::now();
                if (copied < size && now - told < ProgressEvery)
                    return;
                told = now;
                worker.HandBack([this, copied, size] { view.FileProgress(copied, size); });
            };
            session.Download(remote, local, options);
            // The copy stays before the instrument's file is moved or deleted.
            SshSession::SyncFolder(folder);
        },
        [this, file, local](const std::string& error) {
            if (error.empty()) {
                view.FileDownloaded();
                AfterDownload(file);
                return;
            }
            // The name was free: what is there now is this download's part, retried whole next time.
            ::unlink(local.c_str());
            view.ShowError("Error while transfering " + file.remote + ": " + error);
            view.TransferAbandoned();
        });
}

void FileTransfer::AfterDownload(const File& file)
{
    const std::string& remote = file.remote;
    const std::string name = remote.substr(remote.rfind('/') + 1);
    const bool move = file.afterwards == Afterwards::Move && remote.find("archive") == std::string::npos;
    const bool remove = file.afterwards == Afterwards::Delete;
    worker.Post(
        [remote, name, move, remove](RemoteSession& session) {
            if (move)
                session.Rename(remote, DataFolder + "/archive/" + name);
            else if (remove)
                session.Unlink(remote);
        },
        [this, remote](const std::string& error) {
            if (!error.empty())
                view.ShowError("Error while transfering " + remote + ": " + error);
            Next();
        });
}

} // namespace siphon
