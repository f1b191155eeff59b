#pragma once

#include "DownloadControls.h"
#include "FileTransfer.h"
#include "OperationStep.h"
#include "SessionWorker.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QObject;
class QWidget;

namespace siphon {

// The download window's per-file mode: the six file lists on their tabs,
// filled over the session, and the transfer of their checked entries.
class FileListPanel : private FileTransfer::View {
public:
    // What the window does for the panel.
    class Window {
    public:
        virtual ~Window() = default;
        virtual bool ListingAvailable() const = 0;
        // Lists the active tab through the session (operation 6).
        virtual void ListRefresh() = 0;
        // The end of a transfer; a failure says what happened.
        virtual void TransferEnded(bool success, const std::string& failure) = 0;
        // A download failed: close the session and reset the window.
        virtual void AbandonTransfer() = 0;
        virtual void ShowTransferStatus(const std::string& text) = 0;
        virtual bool StopRequested() const = 0;
    };

    FileListPanel(DownloadControls& ui, SessionWorker& worker, Window& window);

    // Whether the active tab's list waits to be filled.
    bool WaitsForFill() const { return ListToFill().has_value(); }
    // Asks the step to fill the active tab's list when it waits; shows which.
    void PrepareFill(StepRequest& request);
    // The list asked for takes the listed entries.
    void Fill(const std::vector<std::string>& entries);
    void MarkNotFilled(const QListWidget* list);
    // After a synchronisation: the lists of the checked types.
    void MarkCheckedNotFilled();

    void RefreshActive();
    void SelectAll(const QObject* button);
    void SelectNone(const QObject* button);
    void SelectBetween(const QObject* button);
    // The Kobu or image box: its tab shown with it, listed in transfer-now mode.
    void TypeBoxClicked(QCheckBox* box);
    // Downloads every checked entry of the checked types, one after the other.
    void StartTransfer();

private:
    // Files from this size on show their bytes on the bar.
    static constexpr std::uint64_t BytesShownFrom = 1024 * 1024;

    struct FileType {
        QWidget* sheet;
        QListWidget* list;
        QCheckBox* box;
        std::string folder;
        const char* status;
    };
    // In the order the transfer takes them: raw, results, summaries, Kobu, image, archive.
    std::vector<FileType> FileTypes() const;
    std::optional<FileType> ListToFill() const;
    // The types whose checked entries a transfer takes.
    bool Transfers(const FileType& type) const;
    QListWidget* ListOfButton(const QObject* button) const;

    // The transfer's view: the checked entries, the progress and the ends.
    void FileStarting(int number, int count) override;
    // The next checked entry of the checked types, unchecked; no remote path when none.
    FileTransfer::File TakeNextFile() override;
    // The bar counts a long file's bytes while it is copied.
    void FileProgress(std::uint64_t copied, std::uint64_t size) override;
    void FileDownloaded() override;
    void ShowError(const std::string& text) override;
    void TransferEnded(bool success, const std::string& failure) override;
    void TransferAbandoned() override;

    DownloadControls& ui;
    Window& window;
    FileTransfer transfer;
    // The lists that hold a current listing.
    std::set<const QListWidget*> filled;
    QListWidget* fillingList = nullptr;
};

} // namespace siphon
