#pragma once

#include "RemoteSession.h"

#include <cstdint>
#include <functional>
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
};

// The mirror rule: a missing copy is fetched; a shorter copy whose bytes are
// shown to begin the remote file is resumed (beginsRemote compares them);
// otherwise a remote file newer than its copy replaces it whole; anything
// else, a newer local copy included, is kept.
MirrorAction ChooseMirrorAction(const LocalCopy& local, const RemoteSession::RemoteFile& remote,
                                const std::function<bool()>& beginsRemote);

// The command that hashes the first length bytes of a remote file with tool
// ("sha256sum" or "md5sum"), the name quoted for the instrument's shell.
std::string PrefixHashCommand(const std::string& remote, std::uint64_t length, const std::string& tool);

// Mirrors a remote folder and its sub-folders into a local folder by that
// rule. Every download goes to a temporary file beside its copy, renamed over
// it only when complete, synced and given the remote time (the downloads of a
// folder are synced together, a few hundred at a time); a temporary file
// left by a cut run is resumed when its bytes still begin the remote file. A
// file is copied as long as it was listed: what it gains meanwhile comes with
// the next run.
// Bytes are shown equal by a hash the instrument computes (sha256sum, else
// md5sum); without one a file is fetched whole. Nothing local is deleted but
// the mirror's own temporary files. An entry that cannot be mirrored is
// skipped and named; a lost or stalled session throws RemoteSession::Error.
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

    explicit FolderMirror(RemoteSession& session) : session(session) {}

    void Run(const std::string& remoteFolder, const std::string& localFolder);
    const Counts& Result() const { return counts; }
    // The entries not mirrored, remote paths with their reasons.
    const std::vector<Skipped>& NotMirrored() const { return skipped; }

    // The temporary file of a download to local: a short hidden name in the
    // same folder, so any name the file system takes can be replaced.
    static std::string TemporaryFileOf(const std::string& local);

private:
    enum class HashTool { Unknown, Sha256, Md5, None };

    // A download complete in its temporary file, not yet renamed over its copy.
    struct Finished {
        std::string remote;
        std::string part;
        std::string local;
        MirrorAction action;
    };

    void Folder(const std::string& remoteFolder, const std::string& localFolder);
    // Downloads one file into its temporary file, when the rule says so.
    void File(const std::string& remote, const std::string& local, const RemoteSession::RemoteFile& entry,
              std::vector<Finished>& finished);
    // One sync of the file system for all the finished downloads of a
    // folder, then each renamed over its copy, then the folder synced.
    void Publish(const std::string& localFolder, std::vector<Finished>& finished);
    // Whether the first length bytes of the local file are the remote file's.
    bool BeginsRemote(const std::string& remote, const std::string& local, std::uint64_t length);
    // Runs one entry's work; a failure that leaves the session usable is
    // recorded against path, any other is thrown on.
    void Entry(const std::string& path, const std::function<void()>& work);

    RemoteSession& session;
    // The finished downloads that wait for one sync together, at most.
    static constexpr std::size_t PublishedTogether = 256;

    Counts counts;
    std::vector<Skipped> skipped;
    HashTool hashTool = HashTool::Unknown;
};

} // namespace siphon
