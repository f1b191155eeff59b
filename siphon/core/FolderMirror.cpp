#include "FolderMirror.h"

#include "FileSync.h"
#include "FolderLock.h"
#include "LocalFile.h"
#include "TemporaryNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_set>
#include <vector>

namespace siphon {

namespace {

const std::string CutOff = "not copied: the session to the instrument was lost while it was under way";
const std::string NotReached = "not reached: the session to the instrument was lost";

std::string RemotePath(const std::string& folder, const std::string& name)
{
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

bool SafeName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The folder itself and the one above, as a listing shows them; listed as
// anything else, such a name leaves its folder.
bool ListedFolderItself(const RemoteSession::RemoteFile& entry)
{
    return entry.folder && (entry.name == "." || entry.name == "..");
}

LocalCopy Inspect(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return {};
    return {true, S_ISREG(status.st_mode), static_cast<std::uint64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::uint32_t>(status.st_mode & 07777)};
}

[[noreturn]] void LocalFailure(const std::string& what)
{
    throw RemoteSession::Error(what + ": " + std::strerror(errno));
}

// A new file holding the first length bytes of another.
void CopyLocal(const std::string& from, const std::string& to, std::uint64_t length)
{
    const LocalFile out(to, O_WRONLY | O_CREAT | O_EXCL);
    if (out.fd < 0)
        LocalFailure("Could not create " + to);
    const bool read = LocalFile::Read(from, length, [&](const char* bytes, std::size_t size) {
        if (const int error = WriteAll(out.fd, std::string_view(bytes, size))) {
            errno = error;
            LocalFailure("Could not write " + to);
        }
    });
    if (!read)
        throw RemoteSession::Error("Could not read " + from + ": it changed while it was copied");
}

// Whether two local files hold the same bytes; false too when either does
// not read.
bool SameBytes(const std::string& one, const std::string& other)
{
    const LocalFile theirs(other, O_RDONLY);
    struct stat mine {};
    struct stat their {};
    if (theirs.fd < 0 || ::lstat(one.c_str(), &mine) != 0 || ::fstat(theirs.fd, &their) != 0
        || mine.st_size != their.st_size)
        return false;
    std::vector<char> block;
    off_t at = 0;
    bool same = true;
    const bool read = LocalFile::Read(one, static_cast<std::uint64_t>(mine.st_size), [&](const char* bytes,
                                                                                       std::size_t size) {
        block.resize(size);
        for (std::size_t got = 0; same && got < size;) {
            const ssize_t more = ::pread(theirs.fd, block.data() + got, size - got, at + static_cast<off_t>(got));
            if (more < 0 && errno == EINTR)
                continue;
            same = more > 0;
            got += same ? static_cast<std::size_t>(more) : 0;
        }
        same = same && std::memcmp(bytes, block.data(), size) == 0;
        at += static_cast<off_t>(size);
    });
    return read && same;
}

// Gives a local file that modification time; false when that failed.
bool Stamp(const std::string& path, std::int64_t modified)
{
    const timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

void RemoveLocal(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        LocalFailure("Could not remove " + path);
}

// Takes read, write and execute bits the remote entry does not have away
// from a local one; its set-id and sticky bits stay.
void Narrow(const std::string& path, std::uint32_t local, std::uint32_t remote)
{
    if ((local & 0777 & ~remote) != 0 && ::chmod(path.c_str(), local & (07000 | remote)) != 0)
        LocalFailure("Could not change the permissions of " + path);
}

// Makes a local folder, or takes an existing one, with at most the permission
// bits given; the umask narrows a new one further.
void MakeFolder(const std::string& path, std::uint32_t permissions)
{
    if (::mkdir(path.c_str(), permissions) == 0) {
        const std::size_t slash = path.rfind('/');
        LocalDisk::SyncFolder(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    } else if (errno != EEXIST) {
        LocalFailure("Could not create " + path);
    }
    struct stat folder {};
    if (::lstat(path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw RemoteSession::Error("the local " + path + " is in the way: it is not a folder");
    Narrow(path, folder.st_mode & 07777, permissions);
}

} // namespace

bool IsCurrent(const LocalCopy& copy, const RemoteSession::RemoteFile& remote)
{
    return copy.regular && copy.size == remote.size && copy.modified == remote.modified;
}

void DropPart(const RemoteSession& session, const std::string& part)
{
    if (session.IsConnected())
        ::unlink(part.c_str());
}

MirrorAction ChooseMirrorAction(const LocalCopy& local, const RemoteSession::RemoteFile& remote,
                                const std::function<bool()>& beginsRemote)
{
    if (!local.exists)
        return MirrorAction::Fetch;
    if (!local.regular || IsCurrent(local, remote))
        return MirrorAction::Keep;
    if (local.size < remote.size && beginsRemote())
        return MirrorAction::Resume;
    return MirrorAction::Replace;
}

void FolderMirror::Run(const std::string& remoteFolder, const std::string& localFolder)
{
    MakeFolder(localFolder, 0777);
    // The window or an earlier run may have made folders of the path
    // without syncing them.
    LocalDisk::SyncParents(localFolder);
    const FolderLock lock(localFolder);
    Entry(remoteFolder, [&] { Entries(remoteFolder, localFolder); });
}

const SettledTime& FolderMirror::Clock()
{
    if (!settled)
        settled = SettledTime::Of(session);
    return *settled;
}

bool FolderMirror::Unsettled(const LocalCopy& copy, const RemoteSession::RemoteFile& entry)
{
    return copy.regular && copy.size == entry.size && copy.modified == entry.modified - 1;
}

void FolderMirror::Check(const SettledTime::Listing& listing, Batch& finished)
{
    if (checking.empty())
        return;
    std::vector<PrefixProof::Copy> copies;
    for (const Checked& file : checking)
        copies.push_back({file.remote, file.local, file.copy.size});
    const std::vector<bool> shown = proof.Holds(copies);
    std::size_t done = 0;
    try {
        for (; done < checking.size(); ++done) {
            const Checked& file = checking[done];
            Entry(file.remote, [&] {
                if (!shown[done]) {
                    File(file.remote, file.local, file.entry, listing, finished, true);
                    return;
                }
                Trust(file.local, file.copy, file.entry.modified, file.entry.permissions);
                RemoveLocal(TemporaryNames::PartOf(file.local));
            });
            if (finished.files.size() >= PublishedTogether)
                Publish(finished);
        }
    } catch (const RemoteSession::Error&) {
        // The rest are named once the session is lost.
        checking.erase(checking.begin(), checking.begin() + static_cast<std::ptrdiff_t>(done));
        throw;
    }
    checking.clear();
}

bool FolderMirror::Confirmed(const std::string& remote, const std::string& local, const std::string& part,
                             const LocalCopy& copy, std::uint32_t permissions)
{
    if (!SameBytes(local, part))
        return false;
    try {
        Trust(local, copy, Inspect(part).modified, permissions);
        RemoveLocal(part);
    } catch (const RemoteSession::Error& error) {
        skipped.push_back({remote, error.what()});
    }
    return true;
}

void FolderMirror::Trust(const std::string& local, const LocalCopy& copy, std::int64_t modified,
                         std::uint32_t permissions)
{
    // Shown equal to the file as it is now, the copy is one version of it,
    // which is what its second less guarded: the check came a run after the
    // listing of that time, and only a write within that same second after
    // the check could still keep the time.
    if (copy.modified != modified && !Stamp(local, modified))
        LocalFailure("Could not change the time of " + local);
    Narrow(local, copy.permissions, permissions);
}

std::string FolderMirror::Unsettle(const std::string& path, const SettledTime::Listing& listing)
{
    // Written again within its second while it was read, a file keeps its
    // size and time.
    const LocalCopy copy = Inspect(path);
    if (Clock().Settled(copy.modified, listing))
        return {};
    if (!Stamp(path, copy.modified - 1))
        return "Could not change the time of " + path + ": " + std::strerror(errno);
    return {};
}

void FolderMirror::Entry(const std::string& path, const std::function<void()>& work)
{
    try {
        work();
    } catch (const RemoteSession::Error& error) {
        if (!session.IsConnected())
            throw;
        skipped.push_back({path, error.what()});
    }
}

void FolderMirror::Folder(const std::string& remoteFolder, const std::string& localFolder,
                          std::uint32_t permissions)
{
    // The mirror writes into every folder it makes.
    MakeFolder(localFolder, permissions | 0700);
    const FolderLock lock(localFolder);
    Entries(remoteFolder, localFolder);
}

void FolderMirror::Entries(const std::string& remoteFolder, const std::string& localFolder)
{
    std::vector<RemoteSession::RemoteFile> entries;
    try {
        entries = session.ReadDirectory(remoteFolder, true);
    } catch (const RemoteSession::Error&) {
        if (!session.IsConnected())
            skipped.push_back({remoteFolder, NotReached});
        throw;
    }
    std::vector<const RemoteSession::RemoteFile*> folders;
    // Before any download: the disk's errors from now on are seen.
    Batch finished(localFolder, syncEachFile);
    // Copies renamed into it by a run whose folder sync failed or never came
    // stay before any counts as current.
    finished.disk.SyncEntries();
    // The names listed as files, and as anything else.
    std::vector<std::string> listed;
    std::vector<std::string> others;
    const SettledTime::Listing listing(entries);
    // The first entry not yet gone through.
    std::size_t next = 0;
    try {
        for (; next < entries.size(); ++next) {
            const RemoteSession::RemoteFile& entry = entries[next];
            if (ListedFolderItself(entry))
                continue;
            const std::string remote = RemotePath(remoteFolder, entry.name);
            if (entry.folder || entry.special || !SafeName(entry.name) || TemporaryNames::IsTemporary(entry.name))
                others.push_back(entry.name);
            if (!SafeName(entry.name)) {
                skipped.push_back({remote, "the name leaves its folder"});
            } else if (TemporaryNames::IsTemporary(entry.name)) {
                skipped.push_back({remote, "the name is one the mirror keeps for its temporary files"});
            } else if (entry.special) {
                skipped.push_back({remote, "a link, pipe, socket or device: not followed"});
            } else if (entry.folder) {
                folders.push_back(&entry);
            } else {
                listed.push_back(entry.name);
                Entry(remote, [&] { File(remote, localFolder + "/" + entry.name, entry, listing, finished); });
            }
            if (finished.files.size() >= PublishedTogether)
                Publish(finished);
        }
        Check(listing, finished);
        session.Finish();
        Leftover(localFolder, listed, others, finished);
    } catch (const RemoteSession::Error&) {
        // What finished before the failure is kept, the downloads under way
        // first let end; what they leave stays as parts, which the next run
        // resumes.
        try {
            if (session.IsConnected())
                session.Finish();
        } catch (const RemoteSession::Error& error) {
            // The files it leaves under way are named as cut off below once
            // the session is lost; while it lives, with this.
            if (session.IsConnected()) {
                for (const std::string& remote : underWay)
                    skipped.push_back({remote, error.what()});
                underWay.clear();
            }
        }
        try {
            Publish(finished);
        } catch (const RemoteSession::Error& error) {
            // The folder's sync failed: the copies just put in place may not stay.
            skipped.push_back({remoteFolder, error.what()});
        }
        if (!session.IsConnected())
            NameNotMirrored(remoteFolder, localFolder, entries, next);
        checking.clear();
        throw;
    }
    Publish(finished);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string remote = RemotePath(remoteFolder, folders[i]->name);
        const std::size_t named = skipped.size();
        try {
            Entry(remote, [&] { Folder(remote, localFolder + "/" + folders[i]->name, folders[i]->permissions); });
        } catch (const RemoteSession::Error&) {
            // The folders the lost session leaves, this one too unless its own entries are named.
            for (std::size_t rest = skipped.size() == named ? i : i + 1; rest < folders.size(); ++rest)
                skipped.push_back({RemotePath(remoteFolder, folders[rest]->name), NotReached});
            throw;
        }
    }
}

void FolderMirror::NameNotMirrored(const std::string& remoteFolder, const std::string& localFolder,
                                   const std::vector<RemoteSession::RemoteFile>& entries, std::size_t next)
{
    std::unordered_set<std::string> named;
    for (const Skipped& entry : skipped)
        named.insert(entry.path);
    for (const std::string& remote : underWay) {
        if (named.insert(remote).second)
            skipped.push_back({remote, CutOff});
    }
    underWay.clear();
    for (const Checked& file : checking) {
        if (named.insert(file.remote).second)
            skipped.push_back({file.remote, NotReached});
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RemoteSession::RemoteFile& entry = entries[i];
        const std::string remote = RemotePath(remoteFolder, entry.name);
        if (ListedFolderItself(entry) || (!entry.folder && i < next))
            continue;
        // A file whose local copy is current was not left unmirrored.
        if (!entry.folder && !entry.special && SafeName(entry.name) && !TemporaryNames::IsTemporary(entry.name)
            && IsCurrent(Inspect(localFolder + "/" + entry.name), entry))
            continue;
        if (named.insert(remote).second)
            skipped.push_back({remote, NotReached});
    }
}

void FolderMirror::Leftover(const std::string& localFolder, std::vector<std::string>& listed,
                            const std::vector<std::string>& others, Batch& finished)
{
    std::sort(listed.begin(), listed.end());
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(localFolder.c_str()), &::closedir);
    if (!folder)
        LocalFailure("Could not list " + localFolder);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (TemporaryNames::IsTemporary(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        const std::string copy = TemporaryNames::CopyOf(name);
        const auto among = [&](const std::vector<std::string>& entries) {
            return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
                return copy.empty() ? name == TemporaryNames::PartOf(entry) || name == TemporaryNames::FinishedOf(entry)
                                    : copy == entry;
            });
        };
        const bool belongs = copy.empty() ? among(listed) : std::binary_search(listed.begin(), listed.end(), copy);
        const std::string path = localFolder + "/" + name;
        if (belongs || !Inspect(path).regular)
            continue;
        // A part may be whole, and the only copy left: only its user may
        // tell. Nor does a copy go where the instrument lists another kind.
        if (among(others))
            leftovers.push_back({path, "kept: a copy of a file the instrument now lists as a folder or other entry"});
        else if (!TemporaryNames::IsFinished(name))
            leftovers.push_back({path, "kept: an unfinished copy of a file no longer on the instrument"});
        else if (copy.empty())
            leftovers.push_back({path, "kept: a finished copy of a file no longer on the instrument, "
                                       "whose name is too long to be restored"});
        else
            finished.Add({{}, path, localFolder + "/" + copy, MirrorAction::Keep});
    }
}

void FolderMirror::Publish(Batch& finished)
{
    const std::vector<std::string> failures = finished.disk.Sync();
    if (finished.disk.Failed()) {
        // Written before the failure, a part left for the next run may be in
        // the page cache only, which the hash before resuming it would read.
        for (const std::string& part : finished.written)
            ::unlink(part.c_str());
        finished.written.clear();
    }
    if (finished.files.empty())
        return;
    const std::vector<Finished> files = std::move(finished.files);
    finished.files.clear();
    Counts placed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Finished& file = files[i];
        const std::string& named = file.remote.empty() ? file.local : file.remote;
        if (!failures[i].empty()) {
            // Its bytes may not be on the disk, whatever reading it shows
            // now: fetched anew. A copy of a file no longer listed stays.
            if (!file.remote.empty())
                ::unlink(file.temporary.c_str());
            skipped.push_back({named, failures[i]});
            continue;
        }
        // On the disk now, a part is finished: should the rename over its
        // copy fail, the next run puts it in place as it is.
        const std::string done = TemporaryNames::FinishedOf(file.local);
        if (file.temporary != done && ::rename(file.temporary.c_str(), done.c_str()) != 0) {
            skipped.push_back({file.remote, "Could not rename " + file.temporary + ": " + std::strerror(errno)});
            continue;
        }
        if (::rename(done.c_str(), file.local.c_str()) != 0) {
            skipped.push_back({named, "Could not replace " + file.local + ": " + std::strerror(errno)});
            continue;
        }
        if (file.remote.empty())
            leftovers.push_back({file.local, "put in place: a finished copy of a file no longer on the instrument"});
        else
            ++(file.action == MirrorAction::Fetch    ? placed.fetched
               : file.action == MirrorAction::Resume ? placed.resumed
                                                     : placed.replaced);
    }
    finished.disk.SyncEntries();
    counts.fetched += placed.fetched;
    counts.resumed += placed.resumed;
    counts.replaced += placed.replaced;
}

std::uint64_t FolderMirror::ResumeFrom(const std::string& remote, const std::string& local, const std::string& part,
                                       const LocalCopy& copy, const RemoteSession::RemoteFile& entry,
                                       MirrorAction& action)
{
    // The longer beginning is tried first: it leaves less to fetch.
    if (copy.regular && copy.size < entry.size && copy.size > Inspect(part).size) {
        RemoveLocal(part);
    } else if (const std::uint64_t from = proof.ResumeFrom(remote, part, entry.size); from > 0) {
        action = MirrorAction::Resume;
        return from;
    }
    action = ChooseMirrorAction(copy, entry, [&] { return proof.Begins(remote, local, copy.size); });
    if (action != MirrorAction::Resume || copy.size == 0)
        return 0;
    CopyLocal(local, part, copy.size);
    return copy.size;
}

void FolderMirror::File(const std::string& remote, const std::string& local, const RemoteSession::RemoteFile& entry,
                        const SettledTime::Listing& listing, Batch& finished, bool hashed)
{
    const LocalCopy copy = Inspect(local);
    if (copy.exists && !copy.regular)
        throw RemoteSession::Error("the local " + local + " is in the way: it is not a regular file");
    const std::string part = TemporaryNames::PartOf(local);
    const std::string done = TemporaryNames::FinishedOf(local);
    // Decided before any remote command: a current copy, or a download an
    // earlier run finished but did not put in place.
    if (IsCurrent(copy, entry)) {
        Narrow(local, copy.permissions, entry.permissions);
        RemoveLocal(part);
        RemoveLocal(done);
        return;
    }
    const LocalCopy complete = Inspect(done);
    if (IsCurrent(complete, entry)) {
        RemoveLocal(part);
        finished.Add({remote, done, local, copy.exists ? MirrorAction::Replace : MirrorAction::Fetch});
        return;
    }
    if (complete.exists)
        RemoveLocal(done);
    const bool recheck = Unsettled(copy, entry);
    if (recheck && !hashed && entry.size >= PrefixProof::HashedFrom) {
        checking.push_back({remote, local, entry, copy});
        return;
    }
    MirrorAction action = MirrorAction::Fetch;
    std::uint64_t resumeFrom = 0;
    try {
        resumeFrom = ResumeFrom(remote, local, part, copy, entry, action);
    } catch (const RemoteSession::Error&) {
        DropPart(session, part);
        throw;
    }
    const auto ended = [this, remote] {
        const auto found = std::find(underWay.begin(), underWay.end(), remote);
        if (found != underWay.end())
            underWay.erase(found);
    };
    underWay.push_back(remote);
    finished.Writing(part);
    try {
        session.Queue(remote, part, entry, resumeFrom,
                      [this, remote, part, local, action, listing, &finished, ended, recheck, copy,
                       permissions = entry.permissions](const std::string& failure) {
                          if (failure.empty() && recheck && Confirmed(remote, local, part, copy, permissions)) {
                              ended();
                              return;
                          }
                          // Complete, but finished only once its batch is synced.
                          // Under way until then: a session lost asking the clock names it so.
                          const std::string unsettled = failure.empty() ? Unsettle(part, listing) : std::string();
                          ended();
                          if (failure.empty() && unsettled.empty()) {
                              finished.Add({remote, part, local, action});
                              return;
                          }
                          skipped.push_back({remote, failure.empty() ? unsettled : failure});
                          DropPart(session, part);
                      },
                      [this, remote, part](std::uint64_t length) { return proof.Prove(remote, part, length); });
    } catch (const RemoteSession::Error&) {
        // Named as under way once the session is lost, else by the caller.
        if (session.IsConnected())
            ended();
        throw;
    }
}

} // namespace siphon
