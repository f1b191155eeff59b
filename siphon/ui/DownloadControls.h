#pragma once

#include "DriveInfo.h"

#include <array>
#include <utility>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimeEdit;
class QTimer;
class QWidget;

namespace siphon {

class ElidedLabel;

// The download window's controls, named and laid out as the window shows
// them (the hidden ones included); the window binds their handlers.
class DownloadControls {
public:
    static constexpr const char* NoValue = "----------";

    // The buttons below each file list, by what they do.
    enum class ListButton { SelectAll, SelectNone, Refresh, SelectBetween };

    explicit DownloadControls(QWidget& window);

    // The panels as a new window shows them.
    void ShowStart();
    // The transfer mode picked: now (per-file lists) or daily.
    void ShowTransferMode(bool now);
    // The nine drive values as "----------".
    void ShowNoValues();
    void ShowDriveInfo(const DriveInfo& drive);
    // An operation under way: the instrument, options and drive panels off.
    void ShowBusy(bool retrieving);
    // Busy, with Stop alone usable: it cancels what is under way.
    void ShowStoppable();
    // Nothing runs: the bar still and empty (a maximum of 0 would animate).
    void ShowNoProgress();
    // Whatever ended: the instrument panel is usable again; the drive,
    // options and interactive session panels wait for a verified
    // connection, which "Retrieve USB Info" can always try.
    void ShowIdle(bool connectionVerified);

    QFrame* gbIP = nullptr;
    QLineEdit* txtIP = nullptr;
    QLineEdit* txtPort = nullptr;
    QLineEdit* txtPassword = nullptr;
    QCheckBox* chkSaveLogin = nullptr;
    QPushButton* btnBrowseInst = nullptr;
    QFrame* gbInfo = nullptr;
    QLabel* lblUSBDriveInformation = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* lblFree = nullptr;
    QLabel* lblNew = nullptr;
    QLabel* lblResults = nullptr;
    QLabel* lblSummary = nullptr;
    QLabel* lblArchive = nullptr;
    QLabel* lblKobu = nullptr;
    QLabel* lblImage = nullptr;
    QLabel* lblICOS = nullptr;
    QPushButton* btnRetrieveDriveInfo = nullptr;
    QPushButton* btnVerify = nullptr;
    QPushButton* btnDeleteNew = nullptr;
    QFrame* gbTransfer = nullptr;
    QFrame* gbOpts = nullptr;
    QFrame* gbStart = nullptr;
    QFrame* gbDestination = nullptr;
    QLineEdit* txtDestination = nullptr;
    QPushButton* btnBrowse = nullptr;
    QFrame* transfer_now_panel = nullptr;
    QPushButton* btn_launch_winscp = nullptr;
    QFrame* schedule_transfer_panel = nullptr;
    QTimeEdit* timePicker = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QCheckBox* chkActivateSchedule = nullptr;
    // Shown while a schedule is armed with a password the keyring does not keep.
    QLabel* lblPasswordWarning = nullptr;
    QFrame* gbDirectories = nullptr;
    QCheckBox* chkRaw = nullptr;
    QCheckBox* chkResults = nullptr;
    QCheckBox* chkSummaries = nullptr;
    QCheckBox* chkArchive = nullptr;
    QCheckBox* chkKobu = nullptr;
    QCheckBox* chkImage = nullptr;
    QCheckBox* chkICOS = nullptr;
    QCheckBox* chkReplicateDirectoryStructure = nullptr;
    QFrame* Panel1 = nullptr;
    QRadioButton* rbLater = nullptr;
    QRadioButton* rbNow = nullptr;
    QFrame* Panel3 = nullptr;
    QRadioButton* rbMove = nullptr;
    QRadioButton* rbDelete = nullptr;
    QRadioButton* rbNothing = nullptr;
    QLabel* lblScheduleMsg = nullptr;
    QListWidget* listNames = nullptr;
    QTabWidget* pcFiles = nullptr;
    QListWidget* listRaw = nullptr;
    QListWidget* listResults = nullptr;
    QListWidget* listSummaries = nullptr;
    QListWidget* listArchive = nullptr;
    QListWidget* listKobu = nullptr;
    QListWidget* listImage = nullptr;
    QPushButton* btlDeleteArchive = nullptr;
    std::vector<std::pair<QPushButton*, ListButton>> listButtons;
    QPushButton* btnClose = nullptr;
    QStatusBar* sbStat = nullptr;
    // Each cut after a whole word where it does not fit; its tooltip holds it whole.
    std::array<ElidedLabel*, 3> statusPanels{};
    QProgressBar* pbProgress = nullptr;
    QSystemTrayIcon* lmdTray = nullptr;

private:
    QWidget* BuildConnectionPanel();
    QWidget* BuildInfoPanel();
    QWidget* BuildTransferPanel();
    QWidget* BuildFileLists();
    void BuildTray(QWidget& window);

    QTimer* trayAnimation = nullptr;
    int trayFrame = 0;
};

} // namespace siphon
