/*
 * Saves and restores the download window's panels in ini files under the settings folder, while
 * the password goes through PasswordStore and not into the ini. Load first moves any password
 * still stored in the ini into the store and blanks it there. Load then restores the panels and
 * asks the store asynchronously; the loaded callback runs only once the store answers. Each store
 * answer sets keyringAvailable and calls keyringAnswered, and PasswordWarning reads that flag.
 */
#include "SavedPanels.h"

#include "ControlEvents.h"
#include "DownloadControls.h"
#include "IniFile.h"
#include "PanelState.h"
#include "PasswordStore.h"
#include "SettingsFolder.h"

#include <QDir>
#include <QFrame>
#include <QLineEdit>

#include <optional>
#include <utility>

namespace siphon {

SavedPanels::SavedPanels(DownloadControls& ui, PasswordStore& passwords, QObject& receiver,
                         std::function<void()> keyringAnswered)
    : ui(ui), passwords(passwords), receiver(receiver), keyringAnswered(std::move(keyringAnswered))
{
}

std::string SavedPanels::Dir()
{
    return GetSettingsDir("siphon");
}

void SavedPanels::Load(std::function<void()> loaded)
{
    LoadConnection(std::move(loaded));
    LoadPanelState(ui.gbDestination, DestinationIni, Dir());
    LoadPanelState(ui.gbDirectories, TransferIni, Dir());
    LoadPanelState(ui.schedule_transfer_panel, TransferIni, Dir());
    // An empty destination defaults to My_Data under the home directory.
    if (ui.txtDestination->text().isEmpty())
        ui.txtDestination->setText(QDir::homePath() + QStringLiteral("/My_Data"));
}

void SavedPanels::LoadConnection(std::function<void()> loaded)
{
    const std::string file = Dir() + ViewIni;
    const std::string typed = ui.txtPassword->text().toStdString();
    std::string legacy;
    {
        IniFile ini(file);
        legacy = ini.ReadString(ui.gbIP->objectName().toStdString(), PasswordKey, std::string());
        if (!legacy.empty()) {
            passwords.Write(PasswordKey, legacy, receiver, [](bool) {});
            ini.WriteString(ui.gbIP->objectName().toStdString(), PasswordKey, std::string());
        }
    }
    LoadPanelState(ui.gbIP, ViewIni, Dir());
    // The restored panel state is not the password source. The password moved out of the ini wins;
    // otherwise the previously typed text is put back.
    ui.txtPassword->setText(QString::fromStdString(legacy.empty() ? typed : legacy));
    const QString shown = ui.txtPassword->text();
    passwords.Read(PasswordKey, receiver, [this, shown, loaded](const std::optional<std::string>& stored) {
        // The stored password replaces the text only if the field still shows what it showed when
        // asked. No answer counts as the keyring being unavailable.
        if (stored && ui.txtPassword->text() == shown)
            ui.txtPassword->setText(QString::fromStdString(*stored));
        Answered(stored.has_value());
        loaded();
    });
}

void SavedPanels::Answered(bool available)
{
    keyringAvailable = available;
    keyringAnswered();
}

std::string SavedPanels::PasswordWarning() const
{
    return UnsavedPasswordWarning(!ui.txtPassword->text().isEmpty(), keyringAvailable);
}

void SavedPanels::SaveConnection()
{
    const QString password = ui.txtPassword->text();
    {
        // The password is blanked while the panel state is saved, so it never reaches the ini. It
        // is restored straight afterwards, all inside the Quiet scope on txtPassword.
        ControlEvents::Quiet quiet(ui.txtPassword);
        ui.txtPassword->clear();
        SavePanelState(ui.gbIP, ViewIni, Dir());
        ui.txtPassword->setText(password);
    }
    passwords.Write(PasswordKey, password.toStdString(), receiver, [this](bool stored) { Answered(stored); });
}

void SavedPanels::SaveSchedule()
{
    // Saving a schedule saves the connection and password too.
    SaveConnection();
    SavePanelState(ui.schedule_transfer_panel, TransferIni, Dir());
    SavePanelState(ui.gbDirectories, TransferIni, Dir());
}

void SavedPanels::SaveDestination()
{
    SavePanelState(ui.gbDestination, DestinationIni, Dir());
}

} // namespace siphon
