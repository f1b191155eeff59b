/*
 * Saves and restores the values of a widget tree's controls in one ini section named after the
 * root. Two mirrored recursive walks handle each control in the same order: first a tab widget's
 * page index, then the children, then the control's own value by its type. Saving holds every
 * write in one IniFile batch and commits it once through CommitPanelFile. CommitPanelFile
 * remembers, across calls, which files have already had a failure shown. Loading reads each key
 * from the file and then checks the file only to tell whether an existing one was unreadable.
 */
#include "PanelState.h"

#include "ColorBox.h"
#include "IniFile.h"
#include "MessageService.h"
#include "PanelControls.h"
#include "SettingsFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

#include <set>

namespace {

const QString timeFormat = QStringLiteral("HH:mm:ss");

// Tries "HH:mm:ss" first, then "HH:mm", so " 07:15 " reads as 07:15:00; text matching neither
// gives an invalid QTime, which the caller replaces.
QTime ReadTime(const std::string& text)
{
    const QString value = QString::fromStdString(text).trimmed();
    const QTime time = QTime::fromString(value, timeFormat);
    return time.isValid() ? time : QTime::fromString(value, QStringLiteral("HH:mm"));
}

void WritePanelControls(IniFile& ini, const std::string& section, QWidget* control)
{
    const std::string key = control->objectName().toStdString();
    // When PageControlOf gives a tab widget for a named control, its current index is stored under
    // that control's own name, before the children are walked.
    if (QTabWidget* pages = PageControlOf(control); pages && !key.empty())
        ini.WriteInteger(section, key, pages->currentIndex());
    for (QWidget* child : ChildControls(control))
        WritePanelControls(ini, section, child);
    // Unnamed controls are still descended into above, so their named children are stored; only
    // their own value has no key.
    if (key.empty())
        return;
    // The chain stops at the first type that matches, so a control writes at most one value key.
    if (auto* colour = dynamic_cast<ColorBox*>(control))
        ini.WriteInteger(section, key, colour->Selected());
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        ini.WriteInteger(section, key, combo->currentIndex());
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        ini.WriteString(section, key, edit->text().toStdString());
    else if (auto* box = qobject_cast<QCheckBox*>(control))
        ini.WriteBool(section, key, box->isChecked());
    else if (auto* radio = qobject_cast<QRadioButton*>(control))
        ini.WriteBool(section, key, radio->isChecked());
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
        ini.WriteInteger(section, key, spin->value());
    else if (auto* picker = qobject_cast<QTimeEdit*>(control))
        ini.WriteString(section, key, picker->time().toString(timeFormat).toStdString());
}

void ReadPanelControls(const IniFile& ini, const std::string& section, QWidget* control)
{
    const std::string key = control->objectName().toStdString();
    // The page is set before the children are restored, in the same order as the save.
    if (QTabWidget* pages = PageControlOf(control); pages && !key.empty())
        pages->setCurrentIndex(ini.ReadInteger(section, key, 0));
    for (QWidget* child : ChildControls(control))
        ReadPanelControls(ini, section, child);
    if (key.empty())
        return;
    if (auto* colour = dynamic_cast<ColorBox*>(control))
        colour->SetSelected(ini.ReadInteger(section, key, 0));
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setCurrentIndex(ini.ReadInteger(section, key, 0));
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(QString::fromStdString(ini.ReadString(section, key, std::string())));
    else if (auto* box = qobject_cast<QCheckBox*>(control))
        box->setChecked(ini.ReadBool(section, key, false));
    else if (auto* radio = qobject_cast<QRadioButton*>(control))
        radio->setChecked(ini.ReadBool(section, key, false));
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
        spin->setValue(ini.ReadInteger(section, key, 0));
    else if (auto* picker = qobject_cast<QTimeEdit*>(control)) {
        // A missing key gives "00:30"; a stored text that parses in neither format gives an
        // invalid time, so 00:30 is applied then as well.
        const QTime time = ReadTime(ini.ReadString(section, key, "00:30"));
        picker->setTime(time.isValid() ? time : QTime(0, 30));
    }
}

} // namespace

bool SavePanelState(QWidget* root, const std::string& iniName, const std::string& folder)
{
    // With no root there is nothing to save, and that counts as success.
    if (!root)
        return true;
    IniFile ini(folder + iniName);
    // The batch reads the file once and keeps every write in memory, so a panel of many keys costs
    // one write of the file, at the commit.
    ini.BeginBatch();
    WritePanelControls(ini, root->objectName().toStdString(), root);
    return CommitPanelFile(ini);
}

bool CommitPanelFile(IniFile& ini)
{
    // The files whose last save failed and was told.
    static std::set<std::string> unsaved;
    // On success the file leaves the set, so a later failure of the same file is shown again.
    if (ini.Commit()) {
        unsaved.erase(ini.FileName());
        return true;
    }
    // The insert fails for a file already in the set: its failure was shown before, so this one
    // returns false without a box.
    if (!unsaved.insert(ini.FileName()).second)
        return false;
    const WholeFile::Outcome& outcome = ini.LastWrite();
    const std::string text = outcome.folderNotSynced
                               ? WholeFile::FolderNotSyncedText(ini.FileName(), outcome)
                               : "Unable to save settings to file: " + ini.FileName() + ": " + outcome.error
                                     + "\nThe file keeps the settings saved before.";
    // Posted with a zero-delay timer, so the box appears only once control is back in the event
    // loop, after the caller has finished.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [text] { MessageService::Show(text, "Error", MsgButtons::Ok, MsgIcon::Error); });
    return false;
}

bool LoadPanelState(QWidget* root, const std::string& iniName, const std::string& folder)
{
    // Unlike saving, a null root gives false.
    if (!root)
        return false;
    const IniFile ini(folder + iniName);
    ReadPanelControls(ini, root->objectName().toStdString(), root);
    const QFileInfo file(QString::fromStdString(ini.FileName()));
    // The defaults have already been applied for a missing file; false only when the path exists
    // but is not a readable regular file, such as a directory.
    return !file.exists() || (file.isFile() && file.isReadable());
}
