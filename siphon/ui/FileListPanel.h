#pragma once

#include "DownloadControls.h"
#include "OperationStep.h"
#include "SessionWorker.h"

#include <functional>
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
// filled over the session, and the chain of downloads of their checked
// entries, each followed by its action on the instrument.
class FileListPanel {
public:
    // What the window does for the panel.
    struct Hooks {
        std::function<bool()> listingAvailable;
        // Lists the active tab through the session (operation 6).
        std::function<void()> refresh;
        // The end of a transfer; a failure says what happened.
        std::function<void(bool success, const std::string& failure)> finish;
        // A download failed: close the session and reset the window.
        std::function<void()> abandon;
        std::function<void(const std::string& text)> status;
        std::function<bool()> stopRequested;
    };

    FileListPanel(DownloadControls& ui, SessionWorker& worker, Hooks hooks);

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
    // The next checked entry of the checked types, unchecked; empty when none.
    std::string TakeNextFile();
    void TransferNextFile();
    // After a download: move or delete the file on the instrument.
    void AfterDownload(const std::string& remote);

    DownloadControls& ui;
    SessionWorker& worker;
    Hooks hooks;
    // The lists that hold a current listing.
    std::set<const QListWidget*> filled;
    QListWidget* fillingList = nullptr;
    int filesToTransfer = 0;
    int filesTransferred = 0;
};

} // namespace siphon
