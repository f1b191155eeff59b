#pragma once

#include "LocalDisk.h"
#include "PrefixProof.h"
#include "RemoteSession.h"
#include "SettledTime.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace siphon {

// What a download-only mirror does with one remote file.
enum class MirrorAction { Fetch, Resume, Replace, Keep };

// The local side of one remote file, as lstat sees it.
struct LocalCopy {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970
    std::uint32_t permissions = 0;
};

// Whether a copy is current: a regular file of the remote size and time.
bool IsCurrent(const LocalCopy& copy, const RemoteSession::RemoteFile& remote);

// A part that a failed download leaves: kept only when the session was lost,
// for the next run to resume; otherwise removed.
void DropPart(const RemoteSession& session, const std::string& part);

// The mirror rule: a missing copy is fetched; a copy of the remote size and
// time is current and kept; a shorter copy whose bytes are shown to begin
// the remote file is resumed (beginsRemote compares them); any other copy is
// replaced whole. Something other than a regular file is kept: it is in the
// way.
MirrorAction ChooseMirrorAction(const LocalCopy& local, const RemoteSession::RemoteFile& remote,
                                const std::function<bool()>& beginsRemote);

// Mirrors a remote folder and its sub-folders into a local folder by that
// rule, holding the FolderLock of each local folder it works in. Every
// download goes to a temporary file beside its copy and is renamed over it
// only when complete, on the disk (LocalDisk: the downloads of a folder are
// synced together, a few hundred at a time, and before a failure ends the
// run) and given the remote time and permissions; then the folder is
// synced. Each folder is synced as it is entered, before anything in it
// counts as current, and the folders of the local path into theirs. A
// download is "finished" only once its sync succeeded; one whose sync failed
// is named and fetched anew by the next run. Several files of a
// folder are copied at once, its sub-folders after them. A finished
// temporary file left by an earlier run is put in place; a part (of 64 KiB
// at least) is resumed when its bytes still begin the remote file, and
// otherwise removed; the temporary files of a file no longer on the
// instrument are kept (a finished one put in place, unless its name is now
// listed as a folder or other entry). A file is copied as it
// was listed: what it gains meanwhile comes with the next run; one cut short
// or written over while it is copied is named and left for the next run, and
// so is a long one read over several channels whose bytes are not shown to
// be one version's (another open of its path may be another file). A
// copy whose remote time is not settled (SettledTime: near or after the
// instrument's clock, near this computer's, or among the newest of its
// folder) may have been written again
// within that second, at the same size, while it was read: it is put in
// place a second older, so the next run checks it again, a short one by
// fetching it again beside the other files, a long one by the instrument's
// hash, asked for the folder's long ones together (without one, fetched
// again); a copy shown equal takes the remote time.
// Bytes are shown equal by a hash the instrument computes (PrefixProof),
// also where it allows one channel, SFTP's then closed for it; without one a
// file is fetched whole, and a long one read over one channel. Nothing local
// is deleted but
// the mirror's own temporary files. An entry that cannot be mirrored (a
// link, a device, a name kept for temporary files, an unreadable file) is
// skipped and named; a lost or stalled session throws RemoteSession::Error,
// once every entry it leaves not mirrored is named.
class FolderMirror {
public:
    struct Counts {
        int fetched = 0;
        int resumed = 0;
        int replaced = 0;
    };

    struct Skipped {
        std::string path;
        std::string reason;
    };

    // With syncEachFile every download is fsynced, also where one syncfs of
    // its file system would do.
    explicit FolderMirror(RemoteSession& session, bool syncEachFile = false)
        : session(session), syncEachFile(syncEachFile), proof(session)
    {
    }

    // Throws RemoteSession::Error when another run writes into localFolder.
    void Run(const std::string& remoteFolder, const std::string& localFolder);
    const Counts& Result() const { return counts; }
    // The entries not mirrored, remote paths with their reasons.
    const std::vector<Skipped>& NotMirrored() const { return skipped; }
    // The temporary files of names no longer listed: local paths with what was done.
    const std::vector<Skipped>& Leftovers() const { return leftovers; }

private:
    // A download complete in its temporary file (a part not yet synced, or
    // a finished one), not yet renamed over its copy.
    struct Finished {
        std::string remote;
        std::string temporary;
        std::string local;
        MirrorAction action;
    };

    // The finished downloads of a folder that wait for one sync together,
    // and the disk that syncs them.
    struct Batch {
        Batch(const std::string& folder, bool eachFile) : disk(folder, eachFile) {}
        void Add(Finished file)
        {
            disk.Add(file.temporary);
            files.push_back(std::move(file));
        }
        void Writing(const std::string& part) { written.push_back(part); }

        LocalDisk disk;
        std::vector<Finished> files;
        // The parts the run writes in the folder.
        std::vector<std::string> written;
    };

    // A long copy that a run gave a second less, as found, with its remote
    // file's listing.
    struct Checked {
        std::string remote;
        std::string local;
        RemoteSession::RemoteFile entry;
        LocalCopy copy;
    };

    void Folder(const std::string& remoteFolder, const std::string& localFolder, std::uint32_t permissions);
    void Entries(const std::string& remoteFolder, const std::string& localFolder);
    // Queues the download of one file into its temporary file, when the rule
    // says so.
    // listing: its folder's; hashed: the
    // instrument's hash did not show a copy that a run gave a second less
    // equal (Check).
    void File(const std::string& remote, const std::string& local, const RemoteSession::RemoteFile& entry,
              const SettledTime::Listing& listing, Batch& finished, bool hashed = false);
    // Where a download of the file starts: a temporary file or a shorter copy
    // whose bytes begin the remote file is resumed, else it starts anew. The
    // bytes are shown to begin the file as listed: the queue goes on from
    // them only into that version.
    std::uint64_t ResumeFrom(const std::string& remote, const std::string& local, const std::string& part,
                             const LocalCopy& copy, const RemoteSession::RemoteFile& entry, MirrorAction& action);
    // The temporary files of the local folder that belong to no listed file.
    // A temporary file whose name is listed as something other than a file
    // (others) is kept and named, never put in place.
    void Leftover(const std::string& localFolder, std::vector<std::string>& listed,
                  const std::vector<std::string>& others, Batch& finished);
    // The complete downloads of a folder synced, then each renamed finished
    // and over its copy, then the folder synced. Nothing of a batch whose
    // sync failed is put in place: each file is named, its temporary file
    // removed unless it is of a file no longer listed. Once the disk failed,
    // the parts the run wrote there are removed too.
    void Publish(Batch& finished);
    // Whether a copy is one that a run gave a second less (Unsettle), its
    // remote file still of its size: checked again, by a download beside the
    // others when that costs less than a hash command, else by Check.
    static bool Unsettled(const LocalCopy& copy, const RemoteSession::RemoteFile& entry);
    // The long copies of a folder that a run gave a second less (checking),
    // shown by the instrument's hashes of them all, asked together: one shown
    // equal is kept (Trust), any other fetched again.
    void Check(const SettledTime::Listing& listing, Batch& finished);
    // Whether the download that checks such a copy holds its bytes: the copy
    // is then kept (Trust) with the download's time, and the download goes.
    bool Confirmed(const std::string& remote, const std::string& local, const std::string& part,
                   const LocalCopy& copy, std::uint32_t permissions);
    // Keeps a copy shown to hold the remote file's bytes, with the remote
    // time modified and no permission the remote file lacks.
    void Trust(const std::string& local, const LocalCopy& copy, std::int64_t modified, std::uint32_t permissions);
    // The instrument's clock, taken once a run, as a copy is first judged.
    const SettledTime& Clock();
    // Gives a complete download that is not settled a second less; why
    // not, when that failed.
    std::string Unsettle(const std::string& path, const SettledTime::Listing& listing);
    // Once the session is lost: names the entries of a listing that it
    // leaves not mirrored, those from next on whose local copy is not
    // current, those whose check did not end and every folder.
    void NameNotMirrored(const std::string& remoteFolder, const std::string& localFolder,
                         const std::vector<RemoteSession::RemoteFile>& entries, std::size_t next);
    // Runs one entry's work; a failure that leaves the session usable is
    // recorded against path, any other is thrown on.
    void Entry(const std::string& path, const std::function<void()>& work);

    RemoteSession& session;
    const bool syncEachFile;
    // The finished downloads that wait for one sync together, at most.
    static constexpr std::size_t PublishedTogether = 256;

    Counts counts;
    std::vector<Skipped> skipped;
    std::vector<Skipped> leftovers;
    // The remote paths of the files queued whose end was not told yet.
    std::vector<std::string> underWay;
    // The long copies of the folder that wait for their hashes.
    std::vector<Checked> checking;
    PrefixProof proof;
    std::optional<SettledTime> settled;
};

} // namespace siphon
