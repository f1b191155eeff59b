/*
 * Runs the window's per-file mode over six file types, each pairing a tab sheet, a list and a
 * checkbox. The set filled records which lists hold a current listing. Erasing a list from it and
 * calling ListRefresh leads the next step to list it: PrepareFill picks the list and stores it in
 * fillingList, and Fill then writes the entries into it. For a transfer, StartTransfer counts the
 * checked entries and hands the count to FileTransfer. FileTransfer then calls back through the
 * View overrides, and each TakeNextFile call consumes one checked entry.
 */
#include "FileListPanel.h"

#include "FileLists.h"
#include "MessageService.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>

namespace siphon {

// ui and window are declared before transfer, so both are bound by the time transfer receives this
// panel as its view.
FileListPanel::FileListPanel(DownloadControls& ui, SessionWorker& worker, Window& window)
    : ui(ui), window(window), transfer(worker, *this)
{
}

// Each list's parent widget stands for its tab sheet, and code compares it with
// pcFiles->currentWidget() to find the active tab.
std::vector<FileListPanel::FileType> FileListPanel::FileTypes() const
{
    return {
        {ui.listRaw->parentWidget(), ui.listRaw, ui.chkRaw, DataFolder + "/raw", "Updating raw data file list..."},
        {ui.listResults->parentWidget(), ui.listResults, ui.chkResults, DataFolder + "/results",
         "Updating flux results file list..."},
        {ui.listSummaries->parentWidget(), ui.listSummaries, ui.chkSummaries, DataFolder + "/summaries",
         "Updating summary data file list..."},
        {ui.listKobu->parentWidget(), ui.listKobu, ui.chkKobu, DataFolder + "/kobu", "Updating Kobu data file list..."},
        {ui.listImage->parentWidget(), ui.listImage, ui.chkImage, DataFolder + "/image", "Updating Image file list..."},
        {ui.listArchive->parentWidget(), ui.listArchive, ui.chkArchive, DataFolder + "/archive",
         "Updating archive data file list..."},
    };
}

std::optional<FileListPanel::FileType> FileListPanel::ListToFill() const
{
    // No list is chosen while the window reports a listing available.
    if (window.ListingAvailable())
        return std::nullopt;
    const std::vector<FileType> types = FileTypes();
    // The order the lists are tried in: summaries, results, archive, raw, Kobu, image.
    for (int index : {2, 1, 5, 0, 3, 4}) {
        if (ui.pcFiles->currentWidget() == types[index].sheet && !filled.count(types[index].list))
            return types[index];
    }
    return std::nullopt;
}

void FileListPanel::PrepareFill(StepRequest& request)
{
    const std::optional<FileType> type = ListToFill();
    // fillingList is cleared when nothing waits, so a later Fill does nothing.
    fillingList = type ? type->list : nullptr;
    if (!type)
        return;
    request.fillList = true;
    request.listFolder = type->folder;
    // Only the raw and results folders are listed by month.
    request.listByMonth = type->list == ui.listRaw || type->list == ui.listResults;
    window.ShowTransferStatus(type->status);
}

void FileListPanel::Fill(const std::vector<std::string>& entries)
{
    if (!fillingList)
        return;
    // Replaces the list's old entries. Every new entry is checkable and starts checked.
    fillingList->clear();
    for (const std::string& entry : entries) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry), fillingList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // The maximum is at least 1, so an empty listing shows max 1 and value 0, a still and empty
    // bar. A maximum of 0 would animate. With 12 entries the bar shows 12 of 12.
    ui.pbProgress->setMaximum(std::max<int>(1, static_cast<int>(entries.size())));
    ui.pbProgress->setValue(static_cast<int>(entries.size()));
    // ListToFill now skips this list until MarkNotFilled, MarkCheckedNotFilled or RefreshActive
    // erases it.
    filled.insert(fillingList);
}

void FileListPanel::MarkNotFilled(const QListWidget* list)
{
    filled.erase(list);
}

void FileListPanel::MarkCheckedNotFilled()
{
    for (const FileType& type : FileTypes()) {
        if (type.box->isChecked())
            filled.erase(type.list);
    }
}

void FileListPanel::RefreshActive()
{
    for (const FileType& type : FileTypes()) {
        if (ui.pcFiles->currentWidget() == type.sheet)
            filled.erase(type.list);
    }
    // Only the active tab's list was erased, so the refresh lists that one.
    window.ListRefresh();
}

QListWidget* FileListPanel::ListOfButton(const QObject* button) const
{
    // Maps the button to its list by object-name prefix. For example, "btnSumAll" maps to the
    // summaries list. A null button or an unmatched name falls back to the raw list.
    const QString name = button ? button->objectName() : QString();
    const std::pair<const char*, QListWidget*> prefixes[] = {
        {"btnResults", ui.listResults}, {"btnSum", ui.listSummaries}, {"btnArchive", ui.listArchive},
        {"btnKobu", ui.listKobu},       {"btnImage", ui.listImage},
    };
    for (const auto& [prefix, list] : prefixes) {
        if (name.startsWith(QLatin1String(prefix)))
            return list;
    }
    return ui.listRaw;
}

void FileListPanel::SelectAll(const QObject* button)
{
    QListWidget* list = ListOfButton(button);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Checked);
}

void FileListPanel::SelectNone(const QObject* button)
{
    QListWidget* list = ListOfButton(button);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
}

void FileListPanel::SelectBetween(const QObject* button)
{
    QListWidget* list = ListOfButton(button);
    std::vector<int> checked;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            checked.push_back(i);
    }
    // Exactly two checked entries are needed. With entries 3 and 7 checked, entries 3 to 7 become
    // checked. With one or three checked, nothing changes.
    if (checked.size() != 2)
        return;
    for (int i = checked[0]; i <= checked[1]; ++i)
        list->item(i)->setCheckState(Qt::Checked);
}

void FileListPanel::TypeBoxClicked(QCheckBox* box)
{
    // Any box other than chkKobu is taken as the image box.
    QListWidget* list = box == ui.chkKobu ? ui.listKobu : ui.listImage;
    QWidget* sheet = list->parentWidget();
    ui.pcFiles->setTabVisible(ui.pcFiles->indexOf(sheet), box->isChecked());
    // The tab is shown or hidden in every case. The tab switch and relisting happen only when the
    // box is checked in transfer-now mode.
    if (!box->isChecked() || !ui.rbNow->isChecked())
        return;
    ui.pcFiles->setCurrentWidget(sheet);
    list->clear();
    if (!window.ListingAvailable()) {
        filled.erase(list);
        window.ListRefresh();
    }
}

bool FileListPanel::Transfers(const FileType& type) const
{
    // Archive entries transfer only in transfer-now mode. In daily mode they are skipped even when
    // checked.
    return type.box->isChecked() && (type.list != ui.listArchive || ui.rbNow->isChecked());
}

void FileListPanel::StartTransfer()
{
    int filesToTransfer = 0;
    ui.listNames->clear();
    for (const FileType& type : FileTypes()) {
        if (!Transfers(type))
            continue;
        for (int i = 0; i < type.list->count(); ++i)
            filesToTransfer += type.list->item(i)->checkState() == Qt::Checked ? 1 : 0;
    }
    // The count can be 0, so the maximum is held at 1 or more, as in Fill.
    ui.pbProgress->setMaximum(std::max(1, filesToTransfer));
    transfer.Start(filesToTransfer);
}

void FileListPanel::FileStarting(int number, int count)
{
    ui.pbProgress->setMaximum(count);
    ui.pbProgress->setValue(number);
    window.ShowTransferStatus("Transfering file " + std::to_string(number) + " of " + std::to_string(count));
}

FileTransfer::File FileListPanel::TakeNextFile()
{
    FileTransfer::File file;
    file.destination = ui.txtDestination->text().toStdString();
    file.replicate = ui.chkReplicateDirectoryStructure->isChecked();
    // Move, then Delete, is tested in turn; with neither radio checked the file is kept.
    file.afterwards = ui.rbMove->isChecked()     ? FileTransfer::Afterwards::Move
                      : ui.rbDelete->isChecked() ? FileTransfer::Afterwards::Delete
                                                 : FileTransfer::Afterwards::Keep;
    for (const FileType& type : FileTypes()) {
        if (!Transfers(type))
            continue;
        for (int i = 0; i < type.list->count(); ++i) {
            QListWidgetItem* item = type.list->item(i);
            if (item->checkState() == Qt::Checked) {
                // Unchecking the taken entry makes the next call move on to the next one. Entries
                // not yet taken stay checked if the transfer ends early.
                item->setCheckState(Qt::Unchecked);
                file.remote = item->text().toStdString();
                return file;
            }
        }
    }
    // No checked entry is left, so remote stays empty.
    return file;
}

void FileListPanel::FileProgress(std::uint64_t copied, std::uint64_t size)
{
    // A long file's bytes, in thousandths, until the next file starts.
    if (size < BytesShownFrom)
        return;
    ui.pbProgress->setMaximum(1000);
    // Per mille of the bytes copied: 512 KiB of 2 MiB gives 250.
    ui.pbProgress->setValue(static_cast<int>(copied * 1000 / size));
}

void FileListPanel::FileDownloaded()
{
    if (window.StopRequested())
        ui.listNames->clear();
}

void FileListPanel::ShowError(const std::string& text)
{
    MessageService::Show(text, "Error", MsgButtons::Ok, MsgIcon::Error);
}

void FileListPanel::TransferEnded(bool success, const std::string& failure)
{
    window.TransferEnded(success, failure);
}

void FileListPanel::TransferAbandoned()
{
    window.AbandonTransfer();
}

} // namespace siphon
