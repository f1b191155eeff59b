#include "FileListPanel.h"

#include "FileLists.h"
#include "MessageService.h"
#include "SshSession.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace siphon {

FileListPanel::FileListPanel(DownloadControls& ui, SessionWorker& worker, Hooks hooks)
    : ui(ui), worker(worker), hooks(std::move(hooks))
{
}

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
    if (hooks.listingAvailable())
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
    fillingList = type ? type->list : nullptr;
    if (!type)
        return;
    request.fillList = true;
    request.listFolder = type->folder;
    request.listByMonth = type->list == ui.listRaw || type->list == ui.listResults;
    hooks.status(type->status);
}

void FileListPanel::Fill(const std::vector<std::string>& entries)
{
    if (!fillingList)
        return;
    fillingList->clear();
    for (const std::string& entry : entries) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry), fillingList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    ui.pbProgress->setMaximum(std::max<int>(1, static_cast<int>(entries.size())));
    ui.pbProgress->setValue(static_cast<int>(entries.size()));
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
    hooks.refresh();
}

QListWidget* FileListPanel::ListOfButton(const QObject* button) const
{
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
    if (checked.size() != 2)
        return;
    for (int i = checked[0]; i <= checked[1]; ++i)
        list->item(i)->setCheckState(Qt::Checked);
}

void FileListPanel::TypeBoxClicked(QCheckBox* box)
{
    QListWidget* list = box == ui.chkKobu ? ui.listKobu : ui.listImage;
    QWidget* sheet = list->parentWidget();
    ui.pcFiles->setTabVisible(ui.pcFiles->indexOf(sheet), box->isChecked());
    if (!box->isChecked() || !ui.rbNow->isChecked())
        return;
    ui.pcFiles->setCurrentWidget(sheet);
    list->clear();
    if (!hooks.listingAvailable()) {
        filled.erase(list);
        hooks.refresh();
    }
}

bool FileListPanel::Transfers(const FileType& type) const
{
    return type.box->isChecked() && (type.list != ui.listArchive || ui.rbNow->isChecked());
}

void FileListPanel::StartTransfer()
{
    filesToTransfer = 0;
    ui.listNames->clear();
    for (const FileType& type : FileTypes()) {
        if (!Transfers(type))
            continue;
        for (int i = 0; i < type.list->count(); ++i)
            filesToTransfer += type.list->item(i)->checkState() == Qt::Checked ? 1 : 0;
    }
    ui.pbProgress->setMaximum(filesToTransfer);
    filesTransferred = 0;
    TransferNextFile();
}

std::string FileListPanel::TakeNextFile()
{
    for (const FileType& type : FileTypes()) {
        if (!Transfers(type))
            continue;
        for (int i = 0; i < type.list->count(); ++i) {
            QListWidgetItem* item = type.list->item(i);
            if (item->checkState() == Qt::Checked) {
                item->setCheckState(Qt::Unchecked);
                return item->text().toStdString();
            }
        }
    }
    return {};
}

void FileListPanel::TransferNextFile()
{
    if (filesTransferred >= filesToTransfer) {
        hooks.finish(true, {});
        return;
    }
    ++filesTransferred;
    ui.pbProgress->setValue(filesTransferred);
    hooks.status("Transfering file " + std::to_string(filesTransferred) + " of " + std::to_string(filesToTransfer));
    const std::string remote = TakeNextFile();
    const std::size_t slash = remote.rfind('/');
    const std::string name = remote.substr(slash + 1);
    std::string folder = ui.txtDestination->text().toStdString();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string below = DataFolder + "/";
    if (ui.chkReplicateDirectoryStructure->isChecked() && remote.rfind(below, 0) == 0)
        folder += remote.substr(below.size(), slash + 1 - below.size());
    struct stat status {};
    if (remote.empty()) {
        hooks.finish(false, "the next file is no longer selected.");
        return;
    }
    if (name.empty() || name == "." || name == ".." || folder.find("/../") != std::string::npos) {
        hooks.finish(false, "the remote path " + remote + " is refused: it leaves its folder.");
        return;
    }
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        hooks.finish(false, "the destination directory does not exist.");
        return;
    }
    const std::string local = FreeLocalName(folder, name);
    const bool restart = filesTransferred % 500 == 0;
    worker.Post(
        [remote, local, folder, restart](RemoteSession& session) {
            if (restart)
                session.RestartSftp();
            session.Download(remote, local);
            // The copy stays before the instrument's file is moved or deleted.
            SshSession::SyncFolder(folder);
        },
        [this, remote, local](const std::string& error) {
            if (error.empty()) {
                if (hooks.stopRequested())
                    ui.listNames->clear();
                AfterDownload(remote);
                return;
            }
            // The name was free: what is there now is this download's part, retried whole next time.
            ::unlink(local.c_str());
            MessageService::Show("Error while transfering " + remote + ": " + error, "Error", MsgButtons::Ok,
                                 MsgIcon::Error);
            hooks.abandon();
        });
}

void FileListPanel::AfterDownload(const std::string& remote)
{
    const std::string name = remote.substr(remote.rfind('/') + 1);
    const bool move = ui.rbMove->isChecked() && remote.find("archive") == std::string::npos;
    const bool remove = !move && ui.rbDelete->isChecked();
    worker.Post(
        [remote, name, move, remove](RemoteSession& session) {
            if (move)
                session.Rename(remote, DataFolder + "/archive/" + name);
            else if (remove)
                session.Unlink(remote);
        },
        [this, remote](const std::string& error) {
            if (!error.empty())
                MessageService::Show("Error while transfering " + remote + ": " + error, "Error", MsgButtons::Ok,
                                     MsgIcon::Error);
            TransferNextFile();
        });
}

} // namespace siphon
