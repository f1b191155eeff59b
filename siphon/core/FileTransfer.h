#pragma once

#include "PrefixProof.h"
#include "SessionWorker.h"
#include "SettledTime.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace siphon {

// The per-file transfer: downloads the files its view hands over one after
// the other, each into a temporary file renamed to a free name of its local
// folder once whole, syncs that folder, then moves the instrument's file to
// the archive folder or deletes it, when it still shows the size and time
// copied and that time is settled (SettledTime, by the instrument's clock as
// read before the transfer's first copy, the session connecting again as a
// connect that asks it does); otherwise it stays, and the view is told. It
// holds the folder's FolderLock while it writes there, and treats a
// temporary file an earlier run left as the mirror does. A failed download
// abandons the transfer; its temporary file is kept when the session was
// lost, for the next transfer to resume, and otherwise removed, and nothing
// else.
class FileTransfer {
public:
    // What happens to the instrument's file once its copy is safe.
    enum class Afterwards { Keep, Move, Delete };

    // One file and where it goes.
    struct File {
        // The remote path; empty when the next file is no longer selected.
        std::string remote;
        std::string destination;
        // The copy keeps its folders below the data folder.
        bool replicate = false;
        Afterwards afterwards = Afterwards::Keep;
    };

    class View {
    public:
        virtual ~View() = default;
        // File number of count is next.
        virtual void FileStarting(int number, int count) = 0;
        // The next file, taken from the selection.
        virtual File TakeNextFile() = 0;
        // The bytes of the file under way copied so far, now and then.
        virtual void FileProgress(std::uint64_t copied, std::uint64_t size) = 0;
        virtual void FileDownloaded() = 0;
        virtual void ShowError(const std::string& text) = 0;
        // The end of the transfer; a failure says what happened.
        virtual void TransferEnded(bool success, const std::string& failure) = 0;
        // A download failed: the transfer is over.
        virtual void TransferAbandoned() = 0;
    };

    FileTransfer(SessionWorker& worker, View& view) : worker(worker), view(view) {}

    // Transfers count files.
    void Start(int count);

private:
    // How often the bytes of a file under way are told.
    static constexpr std::chrono::milliseconds ProgressEvery{100};

    void Next();
    // Moves or deletes the instrument's file, only when it still shows the
    // size and time copied and that time is settled; otherwise keeps it and
    // says so.
    void AfterDownload(const File& file, const RemoteSession::RemoteFile& copied);

    SessionWorker& worker;
    View& view;
    int filesToTransfer = 0;
    int filesTransferred = 0;
    // The instrument's clock, read on the worker before the first copy.
    std::optional<SettledTime> settled;
    // The instrument's hash, found once a transfer, on the worker.
    std::optional<PrefixProof> proof;
};

} // namespace siphon
