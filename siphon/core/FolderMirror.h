#pragma once

#include "SshSession.h"

#include <cstdint>
#include <functional>
#include <string>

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

// The mirror rule: a missing copy is fetched; a shorter copy whose bytes begin
// the remote file is resumed (beginsRemote compares them); otherwise a remote
// file newer than its copy replaces it whole; anything else is kept.
MirrorAction ChooseMirrorAction(const LocalCopy& local, const RemoteSession::RemoteFile& remote,
                                const std::function<bool()>& beginsRemote);

// Mirrors a remote folder and its sub-folders into a local folder by that
// rule. A replacement is downloaded into a hidden name in the same folder and
// renamed over the old copy once complete and synced. Nothing local is
// deleted. Failures throw RemoteSession::Error.
class FolderMirror {
public:
    struct Counts {
        int fetched = 0;
        int resumed = 0;
        int replaced = 0;
    };

    // The bytes compared before resuming: the last ones of the overlap.
    static constexpr std::uint64_t CheckedOverlap = 64 * 1024;

    explicit FolderMirror(RemoteSession& session) : session(session) {}

    void Run(const std::string& remoteFolder, const std::string& localFolder);
    const Counts& Result() const { return counts; }

private:
    void File(const std::string& remote, const std::string& local, const RemoteSession::RemoteFile& entry);
    bool BeginsRemote(const std::string& remote, const std::string& local, std::uint64_t localSize);

    RemoteSession& session;
    Counts counts;
};

} // namespace siphon
