/*
 * Drives the Connect dialog: it lists instruments found by service browsing, keeps a short history
 * of stored addresses, and on a Connect click starts an Ethernet, serial or disconnected session,
 * hands it to the main window and hides. A click disables the buttons through an AttemptScope and,
 * after a short pause, runs RunConnection for the page that was current. Ethernet goes through an
 * asynchronous ConnectionAttempt whose end runs the handshake; serial and disconnected starts
 * finish within the call. After a lost connection only the reconnect page shows, counting down and
 * retrying on the last socket.
 */
#include "TfrmConnect.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>

#include <cstdlib>

#include "Application.h"
#include "ControlEvents.h"
#include "DataExchange.h"
#include "EthernetHandshake.h"
#include "IniFile.h"
#include "MessageService.h"
#include "PanelState.h"
#include "SerialCom.h"
#include "SerialPortList.h"
#include "SettingsFolder.h"
#include "SocketAddress.h"
#include "SocketCom.h"
#include "StoredAddress.h"
#include "TfrmMain.h"
#include "ui_TfrmConnect.h"

namespace {

// Service type browsed once by the constructor; the hosts found feed the instrument list.
const char* const AnalyzerService = "_orvan-kv4410._tcp";
const char* const IniName = "connect.ini";
const char* const EmptyHistory = "-- Empty --";
constexpr int ReconnectSeconds = 10;
// Pause between a Connect click and its work, so the disabled buttons show.
constexpr int AttemptPauseMs = 100;

// A connection attempt is running; a second Connect click does nothing.
bool connectBusy = false;
// The serial page's Cancel was pressed during the attempt.
bool serialCancelRequested = false;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

} // namespace

// Disables Connect and Exit for one attempt; enables them again and clears
// connectBusy however the attempt ends.
class TfrmConnect::AttemptScope {
public:
    // Only btnConnect and btnCancel are disabled; Button1 and Button2 stay enabled, but
    // connectBusy makes their clicks return early in btnConnectClick.
    AttemptScope(QPushButton* connectButton, QPushButton* exitButton) : connectButton(connectButton), exitButton(exitButton)
    {
        connectBusy = true;
        connectButton->setEnabled(false);
        exitButton->setEnabled(false);
    }
    ~AttemptScope()
    {
        connectButton->setEnabled(true);
        exitButton->setEnabled(true);
        connectBusy = false;
    }
    AttemptScope(const AttemptScope&) = delete;
    AttemptScope& operator=(const AttemptScope&) = delete;

private:
    QPushButton* connectButton;
    QPushButton* exitButton;
};

// Timer, started by FormShow, refreshes the list every 250 ms; timerReconnect ticks once a second
// for the countdown. The txtIPHistory edits are looked up by their numbered object names and hold
// the stored addresses that FormShow copies into the history box.
TfrmConnect::TfrmConnect(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmConnect>())
{
    ui->setupUi(this);
    // Fixed border: minimise and the system menu, no maximise, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    sbPanel0 = new QLabel(ui->sbConnect);
    sbPanel0->setObjectName("sbPanel0");
    ui->sbConnect->addWidget(sbPanel0, 1);
    for (int i = 0; i < MaxStoredAddresses; ++i)
        txtIPHistory[i] = findChild<QLineEdit*>(Q("txtIPHistory" + std::to_string(i)));
    QHeaderView* header = ui->lvInstruments->header();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsMovable(false);
    ui->lvInstruments->setColumnWidth(0, 175);
    ui->lvInstruments->setColumnWidth(1, 105);
    ui->lvInstruments->setColumnWidth(2, 80);
    ui->lvInstruments->sortByColumn(0, Qt::AscendingOrder);
    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(250);
    timerReconnect = new QTimer(this);
    timerReconnect->setObjectName("timerReconnect");
    timerReconnect->setInterval(1000);
    ConnectControls();

    client.Browse(AnalyzerService);
    Application::SetTitle("KV-4410");
    SetConnectionTabsVisible(true);
    ui->pcConTypes->setCurrentWidget(ui->tsEthernet);
    UseDefaultOfPage();
    ui->txtIPV6Addr->clear();
    EnsureSettings();
    setWindowTitle(QStringLiteral("Connect (8.9.5)"));
}

TfrmConnect::~TfrmConnect() = default;

void TfrmConnect::ConnectControls()
{
    connect(Timer, &QTimer::timeout, this, &TfrmConnect::TimerTimer);
    connect(timerReconnect, &QTimer::timeout, this, &TfrmConnect::timerReconnectTimer);
    ControlEvents::SetOnChange(ui->pcConTypes, [this](QObject*) { pcConTypesChange(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmConnect::btnCancelClick);
    // Return presses the Connect button of the page in view; a focused Exit
    // does not take it over.
    ui->btnCancel->setAutoDefault(false);
    // Each page change moves the default button to that page's Connect button.
    connect(ui->pcConTypes, &QTabWidget::currentChanged, this, &TfrmConnect::UseDefaultOfPage);

    ui->lvInstruments->viewport()->installEventFilter(this);
    connect(ui->lvInstruments, &QTreeWidget::itemClicked, this, &TfrmConnect::lvInstrumentsClick);
    connect(ui->lvInstruments, &QTreeWidget::itemDoubleClicked, this, &TfrmConnect::lvInstrumentsDblClick);
    connect(ui->lvInstruments, &QTreeWidget::itemEntered, this, &TfrmConnect::lvInstrumentsMouseMove);
    for (QWidget* edit : {ui->txtAddr, ui->txtPort, ui->txtStatusPort})
        edit->installEventFilter(this);
    connect(ui->btnAddIP, &QPushButton::clicked, this, &TfrmConnect::btnAddIPClick);
    connect(ui->btnRemoveStoredIP, &QPushButton::clicked, this, &TfrmConnect::btnRemoveStoredIPClick);
    connect(ui->btnSelectStoredIP, &QPushButton::clicked, this, &TfrmConnect::btnSelectStoredIPClick);
    ControlEvents::SetOnChange(ui->cbIPHistory, [this](QObject*) { cbIPHistoryChange(); });
    connect(ui->btnCancelEth, &QPushButton::clicked, this, &TfrmConnect::btnCancelEthClick);
    connect(ui->btnCancelSerial, &QPushButton::clicked, this, &TfrmConnect::btnCancelSerialClick);
    for (QPushButton* button : {ui->Button1, ui->Button2, ui->btnConnect})
        connect(button, &QPushButton::clicked, this, &TfrmConnect::btnConnectClick);
    connect(ui->btnReconnectCancel, &QPushButton::clicked, this, &TfrmConnect::btnReconnectCancelClick);

    // Not auto-exclusive, so the stored state "none checked" can be restored.
    const std::array<QRadioButton*, 3> radios{ui->rbRunOpenPathA, ui->rbRunClosedPath, ui->rbRunOpenPathDS};
    // Checking one radio unchecks the other two, so at most one is checked, while none checked
    // stays possible.
    for (QRadioButton* radio : radios)
        connect(radio, &QRadioButton::toggled, this, [radio, radios](bool checked) {
            if (!checked)
                return;
            for (QRadioButton* other : radios)
                if (other != radio)
                    other->setChecked(false);
        });
}

// ---- ConnectWindow -----------------------------------------------------------

std::string TfrmConnect::GetAddressText() const
{
    // IPv6 wins when both are set, matching ConnectEthernet's choice of socket.
    return ipv6Text.empty() ? ipv4Text : ipv6Text;
}

void TfrmConnect::ShowConnectionTabs()
{
    timerReconnect->stop();
    show();
    // Forgets the last socket, so AttemptReconnect can no longer use it.
    currentSocket = nullptr;
    const bool countingDown = ui->pcConTypes->currentWidget() == ui->tsReconnect;
    SetConnectionTabsVisible(true);
    // The reconnect page was just hidden, so the Ethernet page is shown in its place.
    if (countingDown)
        ui->pcConTypes->setCurrentWidget(ui->tsEthernet);
    Application::SetTitle("Connect to KV-44x0");
}

void TfrmConnect::ShowInstrumentClosed()
{
    ShowConnectionTabs();
    SetStatusText(InstrumentClosedText);
}

void TfrmConnect::StartReconnectCountdown()
{
    show();
    SetConnectionTabsVisible(false);
    ui->pcConTypes->setCurrentWidget(ui->tsReconnect);
    reconnectCountdown = ReconnectSeconds;
    ShowReconnectCountdown();
    timerReconnect->start();
}

void TfrmConnect::CloseApplication()
{
    close();
}

void TfrmConnect::UseDefaultOfPage()
{
    QWidget* page = ui->pcConTypes->currentWidget();
    // All three Connect buttons run btnConnectClick; only the one on the current page becomes the
    // default for Return.
    for (QPushButton* button : {ui->Button1, ui->Button2, ui->btnConnect})
        if (page && page->isAncestorOf(button))
            button->setDefault(true);
}

void TfrmConnect::SetConnectionTabsVisible(bool visible)
{
    for (QWidget* page : {ui->tsEthernet, ui->tsSerial, ui->tsDisconnect})
        ui->pcConTypes->setTabVisible(ui->pcConTypes->indexOf(page), visible);
    ui->pcConTypes->setTabVisible(ui->pcConTypes->indexOf(ui->tsReconnect), !visible);
}

// ---- Showing and hiding ---------------------------------------------------------

void TfrmConnect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as minimising and restoring, and do not
    // start or stop the list timer.
    if (!event->spontaneous())
        FormShow();
}

void TfrmConnect::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TfrmConnect::closeEvent(QCloseEvent* event)
{
    // A connection being made ends with the program.
    cancelRequested = true;
    // Both cancel flags are set so whichever handshake is waiting sees a cancel request before the
    // program quits.
    serialCancelRequested = true;
    if (attempt)
        attempt->Cancel();
    event->accept();
    QCoreApplication::quit();
}

void TfrmConnect::reject()
{
    // Escape does not end the program; Exit and the window's close button do.
}

void TfrmConnect::FormShow()
{
    ui->cbIPHistory->clear();
    Timer->start();
    LoadPanelState(ui->pcConTypes, IniName);
    ui->txtIPV6Addr->clear();
    if (ui->txtStatusPort->text().isEmpty())
        ui->txtStatusPort->setText(QStringLiteral("5050"));
    // The history box is rebuilt from the non-empty stored edits on each showing, so it keeps no
    // items from an earlier showing.
    for (QLineEdit* stored : txtIPHistory)
        if (!stored->text().isEmpty())
            ui->cbIPHistory->addItem(stored->text());
    if (ui->cbIPHistory->count() > 0) {
        ui->cbIPHistory->setCurrentIndex(0);
        ui->cbIPHistory->setEditText(txtIPHistory[0]->text());
    } else {
        // The placeholder is only edit text, not an item, so count stays 0 and Remove is disabled.
        ui->cbIPHistory->setEditText(QString::fromUtf8(EmptyHistory));
        ui->btnRemoveStoredIP->setEnabled(false);
    }
}

void TfrmConnect::FormHide()
{
    Timer->stop();
}

// ---- Instrument list --------------------------------------------------------------

void TfrmConnect::TimerTimer()
{
    RefreshInstrumentList();
}

void TfrmConnect::pcConTypesChange()
{
    RefreshInstrumentList();
}

void TfrmConnect::RefreshInstrumentList()
{
    // Rebuilds only on the Ethernet page and only after the resolver reports a change; the flag is
    // cleared first, so each change leads to one rebuild.
    if (ui->pcConTypes->currentWidget() != ui->tsEthernet || !resolver.IsChanged())
        return;
    resolver.ClearChanged();
    QTreeWidget* list = ui->lvInstruments;
    list->clear();
    // Sorting is off while rows are added and on again afterwards, so the list is sorted once.
    list->setSortingEnabled(false);
    for (auto host = resolver.Begin(); host != resolver.End(); ++host) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, Q((*host)->Name()));
        ModelKind kind = ModelUnrecognised;
        int column = 1;
        const std::map<std::string, std::string> txt = (*host)->Txt();
        // Txt is a std::map, so keys come in ascending order and "model" is handled before "ver":
        // kind is known when the version is checked. With both keys, the model goes in column 1
        // and the version in column 2; without "model", the version takes column 1 and is checked
        // against ModelUnrecognised.
        for (const auto& [key, value] : txt) {
            if (key == "model") {
                if (value == "KV-4420A")
                    kind = Model4420A;
                else if (value == "KV-4410")
                    kind = Model4410;
                else if (value == "KV-4420DS")
                    kind = Model4420DS;
                item->setText(column++, Q(value == "KV-4420A" ? "KV-4420 A/RS" : value));
            } else if (key == "ver") {
                item->setText(column++, Q(value));
                const int image = TfrmMain::IsVersionCompatible(value, kind) ? ImageCompatible : ImageConflict;
                // The image kind is kept on the row so lvInstrumentsMouseMove can show the
                // matching text.
                item->setData(0, Qt::UserRole, image);
                item->setIcon(0, style()->standardIcon(image == ImageCompatible ? QStyle::SP_DialogApplyButton
                                                                                : QStyle::SP_MessageBoxWarning));
            }
        }
    }
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
}

void TfrmConnect::lvInstrumentsMouseMove(QTreeWidgetItem* item)
{
    if (!item)
        return;
    SetStatusText(item->data(0, Qt::UserRole).toInt() == ImageConflict
                      ? "Instrument and application software versions conflict"
                      : "Instrument and application software versions are compatible");
}

void TfrmConnect::lvInstrumentsMouseLeave()
{
    SetStatusText("");
}

void TfrmConnect::lvInstrumentsClick()
{
    SelectListedInstrument();
}

void TfrmConnect::lvInstrumentsDblClick()
{
    // A double click goes through Button2, so it meets the same busy check and pause as a Connect
    // click.
    ui->Button2->click();
}

void TfrmConnect::SelectListedInstrument()
{
    const QList<QTreeWidgetItem*> selected = ui->lvInstruments->selectedItems();
    if (selected.isEmpty())
        return;
    // Both address texts are cleared first, so a host that is not found, or has no address of one
    // family, leaves that field empty. When a host has several addresses of one family, the last
    // one wins.
    ipv4Text.clear();
    ipv6Text.clear();
    if (const BonjourResolver::HostInfo* host = resolver.FindHost(S(selected.front()->text(0)))) {
        for (const SocketAddress& address : host->Addresses()) {
            if (address.Family() == AF_INET) {
                ipv4Text = address.ToString();
                ipv4Socket.SetAddress(address.Address(), address.Length());
            } else if (address.Family() == AF_INET6) {
                ipv6Text = address.ToString();
                ipv6Socket.SetAddress(address.Address(), address.Length());
            }
        }
    }
    ui->txtAddr->setText(Q(ipv4Text));
    if (frmMain)
        frmMain->fluxState.analyzerAddress = ipv4Text;
    ui->txtIPV6Addr->setText(Q(ipv6Text));
    // Listed instruments always get port 4410.
    ui->txtPort->setText(QStringLiteral("4410"));
}

void TfrmConnect::SetStatusText(const std::string& text)
{
    sbPanel0->setText(Q(text));
}

// ---- Typing -----------------------------------------------------------------------

bool TfrmConnect::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->lvInstruments->viewport() && event->type() == QEvent::Leave) {
        lvInstrumentsMouseLeave();
    } else if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (watched == ui->txtAddr && !text.isEmpty()) {
            // Typing into the address field drops the IPv6 address of a listed instrument, so
            // PrepareEthernetAddress does not pick it up and prefer it.
            ui->txtIPV6Addr->clear();
        } else if ((watched == ui->txtPort || watched == ui->txtStatusPort) && !text.isEmpty()) {
            const QChar key = text.front();
            // Printable keys other than digits are swallowed by returning true; backspace, control
            // keys and keys without text pass on.
            if (!key.isDigit() && key != QChar('\b') && key.isPrint())
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Stored addresses --------------------------------------------------------------

void TfrmConnect::btnAddIPClick()
{
    QComboBox* history = ui->cbIPHistory;
    // At MaxStoredAddresses entries nothing is added; the button is also disabled once the limit
    // is reached.
    if (history->count() >= MaxStoredAddresses)
        return;
    history->addItem(Q(StoredAddress::Entry(S(ui->txtAddr->text()), S(ui->txtPort->text()),
                                            S(ui->txtStatusPort->text()),
                                            ui->chk_port_forwarded_gd23_IP_address->isChecked())));
    history->setCurrentIndex(history->count() - 1);
    if (history->count() >= MaxStoredAddresses)
        ui->btnAddIP->setEnabled(false);
    ui->btnRemoveStoredIP->setEnabled(true);
    WriteBackStoredAddresses();
}

void TfrmConnect::btnRemoveStoredIPClick()
{
    QComboBox* history = ui->cbIPHistory;
    if (history->count() > 0) {
        // Removes the first item whose text equals the shown text exactly; if none matches,
        // nothing is removed, but the box still resets to its first item.
        const int selected = history->findText(history->currentText(), Qt::MatchExactly);
        if (selected >= 0)
            history->removeItem(selected);
        if (history->count() > 0) {
            history->setCurrentIndex(0);
            history->setEditText(history->itemText(0));
        } else {
            history->setEditText(QString::fromUtf8(EmptyHistory));
            ui->btnRemoveStoredIP->setEnabled(false);
        }
        if (history->count() < MaxStoredAddresses)
            ui->btnAddIP->setEnabled(true);
    }
    WriteBackStoredAddresses();
}

void TfrmConnect::WriteBackStoredAddresses()
{
    // Slots past the box's count are emptied, so a removed entry does not remain in the stored
    // edits when the panel state is saved.
    for (int i = 0; i < MaxStoredAddresses; ++i)
        txtIPHistory[i]->setText(i < ui->cbIPHistory->count() ? ui->cbIPHistory->itemText(i) : QString());
    SavePanelState(ui->pcConTypes, IniName);
}

void TfrmConnect::cbIPHistoryChange()
{
    btnSelectStoredIPClick();
}

void TfrmConnect::btnSelectStoredIPClick()
{
    // Split gives the address, port and status port in that order, filled for as many fields as
    // the entry holds; the checkbox changes only when the entry carries the modem flag.
    const StoredAddress stored = StoredAddress::Split(S(ui->cbIPHistory->currentText()));
    QLineEdit* const fields[] = {ui->txtAddr, ui->txtPort, ui->txtStatusPort};
    for (std::size_t i = 0; i < stored.fields.size(); ++i)
        fields[i]->setText(Q(stored.fields[i]));
    if (stored.modem)
        ui->chk_port_forwarded_gd23_IP_address->setChecked(*stored.modem);
    // The IPv6 field is cleared so the stored address, not a listed instrument's IPv6, is used.
    ui->txtIPV6Addr->clear();
}

// ---- Connect and Exit ------------------------------------------------------------------

void TfrmConnect::btnConnectClick()
{
    // The port is written to the flux state before the busy check, so even an ignored click
    // updates it.
    const int port = ToInteger(S(ui->txtPort->text()));
    if (frmMain)
        frmMain->fluxState.analyzerPort = port;
    if (connectBusy)
        return;
    serialCancelRequested = false;
    SetStatusText("");
    // The scope lives in attemptScope until EndAttempt resets it, which can be after this method
    // returns when an Ethernet attempt keeps running.
    attemptScope = std::make_unique<AttemptScope>(ui->btnConnect, ui->btnCancel);
    QWidget* page = ui->pcConTypes->currentWidget();
    // The page is taken now, so a tab change during the pause does not change which connection
    // runs.
    QTimer::singleShot(AttemptPauseMs, this, [this, page] { RunConnection(page); });
}

void TfrmConnect::RunConnection(QWidget* page)
{
    if (page == ui->tsEthernet) {
        if (frmMain) {
            const std::optional<long long> statusPort = ReadInteger(S(ui->txtStatusPort->text()));
            // A status port that is not an integer is stored as 0, while its text is kept as
            // typed.
            frmMain->fluxState.statusPort = statusPort ? static_cast<int>(*statusPort) : 0;
            frmMain->fluxState.statusPortText = S(ui->txtStatusPort->text());
            frmMain->fluxState.modemConnection = ui->chk_port_forwarded_gd23_IP_address->isChecked();
        }
        if (PrepareEthernetAddress())
            ConnectEthernet();
    } else if (page == ui->tsSerial) {
        ConnectSerial();
    } else {
        ConnectDisconnected();
    }
    // Serial, disconnected and failed Ethernet starts end the attempt here; a running
    // ConnectionAttempt ends it later in EthernetAttemptEnded.
    if (!attempt || !attempt->IsRunning())
        EndAttempt();
}

void TfrmConnect::EndAttempt()
{
    attemptScope.reset();
}

void TfrmConnect::btnCancelClick()
{
    close();
}

// ---- Ethernet ------------------------------------------------------------------------------

bool TfrmConnect::PrepareEthernetAddress()
{
    ipv4Text.clear();
    ipv6Text.clear();
    const std::string text = S(ui->txtAddr->text());
    // Text without a dot is taken as an IPv6 address, everything else as an IPv4 address or host
    // name; a host name with a dot goes to ResolveIPv4Host.
    if (text.find('.') == std::string::npos) {
        ipv6Text = text;
        if (!ResolveIPv6Address()) {
            MessageService::Show("Unable to reach this IP6 Address.", "Error");
            return false;
        }
    } else {
        ipv4Text = text;
        if (frmMain)
            frmMain->fluxState.analyzerAddress = text;
        if (!ResolveIPv4Host()) {
            MessageService::Show("Can not connect to hostname", "Error");
            return false;
        }
    }
    // After an IPv4 entry, ipv6Text is still empty, so a filled IPv6 field from a listed
    // instrument sets it too, and ConnectEthernet then prefers the IPv6 socket.
    if (ipv6Text.empty())
        ipv6Text = S(ui->txtIPV6Addr->text());
    if (ipv4Text.empty() && ipv6Text.empty()) {
        MessageService::Show("Select an instrument or enter an IP address.", "Error");
        return false;
    }
    return true;
}

bool TfrmConnect::ResolveIPv4Host()
{
    const std::optional<std::string> address = ConnectionAttempt::ResolveIPv4Host(ipv4Text, S(ui->txtPort->text()));
    if (!address)
        return false;
    // The entered host name is replaced by the resolved address text, which ConnectEthernet later
    // gives to the IPv4 socket.
    ipv4Text = *address;
    if (frmMain)
        frmMain->fluxState.analyzerAddress = ipv4Text;
    return true;
}

bool TfrmConnect::ResolveIPv6Address()
{
    const std::string port = S(ui->txtPort->text());
    if (frmMain)
        frmMain->fluxState.analyzerPort = static_cast<int>(ReadInteger(port).value_or(0));
    // ipv6Socket is set up by this call with the port text; ConnectEthernet sets a port only on
    // the IPv4 socket.
    return ConnectionAttempt::ResolveIPv6Address(ipv6Text, port, ipv6Socket);
}

void TfrmConnect::ReportConnectFailure()
{
    MessageService::Show("Could not connect to the instrument.", "Error");
    SetStatusText("");
}

void TfrmConnect::btnCancelEthClick()
{
    // The status text shows only while a socket is in use; the flag is set either way and is read
    // by the handshake's idle callback.
    if (currentSocket)
        SetStatusText("Canceling connection");
    cancelRequested = true;
    if (attempt)
        attempt->Cancel();
}

void TfrmConnect::ConnectEthernet()
{
    cancelRequested = false;
    const std::optional<long long> port = ReadInteger(S(ui->txtPort->text()));
    WinSocket* socket = nullptr;
    // IPv6 is chosen over IPv4 when both are set.
    if (!ipv6Text.empty()) {
        socket = &ipv6Socket;
    } else if (!ipv4Text.empty()) {
        socket = &ipv4Socket;
        ipv4Socket.SetHost(ipv4Text);
        if (frmMain) {
            frmMain->fluxState.analyzerAddress = ipv4Text;
            if (port)
                frmMain->fluxState.analyzerPort = static_cast<int>(*port);
        }
    } else {
        MessageService::Show("Select an instrument or enter an IP address.", "Error");
        return;
    }
    // The port is checked after the socket is chosen, so a bad port is reported only when there is
    // an address; e.g. 70000 or text that is not an integer fails here.
    if (!port || *port < 0 || *port > 65535) {
        MessageService::Show("The port number you entered is not valid.", "Error");
        return;
    }
    if (socket == &ipv4Socket)
        ipv4Socket.SetPort(static_cast<int>(*port));

    // currentSocket is set before the attempt starts, so Cancel shows its status text while
    // connecting.
    currentSocket = socket;
    SetStatusText("Contacting instrument...");
    attempt = std::make_unique<ConnectionAttempt>(
        *socket, [this](ConnectionAttempt::Result result) { EthernetAttemptEnded(result); });
    attempt->Start();
}

void TfrmConnect::EthernetAttemptEnded(ConnectionAttempt::Result result)
{
    if (result == ConnectionAttempt::Result::Cancelled) {
        SetStatusText("");
        currentSocket = nullptr;
    } else if (result == ConnectionAttempt::Result::Failed) {
        currentSocket = nullptr;
        ReportConnectFailure();
    } else {
        // The handshake runs inside the attempt's end callback and blocks until it finishes, while
        // processEvents keeps the window working; EndAttempt then runs for every result.
        RunEthernetHandshake(attempt->Socket());
    }
    EndAttempt();
}

void TfrmConnect::RunEthernetHandshake(WinSocket& socket)
{
    if (frmMain)
        frmMain->fluxState.statusPanelPolls = true;
    // The idle callback reads cancelRequested, so btnCancelEthClick and closing the window reach
    // it through the event loop.
    socket.SetNonBlocking(0);
    auto link = std::make_unique<SocketCom>(&socket, linkTimeoutSeconds, frmMain, WM_LINE_RECEIVED);
    EthernetHandshake handshake(
        *link, socket, replyTimeout, [this](const std::string& text) { SetStatusText(text); },
        [this] {
            QCoreApplication::processEvents();
            return !cancelRequested;
        });
    // A rate text that does not parse gives 0.
    const float rate = static_cast<float>(std::strtod(S(ui->cbEthFreq->currentText()).c_str(), nullptr));
    const EthernetHandshake::Outcome outcome = handshake.Run(rate);
    if (outcome != EthernetHandshake::Outcome::Done) {
        // The link holds a pointer to the socket, so it is dropped before the socket closes;
        // currentSocket is cleared so no reconnect uses the closed socket.
        link.reset();
        socket.Close();
        currentSocket = nullptr;
        if (outcome == EthernetHandshake::Outcome::TimedOut)
            MessageService::Show("The instrument did not answer.", "Error");
        else if (outcome == EthernetHandshake::Outcome::Lost)
            MessageService::Show(InstrumentClosedText, "Error");
        SetStatusText("");
        return;
    }

    if (frmMain) {
        if (handshake.DsOutputSet())
            frmMain->fluxState.dsOutputSet = *handshake.DsOutputSet();
        frmMain->fluxState.statusPollingAllowed = true;
        frmMain->fluxState.statusPanelPolls = true;
    }
    // The panel state is saved only after a completed handshake.
    SavePanelState(ui->pcConTypes, IniName);
    // Kept after hiding so AttemptReconnect can build a new link on the same socket.
    currentSocket = &socket;
    if (frmMain) {
        frmMain->BeginConnection(ConnectionEthernet, std::move(link), handshake.Model(), rate, handshake.ConfigText(),
                                 handshake.RsVariant());
        if (frmMain->isVisible()) {
            hide();
        } else {
            // The main window refused the connection and freed the link.
            socket.Close();
            currentSocket = nullptr;
        }
    }
    SetStatusText("");
}

// ---- Serial ------------------------------------------------------------------------------

void TfrmConnect::btnCancelSerialClick()
{
    serialCancelRequested = true;
}

std::string TfrmConnect::SerialDevicePath(int comNumber)
{
    const std::string ports = IniFile(GetSettingsDir() + IniName).ReadString("Serial", "Ports", "");
    const SerialPortList list = ports.empty() ? SerialPortList::Scan() : SerialPortList::Parse(ports);
    return list.Path(comNumber);
}

void TfrmConnect::ConnectSerial()
{
    ipv4Text.clear();
    ipv6Text.clear();
    const int com = ui->spinPort->value();
    // atoi and strtof give 0 for text that does not parse, and IsRateAllowed then judges those
    // values.
    const int baud = std::atoi(S(ui->cbSerialBaud->currentText()).c_str());
    const float rate = std::strtof(S(ui->cbSerialFreq->currentText()).c_str(), nullptr);
    if (!IsRateAllowed(baud, rate)) {
        MessageService::Show("Please choose a faster baud rate for the selected Update Rate", "Error");
        return;
    }
    // The port opens at 9600; the chosen baud goes to the handshake instead.
    auto link = std::make_unique<SerialCom>(com, SerialDevicePath(com), 0, 0, frmMain, 9600, linkTimeoutSeconds);
    SetStatusText("Opening serial port");
    if (!link->Open()) {
        MessageService::Show("Could not open serial port.", "Error");
        return;
    }
    std::string configText;
    ModelKind kind = ModelUnrecognised;
    bool rs = false;
    // The method SerialHandshake runs the type ::SerialHandshake; the global qualifier names the
    // type, not this method.
    const ::SerialHandshake::Outcome outcome = SerialHandshake(link.get(), baud, rate, configText, kind, rs);
    // A cancelled attempt that did not end with Closed shows no message.
    if (outcome != ::SerialHandshake::Outcome::Done) {
        if (outcome == ::SerialHandshake::Outcome::Closed)
            MessageService::Show(InstrumentClosedText, "Error");
        else if (!serialCancelRequested)
            MessageService::Show("Could not communicate with instrument.", "Error");
        SetStatusText("");
        link->Stop();
        return;
    }
    // FlushRx runs before the link goes to the main window.
    link->FlushRx();
    if (frmMain) {
        frmMain->BeginConnection(ConnectionSerial, std::move(link), kind, rate, configText, rs);
        if (frmMain->isVisible())
            hide();
    }
    // The panel state is saved even when there is no main window to take the link.
    SavePanelState(ui->pcConTypes, IniName);
}

::SerialHandshake::Outcome TfrmConnect::SerialHandshake(SerialCom* link, int baud, float rateHz,
                                                         std::string& configText, ModelKind& modelKind, bool& rs)
{
    ::SerialHandshake handshake(
        *link, [this](const std::string& text) { SetStatusText(text); },
        [] {
            // The callback captures nothing and reads the file-scope flag set by
            // btnCancelSerialClick and closeEvent.
            QCoreApplication::processEvents();
            return !serialCancelRequested;
        },
        serialTiming);
    // On any outcome but Done, configText, modelKind and rs keep the caller's values.
    const ::SerialHandshake::Outcome outcome = handshake.Run(baud, rateHz);
    if (outcome != ::SerialHandshake::Outcome::Done)
        return outcome;
    configText = handshake.ConfigText();
    modelKind = handshake.Model();
    rs = handshake.RsVariant();
    if (frmMain && handshake.DsOutputSet())
        frmMain->fluxState.dsOutputSet = *handshake.DsOutputSet();
    return outcome;
}

// ---- Running disconnected and reconnecting ----------------------------------------------------------

void TfrmConnect::ConnectDisconnected()
{
    // With no radio checked, the starting kind is used, since all the radios may be unchecked.
    ModelKind kind = Model4420ADisconnected;
    if (ui->rbRunClosedPath->isChecked())
        kind = Model4410Disconnected;
    else if (ui->rbRunOpenPathA->isChecked())
        kind = Model4420ADisconnected;
    else if (ui->rbRunOpenPathDS->isChecked())
        kind = Model4420DSDisconnected;
    if (!frmMain)
        return;
    // No link and rate 0: the main window runs without an instrument.
    frmMain->BeginConnection(ConnectionNone, nullptr, kind, 0.0f, std::string(), false);
    if (frmMain->isVisible())
        hide();
}

void TfrmConnect::ShowReconnectCountdown()
{
    ui->lblReconnect->setText(
        Q("Reconnecting to instrument in " + std::to_string(reconnectCountdown) + " seconds."));
}

void TfrmConnect::timerReconnectTimer()
{
    // Starting from 10, the label shows 10, then 9 down to 1 on the next nine ticks, and the tenth
    // tick starts the attempt, about ten seconds after the countdown began.
    if (reconnectCountdown <= 1) {
        timerReconnect->stop();
        AttemptReconnect();
        return;
    }
    --reconnectCountdown;
    ShowReconnectCountdown();
}

void TfrmConnect::AttemptReconnect()
{
    ui->lblReconnect->setText(QStringLiteral("Reconnecting..."));
    // The repaint shows the text now, before the blocking Reconnect call.
    ui->lblReconnect->repaint();
    // Needs the socket kept from the last connection, which ShowConnectionTabs clears; a failed
    // try restarts the countdown from ReconnectSeconds.
    if (currentSocket && frmMain
        && frmMain->Reconnect(std::make_unique<SocketCom>(currentSocket, linkTimeoutSeconds, frmMain, WM_LINE_RECEIVED))) {
        hide();
        return;
    }
    reconnectCountdown = ReconnectSeconds;
    ShowReconnectCountdown();
    timerReconnect->start();
}

void TfrmConnect::btnReconnectCancelClick()
{
    timerReconnect->stop();
    // The main window drops its connection before the connection pages come back.
    if (frmMain)
        frmMain->AbandonConnection();
    ShowConnectionTabs();
}

// ---- Model detection and output configuration ---------------------------------------------------------

ModelKind TfrmConnect::DetectModel(const std::string& text, bool& rs)
{
    // The global qualifier calls the free function; without it, the call would name this method
    // and recurse.
    return ::DetectModel(text, rs);
}

std::optional<bool> TfrmConnect::BuildOutputsCommand(ConnectionKind link, ModelKind model, float rateHz, int baud,
                                                     std::ostream& out)
{
    // The global qualifier calls the free function rather than this method.
    return ::BuildOutputsCommand(link, model, rateHz, baud, out);
}
