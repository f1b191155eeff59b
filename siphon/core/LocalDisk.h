#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace siphon {

// When a download is on the local disk. On the kernel's own disk file
// systems that keep no cache of their own below it (ext2/3/4, xfs, btrfs,
// f2fs, tmpfs) one syncfs writes every file of the file system; FUSE,
// network and unknown file systems may keep bytes in caches of their own
// that only an fsync of the file reaches, and on vfat and exfat only an
// fsync flushes the device's cache (a USB stick), so there each file is
// fsynced, several at once. A sync that failed is never tried again and
// trusted: the kernel tells a write-back error once. Every sync is bounded:
// one the disk has not ended in time (a hung network mount) is named and
// left. A failure says which path and why; the folder's syncs throw it as
// RemoteSession::Error.
class LocalDisk {
public:
    // How long the disk may take to sync: this, and a second for each MiB
    // to sync, as a slow card writes.
    static constexpr std::chrono::seconds SyncTime{60};
    static constexpr std::uint64_t SyncBytesPerSecond = 1 << 20;
    // Files synced at once where each is synced: ext4 commits concurrent
    // fsyncs together, a network disk answers them side by side.
    static constexpr std::size_t SyncThreads = 8;

    // The disk of a folder: the write-back errors of what is written on it
    // from now on are seen. With eachFile every file is fsynced, also where
    // one syncfs would do.
    LocalDisk(const std::string& folder, bool eachFile, std::chrono::milliseconds syncTime = SyncTime);
    ~LocalDisk();
    LocalDisk(const LocalDisk&) = delete;
    LocalDisk& operator=(const LocalDisk&) = delete;

    // A complete file whose bytes the next Sync makes stay; where each file
    // is synced, its sync starts now.
    void Add(const std::string& path);
    // Syncs the files added since the last Sync. For each, in order: empty
    // when its bytes are on the disk, else why they may not be. Once a
    // syncfs failed, or a sync did not end in time, nothing more is.
    std::vector<std::string> Sync();
    // Whether a Sync found the disk failing: what was written on it since
    // it was opened may be in the page cache only.
    bool Failed() const { return !failure.empty(); }
    // Syncs the folder, so the entries created or renamed in it stay.
    void SyncEntries() const;

    static void SyncFolder(const std::string& folder);
    // Syncs each folder of the path into the folder above it, up to the
    // root of its file system or a folder this user cannot write in (where
    // nothing below was made by this user).
    static void SyncParents(const std::string& folder);

private:
    struct Work;

    const std::string folder;
    const std::chrono::milliseconds syncTime;
    int fd = -1;
    bool eachFile = false;
    // The files added since the last Sync and their bytes.
    std::vector<std::string> added;
    std::uint64_t addedBytes = 0;
    // Why nothing more synced on this disk is trusted; with failureOfFolder
    // it names the folder, else each file is named with it.
    std::string failure;
    bool failureOfFolder = false;
    // Shared with the sync threads, which a disk that hangs may keep.
    std::shared_ptr<Work> work;
};

} // namespace siphon
