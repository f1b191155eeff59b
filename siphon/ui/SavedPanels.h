#pragma once

#include <functional>
#include <string>

class QObject;

namespace siphon {

class DownloadControls;
class PasswordStore;

// The download window's saved panels in the three ini files of the settings
// folder; the password lives in the keyring, never in "siphon_view.ini". The
// keyring answers later, to the receiver; each answer runs keyringAnswered.
class SavedPanels {
public:
    static constexpr const char* ViewIni = "siphon_view.ini";
    static constexpr const char* TransferIni = "siphon_transfer.ini";
    static constexpr const char* DestinationIni = "siphon_destination.ini";
    static constexpr const char* PasswordKey = "txtPassword";

    SavedPanels(DownloadControls& ui, PasswordStore& passwords, QObject& receiver,
                std::function<void()> keyringAnswered);

    static std::string Dir();

    // Every panel in start-up order; a password left in the ini file moves
    // to the keyring. An empty destination becomes "~/My_Data". The password
    // follows from the keyring, unless typed over meanwhile; then loaded runs.
    void Load(std::function<void()> loaded);
    // gbIP to "siphon_view.ini", the password to the keyring.
    void SaveConnection();
    // gbIP, then schedule_transfer_panel and gbDirectories to "siphon_transfer.ini".
    void SaveSchedule();
    void SaveDestination();
    // Whether the keyring took or gave the password last time.
    bool KeyringAvailable() const { return keyringAvailable; }
    // What a schedule armed now needs to say of the password.
    std::string PasswordWarning() const;

private:
    void LoadConnection(std::function<void()> loaded);
    void Answered(bool available);

    DownloadControls& ui;
    PasswordStore& passwords;
    QObject& receiver;
    std::function<void()> keyringAnswered;
    bool keyringAvailable = true;
};

} // namespace siphon
