#pragma once

#include <QDialog>

#include <chrono>
#include <memory>
#include <string>

#include "BonjourClient.h"
#include "BonjourResolver.h"
#include "ConnectWindow.h"
#include "EthernetConnection.h"
#include "InstrumentList.h"
#include "LinkHandshake.h"
#include "SerialConnection.h"
#include "SerialHandshake.h"

class ConnectHost;
class DisabledButtons;
class StoredAddressPanel;
class QLabel;
class QTimer;
class QTreeWidgetItem;

namespace Ui {
class TfrmConnect;
}

// The Connect window and the application's main form: the discovered
// analyzers, typed and stored addresses, the Ethernet connection with its
// handshake, running disconnected and the reconnect countdown after a lost
// Ethernet link. Closing it ends the program. Tests reach its controls by
// their object names.
class TfrmConnect : public QDialog, public ConnectWindow {
public:
    // State images of the instrument list.
    static constexpr int ImageCompatible = InstrumentList::ImageCompatible;
    static constexpr int ImageConflict = InstrumentList::ImageConflict;

    explicit TfrmConnect(QWidget* parent = nullptr);
    ~TfrmConnect() override;

    // The main window, created after this one.
    void SetMainWindow(ConnectHost* window)
    {
        host = window;
        handshake.SetHost(window);
    }

    // ConnectWindow.
    std::string GetAddressText() const override;
    std::string GetIpv4Text() const override;
    void ShowConnectionTabs() override;
    void ShowInstrumentClosed() override;
    void StartReconnectCountdown() override;
    void CloseApplication() override;

    // Bound of each handshake wait; the link's receive time-out by default.
    void SetReplyTimeout(std::chrono::milliseconds timeout) { handshake.SetReplyTimeout(timeout); }
    // Seconds of silence that end a running link.
    void SetLinkTimeoutSeconds(int seconds) { handshake.SetLinkTimeoutSeconds(seconds); }
    // Waits of the serial handshake (its counts stay).
    void SetSerialTiming(const SerialHandshakeTiming& timing) { handshake.SetSerialTiming(timing); }

    // The browse's resolved services; tests hand it their own.
    BonjourResolver& Resolver() { return resolver; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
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
    void btnRemoveStoredIPClick();
    // Also Select: fills the address fields from the entry in view.
    void cbIPHistoryChange();
    void btnConnectClick();
    void btnCancelClick();
    void btnCancelEthClick();
    void btnCancelSerialClick();
    // One second of the countdown; the tick after the count reaches 1
    // attempts the reconnection.
    void timerReconnectTimer();
    void btnReconnectCancelClick();

    void ConnectControls();
    void RefreshInstrumentList();
    void SelectListedInstrument();
    // The device path behind the chosen COM number, beside it.
    void ShowPortDevice();
    void ShowReconnectCountdown();

    void SetStatusText(const std::string& text);
    void SetConnectionTabsVisible(bool visible);
    // Makes the Connect button of the page in view the default button.
    void UseDefaultOfPage();
    // The Connect click's work for the page in view, after its pause.
    void RunConnection(QWidget* page);
    // Re-enables the Connect and Exit buttons and ends the busy state.
    void EndAttempt();
    void EthernetEnded(LinkHandshake::Result result);
    // A failed handshake's box, then the attempt's end.
    void AttemptFailed(const LinkHandshake::Result& result);
    // Starts the serial handshake, which ends in SerialEnded.
    void ConnectSerial();
    void SerialEnded(LinkHandshake::Result result);
    void ConnectDisconnected();
    void AttemptReconnect();

    std::unique_ptr<Ui::TfrmConnect> ui;
    QLabel* sbPanel0 = nullptr;
    QTimer* Timer = nullptr;
    QTimer* timerReconnect = nullptr;
    std::unique_ptr<StoredAddressPanel> storedAddresses;
    std::unique_ptr<InstrumentList> instruments;

    BonjourResolver resolver;
    BonjourClient client{&resolver};
    ConnectHost* host = nullptr;
    LinkHandshake handshake;
    EthernetConnection ethernet;
    SerialConnection serial;
    // An attempt runs: Connect and Exit are disabled, and a second Connect
    // click does nothing.
    bool connectBusy = false;
    std::unique_ptr<DisabledButtons> attemptScope;
};
