#pragma once

#include <string>

namespace siphon {

// A run's hold on a local folder it writes its temporary files into: while
// one run holds it, the temporary files there are that run's alone. The
// lock goes with the object, or with the process.
class FolderLock {
public:
    // Throws RemoteSession::Error when another run holds the folder.
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd = -1;
};

} // namespace siphon
