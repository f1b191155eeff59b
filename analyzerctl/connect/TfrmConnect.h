#pragma once

#include <QDialog>
#include <QTimer>

#include <array>
#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

#include "BonjourClient.h"
#include "BonjourResolver.h"
#include "ConnectWindow.h"
#include "IPV4Socket.h"
#include "IPV6Socket.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmMain;
class WinSocket;

// The Connect window and the application's main form: the discovered
// analyzers, typed and stored addresses, the Ethernet connection with its
// handshake, running disconnected and the reconnect countdown after a lost
// Ethernet link. Closing it ends the program.
class TfrmConnect : public QDialog, public ConnectWindow {
public:
    static constexpr int MaxStoredAddresses = 20;
    // State images of the instrument list.
    static constexpr int ImageCompatible = 4;
    static constexpr int ImageConflict = 5;

    explicit TfrmConnect(QWidget* parent = nullptr);
    ~TfrmConnect() override;

    // The main window, created after this one.
    void SetMainWindow(TfrmMain* window) { frmMain = window; }

    // ConnectWindow.
    std::string GetAddressText() const override;
    std::string GetIpv4Text() const override { return ipv4Text; }
    void ShowConnectionTabs() override;
    void StartReconnectCountdown() override;
    void CloseApplication() override;

    // Model kind 1 (KV-4420DS), 2 (KV-4410), 3 (KV-4420A/RS) or 0 from a
    // reply text; rs is set for the RS variants and left alone otherwise.
    static int DetectModel(const std::string& text, bool& rs);
    // Writes the output configuration for the link type (2 Ethernet, else
    // RS-232) and model; returns the main window's DS output flag as the
    // command leaves it (nothing for model kind 0).
    static std::optional<bool> BuildOutputsCommand(int linkType, int modelKind, float rateHz, int baud,
                                                   std::ostream& out);

    // Bound of each handshake wait; the link's receive time-out by default.
    void SetReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout = timeout; }
    // Seconds of silence that end a running Ethernet link.
    void SetLinkTimeoutSeconds(int seconds) { linkTimeoutSeconds = seconds; }

    void RefreshInstrumentList();
    void SelectListedInstrument();
    bool PrepareEthernetAddress();
    bool ResolveIPv4Host();
    bool ResolveIPv6Address();
    void ConnectEthernet();
    void ReportConnectFailure();
    void ShowReconnectCountdown();

    // Event handlers.
    void FormShow();
    void FormHide();
    void TimerTimer();
    void pcConTypesChange();
    void lvInstrumentsClick();
    void lvInstrumentsDblClick();
    void lvInstrumentsMouseMove(QTreeWidgetItem* item);
    void lvInstrumentsMouseLeave();
    void btnAddIPClick();
    void btnSelectStoredIPClick();
    void btnRemoveStoredIPClick();
    void cbIPHistoryChange();
    void btnConnectClick();
    void btnCancelClick();
    void btnCancelEthClick();
    void timerReconnectTimer();
    void btnReconnectCancelClick();

    int ReconnectCountdown() const { return reconnectCountdown; }
    BonjourResolver& Resolver() { return resolver; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QWidget* BuildEthernetPage();
    QWidget* BuildSerialPage();
    QWidget* BuildDisconnectPage();
    QWidget* BuildReconnectPage();
    void SetStatusText(const std::string& text);
    void SetConnectionTabsVisible(bool visible);
    void WriteBackStoredAddresses();
    void ConnectDisconnected();
    // The attempt that ends a countdown, a second after its last tick.
    void AttemptReconnect();
    // Waits for the non-blocking connect; true when connected.
    bool WaitForConnection();

    int reconnectCountdown = 0;
    BonjourResolver resolver;
    BonjourClient client{&resolver};
    WinSocket* currentSocket = nullptr;
    IPV4Socket ipv4Socket;
    IPV6Socket ipv6Socket;
    std::string ipv4Text;
    std::string ipv6Text;
    bool cancelRequested = false;
    TfrmMain* frmMain = nullptr;
    std::chrono::milliseconds replyTimeout{15000};
    int linkTimeoutSeconds = 15;
    QTimer reconnectPause;

public:
    QLabel* Label5 = nullptr;
    QPushButton* btnCancel = nullptr;
    QStatusBar* sbConnect = nullptr;
    QLabel* sbPanel0 = nullptr;
    QTabWidget* pcConTypes = nullptr;
    QTimer Timer;
    QTimer timerReconnect;

    QWidget* tsEthernet = nullptr;
    QLabel* Label7 = nullptr;
    QTreeWidget* lvInstruments = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtAddr = nullptr;
    QPushButton* btnAddIP = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* txtPort = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* txtIPV6Addr = nullptr;
    QCheckBox* chk_port_forwarded_gd23_IP_address = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* txtStatusPort = nullptr;
    QLabel* Label10 = nullptr;
    QComboBox* cbIPHistory = nullptr;
    QPushButton* btnRemoveStoredIP = nullptr;
    QPushButton* btnSelectStoredIP = nullptr;
    std::array<QLineEdit*, MaxStoredAddresses> txtIPHistory{};
    QLabel* Label6 = nullptr;
    QComboBox* cbEthFreq = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* btnCancelEth = nullptr;

    QWidget* tsSerial = nullptr;
    QLabel* Label2 = nullptr;
    QSpinBox* spinPort = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* cbSerialBaud = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* cbSerialFreq = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* btnCancelSerial = nullptr;

    QWidget* tsDisconnect = nullptr;
    QRadioButton* rbRunOpenPathA = nullptr;
    QRadioButton* rbRunClosedPath = nullptr;
    QRadioButton* rbRunOpenPathDS = nullptr;
    QPushButton* btnConnect = nullptr;

    QWidget* tsReconnect = nullptr;
    QLabel* lblReconnect = nullptr;
    QPushButton* btnReconnectCancel = nullptr;
};
