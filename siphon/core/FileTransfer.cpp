#include "FileTransfer.h"

#include "DriveInfo.h"
#include "FileLists.h"
#include "FolderLock.h"
#include "FolderMirror.h"
#include "LocalDisk.h"
#include "TemporaryNames.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace siphon {

namespace {

// Renames from to to unless to exists; false when it does.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // A file system without that rename: a second link does not replace either.
    if (errno == EINVAL && ::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) != 0)
            throw RemoteSession::Error("Could not remove " + from + ": " + std::strerror(errno));
        return true;
    }
    if (errno == EEXIST)
        return false;
    throw RemoteSession::Error("Could not rename " + from + " to " + to + ": " + std::strerror(errno));
}

// Where the download into part starts: a part an earlier run left goes on
// as the mirror's do; otherwise a new one is made.
std::uint64_t ResumeFrom(PrefixProof& proof, const std::string& remote, const std::string& part)
{
    if (const std::uint64_t from = proof.ResumeFrom(remote, part); from > 0)
        return from;
    const int made = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0 || ::close(made) != 0)
        throw RemoteSession::Error("Could not create " + part + ": " + std::strerror(errno));
    return 0;
}

// Why the instrument's file must stay, once copied as copied: it changed
// since, or may still be written within the second of its time, judged by
// the clock read before it was copied; empty when it may go.
std::string WhyKept(RemoteSession& session, const std::string& remote, const RemoteSession::RemoteFile& copied,
                    const SettledTime& settled)
{
    const RemoteSession::RemoteFile now = session.Stat(remote);
    if (now.name.empty() || now.folder || now.special || now.size != copied.size || now.modified != copied.modified)
        return "it changed after it was copied";
    if (settled.SettledWhateverTheListing(now.modified))
        return {};
    const std::vector<RemoteSession::RemoteFile> listing
        = session.ReadDirectory(remote.substr(0, std::max<std::size_t>(remote.rfind('/'), 1)), true);
    return settled.Settled(now.modified, SettledTime::Listing(listing)) ? std::string() : "it may still be written";
}

} // namespace

void FileTransfer::Start(int count)
{
    settled.reset();
    proof.reset();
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
    const bool judged = file.afterwards != Afterwards::Keep;
    // What was copied, told to the step after the download.
    const auto copied = std::make_shared<RemoteSession::RemoteFile>();
    worker.Post(
        [this, remote, local, folder, name, restart, judged, copied](RemoteSession& session) {
            if (restart)
                session.RestartSftp();
            // The copy is written under a temporary name, which no other run
            // uses while this one holds the folder, and takes a free name
            // only once it is whole.
            const FolderLock lock(folder);
            // The clock that judges the instrument's file is read before the
            // first copy, as a connect reads it: a write during a copy is
            // then near it.
            if (judged && !settled) {
                session.ConnectAgainAskingClock();
                settled = SettledTime::Of(session);
            }
            const std::string part = TemporaryNames::PartOf(local);
            RemoteSession::DownloadOptions options;
            if (!proof)
                proof.emplace(session);
            options.resumeFrom = ResumeFrom(*proof, remote, part);
            options.existing = true;
            options.begins = [this, &remote, &part](std::uint64_t length) {
                return proof->Prove(remote, part, length);
            };
            try {
                auto told = std::chrono::steady_clock::now();
                options.progress = [this, &told](std::uint64_t copied, std::uint64_t size) {
                    const auto now = std::chrono::steady_clock::now();
                    if (copied < size && now - told < ProgressEvery)
                        return;
                    told = now;
                    worker.HandBack([this, copied, size] { view.FileProgress(copied, size); });
                };
                *copied = session.Download(remote, part, options);
                for (std::string free = local; !PlaceWithoutReplacing(part, free);)
                    free = FreeLocalName(folder, name);
                // The copy stays before the instrument's file is moved or deleted.
                LocalDisk::SyncFolder(folder);
            } catch (const RemoteSession::Error&) {
                DropPart(session, part);
                throw;
            }
        },
        [this, file, copied](const std::string& error) {
            if (error.empty()) {
                view.FileDownloaded();
                AfterDownload(file, *copied);
                return;
            }
            view.ShowError("Error while transfering " + file.remote + ": " + error);
            view.TransferAbandoned();
        });
}

void FileTransfer::AfterDownload(const File& file, const RemoteSession::RemoteFile& copied)
{
    const std::string& remote = file.remote;
    const std::string name = remote.substr(remote.rfind('/') + 1);
    const bool move = file.afterwards == Afterwards::Move && remote.find("archive") == std::string::npos;
    const bool remove = file.afterwards == Afterwards::Delete;
    worker.Post(
        [this, remote, name, move, remove, copied](RemoteSession& session) {
            if (!move && !remove)
                return;
            const std::string kept = WhyKept(session, remote, copied, *settled);
            if (!kept.empty())
                throw RemoteSession::Error((move ? "not moved to the archive: " : "not deleted: ") + kept);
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
