/*
 * Opens and saves instrument configuration files and writes the calibration backups. Opening reads
 * the whole file, rejects text that IsConfigurationText refuses, and applies LoadedText of it to
 * the tree. It can then send the raw file to the instrument. Saving goes through the non-modal
 * options dialog, then a file dialog, then QueryAndSave, which re-queries the instrument and
 * builds the text from the tree once the Coef reply arrives. WriteFile treats an empty path as a
 * backup named from the network name and local time. The `written` callback runs only after the
 * file is saved.
 */
#include "TfrmConfigFiles.h"

#include "ConfigFileText.h"
#include "MainServices.h"
#include "MessageService.h"
#include "ModalDialog.h"
#include "SettingsFolder.h"
#include "TfrmSaveOptions.h"
#include "WholeFileAside.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// True for the three disconnected models; with no instrument to query, saving writes straight from
// the current tree.
bool IsDisconnected(ModelKind kind)
{
    return kind == Model4410Disconnected || kind == Model4420DSDisconnected || kind == Model4420ADisconnected;
}

// Reads in binary in one pass. Returns false when the file cannot be opened or a hard read error
// occurs. An empty file gives true with empty content.
bool ReadWholeFile(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
    return !in.bad();
}

} // namespace

// The model is fixed at construction and picks the file type: 4410 and 4420A, connected or not,
// use k4x; every other model uses k42.
TfrmConfigFiles::TfrmConfigFiles(QWidget* owner, MainServices* services)
    : QWidget(owner, Qt::Window), services(services), modelKind(services->GetModelKind())
{
    setObjectName("TfrmConfigFiles");
    setWindowTitle("Open/Save Configuration");
    const bool open = modelKind == Model4410 || modelKind == Model4420A || modelKind == Model4410Disconnected
                      || modelKind == Model4420ADisconnected;
    suffix = open ? "k4x" : "k42";
    filter = open ? "KV-4410/KV-4420A (*.k4x);;All Files (*.*)" : "KV-4420 (*.k42);;All Files (*.*)";
}

std::string TfrmConfigFiles::BackupFolder() const
{
    return GetSettingsDir() + "old_cals/";
}

void TfrmConfigFiles::OpenConfiguration()
{
    const QString path = RunFileDialog(this, QString(), QString(), filter, [this](QFileDialog& dialog) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(suffix);
        dialog.selectFile("Configuration");
    });
    // An empty path from the dialog leaves everything as it was.
    if (!path.isEmpty())
        ReadConfiguration(path.toStdString());
}

void TfrmConfigFiles::ReadConfiguration(const std::string& path)
{
    std::string content;
    if (!ReadWholeFile(path, content)) {
        MessageService::Show("Could not read the file " + path + ".", "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    // Anything else would go to the instrument as it stands.
    if (!IsConfigurationText(content)) {
        ShowFromWindow(this, "The file " + path + " does not hold instrument settings.", "Error", MsgButtons::Ok,
                       MsgIcon::Error);
        return;
    }
    // The tree gets LoadedText of the content, while the instrument, if the user agrees, gets the
    // raw file content.
    std::string loaded = LoadedText(content);
    try {
        services->ApplyReply(loaded, true);
    } catch (const xmlError& error) {
        // After a parse error, a false result from the box ends the open.
        if (!ShowFromWindow(this, error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error))
            return;
    }
    // These disconnected models have no instrument to send to, so only success is reported.
    if (modelKind == Model4410Disconnected || modelKind == Model4420DSDisconnected) {
        MessageService::Show("Instrument settings opened.", "Success");
        return;
    }
    if (ShowFromWindow(this, "Instrument settings opened.  Would you like to send these settings to the instrument?",
                       "Success", MsgButtons::YesNo)
        == MsgAnswer::Yes)
        services->SendCommand(content, false);
}

void TfrmConfigFiles::SaveConfiguration()
{
    // Only one options dialog exists at a time; a second Save request raises it. Its closing, by
    // either button or the close box, calls SaveOptionsClosed.
    if (saveOptionsDialog) {
        saveOptionsDialog->raise();
        return;
    }
    saveOptionsDialog = new TfrmSaveOptions(this, modelKind);
    saveOptionsDialog->SetOnClose([this] { SaveOptionsClosed(); });
    saveOptionsDialog->show();
}

void TfrmConfigFiles::SaveOptionsClosed()
{
    // Goes with this window when the connection ends while the file dialog is open.
    const QPointer<TfrmSaveOptions> dialog = saveOptionsDialog;
    if (!dialog)
        return;
    // Cleared before the file dialog runs, so a Save request made meanwhile opens a new options
    // dialog instead of raising this one.
    saveOptionsDialog = nullptr;
    // Read while the dialog is certain to exist, before the file dialog's event loop runs.
    const int sectionMask = dialog->SectionMask();
    QString path;
    // TakeCancelled also resets the flag. After Cancel the path stays empty and nothing is saved.
    if (!dialog->TakeCancelled()) {
        dialog->hide();
        path = RunFileDialog(this, QString(), QString(), filter, [this](QFileDialog& save) {
            save.setAcceptMode(QFileDialog::AcceptSave);
            save.setDefaultSuffix(suffix);
            save.selectFile("Configuration");
        });
    }
    if (dialog)
        dialog->deleteLater();
    // The path must be non-empty here, because an empty path makes WriteFile produce a time-named
    // backup.
    if (!path.isEmpty())
        QueryAndSave(sectionMask, path.toStdString(), {});
}

void TfrmConfigFiles::QueryAndSave(int sectionMask, const std::string& path, std::function<void()> written)
{
    // 4410 and 4420A send seven extra queries first. Every connected model then asks for Inputs,
    // Outputs and Calibrate, each expecting an Ack within 2000 ms. The write is attached only to
    // the Coef query, which has 20000 ms.
    if (IsDisconnected(modelKind)) {
        WriteConfiguration(sectionMask, path, written, false);
        return;
    }
    if (modelKind == Model4410 || modelKind == Model4420A) {
        for (const char* query :
             {"(Network ?)", "(Info ?)", "(Reg ?)", "(Clock ?)", "(CH4 ?)", "(MeteoDevices ?)", "(FlowBox ?)"})
            services->SendAndWait(query, "(Ack", {}, 2000);
    }
    for (const char* query : {"(Inputs ?)", "(Outputs ?)", "(Calibrate ?)"})
        services->SendAndWait(query, "(Ack", {}, 2000);
    services->SendAndWait("(Coef ?)", "Coef",
                          [this, sectionMask, path, written] { WriteConfiguration(sectionMask, path, written, true); },
                          20000);
}

void TfrmConfigFiles::WriteConfiguration(int mask, const std::string& path, const std::function<void()>& written,
                                         bool delayed)
{
    std::string content;
    std::string networkName;
    try {
        const xtree& tree = *services->GetTree();
        // The text and network name are taken from the tree now and captured by value. Any
        // xmlError shows a box and writes nothing.
        content = ConfigurationText(tree, mask);
        networkName = tree.Query("(KV4410(Network(Name)")->GetValue();
    } catch (const xmlError& error) {
        MessageService::Show(error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    if (!delayed) {
        WriteFile(content, path, networkName, written);
        return;
    }
    // The timer is tied to this window, so the write is dropped if the window is destroyed during
    // the 1000 ms delay.
    QTimer::singleShot(WriteDelayMs, this,
                       [this, content, path, networkName, written] { WriteFile(content, path, networkName, written); });
}

void TfrmConfigFiles::WriteFile(const std::string& content, const std::string& path, const std::string& networkName,
                                const std::function<void()>& written)
{
    std::string target = path;
    // A backup's name comes from BackupFolder, the network name and the local time of writing.
    if (target.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        target = BackupFolder() + BackupName(networkName, local);
    }
    const bool backup = path.empty();
    // A slow disk's syncs hold up no window; the box and the calibration
    // command that a backup guards wait for the file to be on the disk.
    SaveWholeFileAside(target, content, [window = QPointer<TfrmConfigFiles>(this), target, backup,
                                         written](const WholeFile::Outcome& outcome) {
        // A failure names the target file. For a backup, the box also says the guarded calibration
        // command was not sent, and `written` never runs.
        if (!outcome.Saved()) {
            std::string text = outcome.folderNotSynced
                                 ? WholeFile::FolderNotSyncedText(target, outcome)
                                 : "Could not save configuraqtion.\n" + target + ": " + outcome.error;
            if (backup)
                text += "\nThe calibration command was not sent.";
            MessageService::Show(text, "Error", MsgButtons::Ok, MsgIcon::Error);
            return;
        }
        // The window is checked through a QPointer because the outcome can arrive after it is
        // gone. A backup skips the success box. A user save continues only when the box returns
        // true.
        if (!window || (!backup && !ShowFromWindow(window, "Instrument settings saved.", "Success")))
            return;
        if (written)
            written();
    });
}
