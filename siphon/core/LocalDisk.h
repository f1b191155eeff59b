#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace siphon {

// When a download is on the local disk. On the kernel's own disk file
// systems (ext2/3/4, xfs, btrfs, vfat, exfat, f2fs, tmpfs) one syncfs writes
// every file of the file system; FUSE, network and unknown file systems may
// keep bytes in caches of their own that only an fsync of the file reaches,
// so there each file is fsynced, several at once. A sync that failed is
// never tried again and trusted: the kernel tells a write-back error once.
// A failure says which path and why; the folder's syncs throw it as
// RemoteSession::Error.
class LocalDisk {
public:
    // The disk of a folder: the write-back errors of what is written on it
    // from now on are seen. With eachFile every file is fsynced, also where
    // one syncfs would do.
    LocalDisk(const std::string& folder, bool eachFile);
    ~LocalDisk();
    LocalDisk(const LocalDisk&) = delete;
    LocalDisk& operator=(const LocalDisk&) = delete;

    // A complete file whose bytes the next Sync makes stay; where each file
    // is synced, its sync starts now.
    void Add(const std::string& path);
    // Syncs the files added since the last Sync. For each, in order: empty
    // when its bytes are on the disk, else why they may not be.
    std::vector<std::string> Sync();
    // Syncs the folder, so the entries created or renamed in it stay.
    void SyncEntries() const;

    static void SyncFolder(const std::string& folder);

    // Files synced at once where each is synced: ext4 commits concurrent
    // fsyncs together, a network disk answers them side by side.
    static constexpr std::size_t SyncThreads = 8;

private:
    // A thread's work: fsyncs the files added until the disk goes.
    void SyncFiles();

    const std::string folder;
    int fd = -1;
    bool eachFile = false;
    std::size_t added = 0;

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable synced;
    // The files added and not yet taken by a thread, with their place.
    std::deque<std::pair<std::size_t, std::string>> waiting;
    std::size_t unsynced = 0;
    std::vector<std::string> failures;
    bool ending = false;
    std::vector<std::thread> threads;
};

} // namespace siphon
