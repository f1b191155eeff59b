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

namespace siphon {

SavedPanels::SavedPanels(DownloadControls& ui, PasswordStore& passwords) : ui(ui), passwords(passwords) {}

std::string SavedPanels::Dir()
{
    return GetSettingsDir("siphon");
}

void SavedPanels::Load()
{
    LoadConnection();
    LoadPanelState(ui.gbDestination, DestinationIni, Dir());
    LoadPanelState(ui.gbDirectories, TransferIni, Dir());
    LoadPanelState(ui.schedule_transfer_panel, TransferIni, Dir());
    if (ui.txtDestination->text().isEmpty())
        ui.txtDestination->setText(QDir::homePath() + QStringLiteral("/My_Data"));
}

void SavedPanels::LoadConnection()
{
    const std::string file = Dir() + ViewIni;
    const std::string typed = ui.txtPassword->text().toStdString();
    std::string legacy;
    {
        IniFile ini(file);
        legacy = ini.ReadString(ui.gbIP->objectName().toStdString(), PasswordKey, std::string());
        if (!legacy.empty()) {
            passwords.Write(PasswordKey, legacy);
            ini.WriteString(ui.gbIP->objectName().toStdString(), PasswordKey, std::string());
        }
    }
    LoadPanelState(ui.gbIP, ViewIni, Dir());
    const std::optional<std::string> stored = passwords.Read(PasswordKey);
    keyringAvailable = stored.has_value();
    if (stored)
        ui.txtPassword->setText(QString::fromStdString(*stored));
    else
        ui.txtPassword->setText(QString::fromStdString(legacy.empty() ? typed : legacy));
}

void SavedPanels::SaveConnection()
{
    const QString password = ui.txtPassword->text();
    {
        ControlEvents::Quiet quiet(ui.txtPassword);
        ui.txtPassword->clear();
        SavePanelState(ui.gbIP, ViewIni, Dir());
        ui.txtPassword->setText(password);
    }
    keyringAvailable = passwords.Write(PasswordKey, password.toStdString());
}

void SavedPanels::SaveSchedule()
{
    SaveConnection();
    SavePanelState(ui.schedule_transfer_panel, TransferIni, Dir());
    SavePanelState(ui.gbDirectories, TransferIni, Dir());
}

void SavedPanels::SaveDestination()
{
    SavePanelState(ui.gbDestination, DestinationIni, Dir());
}

} // namespace siphon
