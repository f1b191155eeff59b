#include "TfrmConnect.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <netdb.h>
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "Application.h"
#include "ControlEvents.h"
#include "DataExchange.h"
#include "EthernetHandshake.h"
#include "MessageService.h"
#include "PanelState.h"
#include "SettingsFolder.h"
#include "SocketAddress.h"
#include "SocketCom.h"
#include "TfrmMain.h"
#include "socketException.h"

namespace {

const char* const AnalyzerService = "_orvan-kv4410._tcp";
const char* const IniName = "connect.ini";
const char* const StoredSeparator = "  ::  ";
const char* const EmptyHistory = "-- Empty --";
constexpr int ReconnectSeconds = 10;
constexpr int ConnectWaitSliceMs = 500;

// A connection attempt is running; a second Connect click does nothing.
bool connectBusy = false;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole decimal integer (blanks around it allowed).
std::optional<long long> ReadInteger(const std::string& text)
{
    const std::string trimmed = Trim(text);
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    if (first != last && *first == '+')
        ++first;
    long long value = 0;
    const auto result = std::from_chars(first, last, value);
    if (trimmed.empty() || result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    return value;
}

// The integer of a text, or the exception the application's box shows.
int ToInteger(const std::string& text)
{
    const std::optional<long long> value = ReadInteger(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        throw std::runtime_error("'" + text + "' is not a valid integer value");
    return static_cast<int>(*value);
}

// Lets the window work for about ms milliseconds.
void ProcessEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(ms - timer.elapsed()));
}

// Disables Connect and Exit for one attempt; enables them again and clears
// connectBusy however the attempt ends.
class AttemptScope {
public:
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

std::string ReadAddress(const addrinfo& info)
{
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(info.ai_addr);
    return IPv4ToString(reinterpret_cast<const unsigned char*>(&v4->sin_addr));
}

QPushButton* NamedButton(const char* name, const char* caption)
{
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    return button;
}

QLabel* NamedLabel(const char* name, const char* caption)
{
    auto* label = new QLabel(caption);
    label->setObjectName(name);
    return label;
}

QLineEdit* NamedEdit(const char* name, const char* text = "")
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    return edit;
}

QComboBox* NamedList(const char* name, const QStringList& items, int selected)
{
    auto* list = new QComboBox;
    list->setObjectName(name);
    list->addItems(items);
    list->setCurrentIndex(selected);
    return list;
}

} // namespace

TfrmConnect::TfrmConnect(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmConnect");
    BuildControls();
    client.Browse(AnalyzerService);
    Application::SetTitle("KV-4410");
    SetConnectionTabsVisible(true);
    pcConTypes->setCurrentWidget(tsEthernet);
    txtIPV6Addr->clear();
    EnsureSettings();
    setWindowTitle(QStringLiteral("Connect (8.9.5)"));
}

TfrmConnect::~TfrmConnect() = default;

void TfrmConnect::BuildControls()
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Connect"));

    Label5 = NamedLabel("Label5", "Select connection type:");
    btnCancel = NamedButton("btnCancel", "Exit");
    sbConnect = new QStatusBar;
    sbConnect->setObjectName("sbConnect");
    sbConnect->setSizeGripEnabled(false);
    sbPanel0 = new QLabel;
    sbConnect->addWidget(sbPanel0, 1);
    pcConTypes = new QTabWidget;
    pcConTypes->setObjectName("pcConTypes");
    pcConTypes->addTab(BuildEthernetPage(), QStringLiteral("Ethernet"));
    pcConTypes->addTab(BuildSerialPage(), QStringLiteral("Serial (RS232)"));
    pcConTypes->addTab(BuildDisconnectPage(), QStringLiteral("Run Disconnected"));
    pcConTypes->addTab(BuildReconnectPage(), QStringLiteral("Reconnect"));

    auto* top = new QHBoxLayout;
    top->addWidget(Label5);
    top->addStretch();
    top->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pcConTypes, 1);
    layout->addWidget(sbConnect);

    Timer.setInterval(250);
    timerReconnect.setInterval(1000);
    reconnectPause.setSingleShot(true);
    reconnectPause.setInterval(1000);
    connect(&Timer, &QTimer::timeout, this, &TfrmConnect::TimerTimer);
    connect(&timerReconnect, &QTimer::timeout, this, &TfrmConnect::timerReconnectTimer);
    connect(&reconnectPause, &QTimer::timeout, this, &TfrmConnect::AttemptReconnect);
    ControlEvents::SetOnChange(pcConTypes, [this](QObject*) { pcConTypesChange(); });
    connect(btnCancel, &QPushButton::clicked, this, &TfrmConnect::btnCancelClick);
    // Enter presses the Connect button of the page in view.
    connect(pcConTypes, &QTabWidget::currentChanged, this, [this] {
        if (QWidget* page = pcConTypes->currentWidget())
            for (QPushButton* button : {Button1, Button2, btnConnect})
                if (button->parentWidget() == page)
                    button->setDefault(true);
    });
}

QWidget* TfrmConnect::BuildEthernetPage()
{
    tsEthernet = new QWidget;
    tsEthernet->setObjectName("tsEthernet");
    Label7 = NamedLabel("Label7", "Select instrument from the list or manually enter IP address:");
    lvInstruments = new QTreeWidget;
    lvInstruments->setObjectName("lvInstruments");
    lvInstruments->setHeaderLabels({" Instrument", "Model", "Version"});
    lvInstruments->setRootIsDecorated(false);
    lvInstruments->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvInstruments->setSelectionMode(QAbstractItemView::SingleSelection);
    lvInstruments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvInstruments->header()->setSectionResizeMode(QHeaderView::Fixed);
    lvInstruments->header()->setSectionsMovable(false);
    lvInstruments->setColumnWidth(0, 175);
    lvInstruments->setColumnWidth(1, 105);
    lvInstruments->setColumnWidth(2, 80);
    lvInstruments->setSortingEnabled(true);
    lvInstruments->sortByColumn(0, Qt::AscendingOrder);
    lvInstruments->setMouseTracking(true);
    lvInstruments->viewport()->installEventFilter(this);
    connect(lvInstruments, &QTreeWidget::itemClicked, this, &TfrmConnect::lvInstrumentsClick);
    connect(lvInstruments, &QTreeWidget::itemDoubleClicked, this, &TfrmConnect::lvInstrumentsDblClick);
    connect(lvInstruments, &QTreeWidget::itemEntered, this, &TfrmConnect::lvInstrumentsMouseMove);

    Label1 = NamedLabel("Label1", "IP Address / Hostname:");
    txtAddr = NamedEdit("txtAddr");
    btnAddIP = NamedButton("btnAddIP", "+");
    Label9 = NamedLabel("Label9", "Port:");
    txtPort = NamedEdit("txtPort", "4410");
    Label8 = NamedLabel("Label8", "Host (IPv6):");
    txtIPV6Addr = NamedEdit("txtIPV6Addr");
    txtIPV6Addr->setReadOnly(true);
    txtIPV6Addr->setFrame(false);
    chk_port_forwarded_gd23_IP_address = new QCheckBox(QStringLiteral("  Modem Connection (Glendor2 only):"));
    chk_port_forwarded_gd23_IP_address->setObjectName("chk_port_forwarded_gd23_IP_address");
    Label11 = NamedLabel("Label11", "Port:  ");
    txtStatusPort = NamedEdit("txtStatusPort", "5050");
    Label10 = NamedLabel("Label10", "Use Stored IP Address:");
    cbIPHistory = new QComboBox;
    cbIPHistory->setObjectName("cbIPHistory");
    cbIPHistory->setEditable(true);
    cbIPHistory->setInsertPolicy(QComboBox::NoInsert);
    btnRemoveStoredIP = NamedButton("btnRemoveStoredIP", "-");
    btnSelectStoredIP = NamedButton("btnSelectStoredIP", "Select");
    btnSelectStoredIP->setVisible(false);
    for (int i = 0; i < MaxStoredAddresses; ++i) {
        txtIPHistory[i] = NamedEdit(("txtIPHistory" + std::to_string(i)).c_str());
        txtIPHistory[i]->setVisible(false);
    }
    Label6 = NamedLabel("Label6", "Update Rate (sps):");
    cbEthFreq = NamedList("cbEthFreq", {".1", ".2", ".5", "1.0", "2.0", "5.0", "10.0", "20.0"}, 3);
    Button2 = NamedButton("Button2", "Connect");
    Button2->setDefault(true);
    btnCancelEth = NamedButton("btnCancelEth", "Cancel");

    for (QWidget* edit : {static_cast<QWidget*>(txtAddr), static_cast<QWidget*>(txtPort),
                          static_cast<QWidget*>(txtStatusPort)})
        edit->installEventFilter(this);
    connect(btnAddIP, &QPushButton::clicked, this, &TfrmConnect::btnAddIPClick);
    connect(btnRemoveStoredIP, &QPushButton::clicked, this, &TfrmConnect::btnRemoveStoredIPClick);
    connect(btnSelectStoredIP, &QPushButton::clicked, this, &TfrmConnect::btnSelectStoredIPClick);
    ControlEvents::SetOnChange(cbIPHistory, [this](QObject*) { cbIPHistoryChange(); });
    connect(Button2, &QPushButton::clicked, this, &TfrmConnect::btnConnectClick);
    connect(btnCancelEth, &QPushButton::clicked, this, &TfrmConnect::btnCancelEthClick);

    auto* grid = new QGridLayout(tsEthernet);
    grid->addWidget(Label7, 0, 0, 1, 4);
    grid->addWidget(lvInstruments, 1, 0, 1, 4);
    grid->addWidget(Label1, 2, 0);
    grid->addWidget(txtAddr, 2, 1, 1, 2);
    grid->addWidget(btnAddIP, 2, 3);
    grid->addWidget(Label9, 3, 0);
    grid->addWidget(txtPort, 3, 1);
    grid->addWidget(Label8, 4, 0);
    grid->addWidget(txtIPV6Addr, 4, 1, 1, 3);
    grid->addWidget(chk_port_forwarded_gd23_IP_address, 5, 0, 1, 2);
    grid->addWidget(Label11, 5, 2);
    grid->addWidget(txtStatusPort, 5, 3);
    grid->addWidget(Label10, 6, 0);
    grid->addWidget(cbIPHistory, 6, 1, 1, 2);
    auto* storedButtons = new QHBoxLayout;
    storedButtons->addWidget(btnRemoveStoredIP);
    storedButtons->addWidget(btnSelectStoredIP);
    for (QLineEdit* edit : txtIPHistory)
        storedButtons->addWidget(edit);
    grid->addLayout(storedButtons, 6, 3);
    grid->addWidget(Label6, 7, 0);
    grid->addWidget(cbEthFreq, 7, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(btnCancelEth);
    grid->addLayout(buttons, 8, 0, 1, 4);
    return tsEthernet;
}

QWidget* TfrmConnect::BuildSerialPage()
{
    tsSerial = new QWidget;
    tsSerial->setObjectName("tsSerial");
    Label2 = NamedLabel("Label2", "Serial Port (COM):");
    spinPort = new QSpinBox;
    spinPort->setObjectName("spinPort");
    spinPort->setRange(1, 50);
    spinPort->setValue(1);
    Label3 = NamedLabel("Label3", "Baud Rate (bps):");
    cbSerialBaud = NamedList("cbSerialBaud", {"9600", "19200", "38400", "57600", "115200"}, 2);
    Label4 = NamedLabel("Label4", "Update Rate (Hz):");
    cbSerialFreq = NamedList("cbSerialFreq", {".1", ".2", ".5", "1.0"}, -1);
    Button1 = NamedButton("Button1", "Connect");
    btnCancelSerial = NamedButton("btnCancelSerial", "Cancel");
    connect(Button1, &QPushButton::clicked, this, &TfrmConnect::btnConnectClick);

    auto* grid = new QGridLayout(tsSerial);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(spinPort, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(cbSerialBaud, 1, 1);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(cbSerialFreq, 2, 1);
    grid->setRowStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(btnCancelSerial);
    grid->addLayout(buttons, 4, 0, 1, 2);
    return tsSerial;
}

QWidget* TfrmConnect::BuildDisconnectPage()
{
    tsDisconnect = new QWidget;
    tsDisconnect->setObjectName("tsDisconnect");
    rbRunOpenPathA = new QRadioButton(QStringLiteral("Run as an KV-4420A or KV-4420RS"));
    rbRunOpenPathA->setObjectName("rbRunOpenPathA");
    rbRunClosedPath = new QRadioButton(QStringLiteral("Run as an KV-4410 or KV-4410RS"));
    rbRunClosedPath->setObjectName("rbRunClosedPath");
    rbRunOpenPathDS = new QRadioButton(QStringLiteral("Run as an KV-4420DS"));
    rbRunOpenPathDS->setObjectName("rbRunOpenPathDS");
    // Not auto-exclusive, so the stored state "none checked" can be restored.
    const std::array<QRadioButton*, 3> radios{rbRunOpenPathA, rbRunClosedPath, rbRunOpenPathDS};
    for (QRadioButton* radio : radios) {
        radio->setAutoExclusive(false);
        connect(radio, &QRadioButton::toggled, this, [radio, radios](bool checked) {
            if (!checked)
                return;
            for (QRadioButton* other : radios)
                if (other != radio)
                    other->setChecked(false);
        });
    }
    rbRunOpenPathA->setChecked(true);
    btnConnect = NamedButton("btnConnect", "Connect");
    connect(btnConnect, &QPushButton::clicked, this, &TfrmConnect::btnConnectClick);

    auto* layout = new QVBoxLayout(tsDisconnect);
    for (QRadioButton* radio : radios)
        layout->addWidget(radio);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnConnect);
    layout->addLayout(buttons);
    return tsDisconnect;
}

QWidget* TfrmConnect::BuildReconnectPage()
{
    tsReconnect = new QWidget;
    tsReconnect->setObjectName("tsReconnect");
    lblReconnect = NamedLabel("lblReconnect", "Attempt to reconnect to instrument in X seconds");
    lblReconnect->setAlignment(Qt::AlignCenter);
    btnReconnectCancel = NamedButton("btnReconnectCancel", "Cancel");
    connect(btnReconnectCancel, &QPushButton::clicked, this, &TfrmConnect::btnReconnectCancelClick);
    auto* layout = new QVBoxLayout(tsReconnect);
    layout->addStretch();
    layout->addWidget(lblReconnect);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnReconnectCancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    return tsReconnect;
}

// ---- ConnectWindow -----------------------------------------------------------

std::string TfrmConnect::GetAddressText() const
{
    return ipv6Text.empty() ? ipv4Text : ipv6Text;
}

void TfrmConnect::ShowConnectionTabs()
{
    timerReconnect.stop();
    reconnectPause.stop();
    show();
    currentSocket = nullptr;
    const bool countingDown = pcConTypes->currentWidget() == tsReconnect;
    SetConnectionTabsVisible(true);
    if (countingDown)
        pcConTypes->setCurrentWidget(tsEthernet);
    Application::SetTitle("Connect to KV-44x0");
}

void TfrmConnect::StartReconnectCountdown()
{
    show();
    SetConnectionTabsVisible(false);
    pcConTypes->setCurrentWidget(tsReconnect);
    reconnectCountdown = ReconnectSeconds;
    ShowReconnectCountdown();
    timerReconnect.start();
}

void TfrmConnect::CloseApplication()
{
    close();
}

void TfrmConnect::SetConnectionTabsVisible(bool visible)
{
    for (QWidget* page : {tsEthernet, tsSerial, tsDisconnect})
        pcConTypes->setTabVisible(pcConTypes->indexOf(page), visible);
    pcConTypes->setTabVisible(pcConTypes->indexOf(tsReconnect), !visible);
}

// ---- Showing and hiding ---------------------------------------------------------

void TfrmConnect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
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
    event->accept();
    QCoreApplication::quit();
}

void TfrmConnect::reject()
{
    // Escape does not end the program; Exit and the window's close button do.
}

void TfrmConnect::FormShow()
{
    cbIPHistory->clear();
    Timer.start();
    LoadPanelState(pcConTypes, IniName);
    txtIPV6Addr->clear();
    if (txtStatusPort->text().isEmpty())
        txtStatusPort->setText(QStringLiteral("5050"));
    for (QLineEdit* stored : txtIPHistory)
        if (!stored->text().isEmpty())
            cbIPHistory->addItem(stored->text());
    if (cbIPHistory->count() > 0) {
        cbIPHistory->setCurrentIndex(0);
        cbIPHistory->setEditText(txtIPHistory[0]->text());
    } else {
        cbIPHistory->setEditText(QString::fromUtf8(EmptyHistory));
        btnRemoveStoredIP->setEnabled(false);
    }
}

void TfrmConnect::FormHide()
{
    Timer.stop();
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
    if (pcConTypes->currentWidget() != tsEthernet || !resolver.IsChanged())
        return;
    resolver.ClearChanged();
    lvInstruments->clear();
    lvInstruments->setSortingEnabled(false);
    for (auto host = resolver.Begin(); host != resolver.End(); ++host) {
        auto* item = new QTreeWidgetItem(lvInstruments);
        item->setText(0, Q((*host)->Name()));
        int kind = 0;
        int column = 1;
        const std::map<std::string, std::string> txt = (*host)->Txt();
        for (const auto& [key, value] : txt) {
            if (key == "model") {
                if (value == "KV-4420A")
                    kind = 3;
                else if (value == "KV-4410")
                    kind = 2;
                else if (value == "KV-4420DS")
                    kind = 1;
                item->setText(column++, Q(value == "KV-4420A" ? "KV-4420 A/RS" : value));
            } else if (key == "ver") {
                item->setText(column++, Q(value));
                const int image = TfrmMain::IsVersionCompatible(value, static_cast<ModelKind>(kind)) ? ImageCompatible : ImageConflict;
                item->setData(0, Qt::UserRole, image);
                item->setIcon(0, style()->standardIcon(image == ImageCompatible ? QStyle::SP_DialogApplyButton
                                                                                : QStyle::SP_MessageBoxWarning));
            }
        }
    }
    lvInstruments->setSortingEnabled(true);
    lvInstruments->sortByColumn(0, Qt::AscendingOrder);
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
    Button2->click();
}

void TfrmConnect::SelectListedInstrument()
{
    const QList<QTreeWidgetItem*> selected = lvInstruments->selectedItems();
    if (selected.isEmpty())
        return;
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
    txtAddr->setText(Q(ipv4Text));
    if (frmMain)
        frmMain->fluxState.analyzerAddress = ipv4Text;
    txtIPV6Addr->setText(Q(ipv6Text));
    txtPort->setText(QStringLiteral("4410"));
}

void TfrmConnect::SetStatusText(const std::string& text)
{
    sbPanel0->setText(Q(text));
}

// ---- Typing -----------------------------------------------------------------------

bool TfrmConnect::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvInstruments->viewport() && event->type() == QEvent::Leave) {
        lvInstrumentsMouseLeave();
    } else if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (watched == txtAddr && !text.isEmpty()) {
            txtIPV6Addr->clear();
        } else if ((watched == txtPort || watched == txtStatusPort) && !text.isEmpty()) {
            const QChar key = text.front();
            if (!key.isDigit() && key != QChar('\b') && key.isPrint())
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Stored addresses --------------------------------------------------------------

void TfrmConnect::btnAddIPClick()
{
    if (cbIPHistory->count() >= MaxStoredAddresses)
        return;
    const std::string entry = S(txtAddr->text()) + StoredSeparator + S(txtPort->text()) + StoredSeparator
                              + S(txtStatusPort->text()) + StoredSeparator
                              + (chk_port_forwarded_gd23_IP_address->isChecked() ? "MODEM" : "DIRECT");
    cbIPHistory->addItem(Q(entry));
    cbIPHistory->setCurrentIndex(cbIPHistory->count() - 1);
    if (cbIPHistory->count() >= MaxStoredAddresses)
        btnAddIP->setEnabled(false);
    btnRemoveStoredIP->setEnabled(true);
    WriteBackStoredAddresses();
}

void TfrmConnect::btnRemoveStoredIPClick()
{
    if (cbIPHistory->count() > 0) {
        const int selected = cbIPHistory->findText(cbIPHistory->currentText(), Qt::MatchExactly);
        if (selected >= 0)
            cbIPHistory->removeItem(selected);
        if (cbIPHistory->count() > 0) {
            cbIPHistory->setCurrentIndex(0);
            cbIPHistory->setEditText(cbIPHistory->itemText(0));
        } else {
            cbIPHistory->setEditText(QString::fromUtf8(EmptyHistory));
            btnRemoveStoredIP->setEnabled(false);
        }
        if (cbIPHistory->count() < MaxStoredAddresses)
            btnAddIP->setEnabled(true);
    }
    WriteBackStoredAddresses();
}

void TfrmConnect::WriteBackStoredAddresses()
{
    for (int i = 0; i < MaxStoredAddresses; ++i)
        txtIPHistory[i]->setText(i < cbIPHistory->count() ? cbIPHistory->itemText(i) : QString());
    SavePanelState(pcConTypes, IniName);
}

void TfrmConnect::cbIPHistoryChange()
{
    btnSelectStoredIPClick();
}

void TfrmConnect::btnSelectStoredIPClick()
{
    std::string rest = S(cbIPHistory->currentText());
    QLineEdit* const fields[] = {txtAddr, txtPort, txtStatusPort};
    int splits = 0;
    for (; splits < 3; ++splits) {
        const std::size_t separator = rest.find(StoredSeparator);
        if (separator == std::string::npos)
            break;
        fields[splits]->setText(Q(rest.substr(0, separator)));
        rest.erase(0, separator + std::string(StoredSeparator).size());
    }
    if (splits == 3)
        chk_port_forwarded_gd23_IP_address->setChecked(rest == "MODEM");
    txtIPV6Addr->clear();
}

// ---- Connect and Exit ------------------------------------------------------------------

void TfrmConnect::btnConnectClick()
{
    const int port = ToInteger(S(txtPort->text()));
    if (frmMain)
        frmMain->fluxState.analyzerPort = port;
    if (connectBusy)
        return;
    const AttemptScope attempt(btnConnect, btnCancel);
    ProcessEventsFor(100);

    if (pcConTypes->currentWidget() == tsEthernet) {
        if (frmMain) {
            const std::optional<long long> statusPort = ReadInteger(S(txtStatusPort->text()));
            frmMain->fluxState.statusPort = statusPort ? static_cast<int>(*statusPort) : 0;
            frmMain->fluxState.statusPortText = S(txtStatusPort->text());
            frmMain->fluxState.modemConnection = chk_port_forwarded_gd23_IP_address->isChecked();
        }
        if (PrepareEthernetAddress())
            ConnectEthernet();
    } else if (pcConTypes->currentWidget() != tsSerial) {
        ConnectDisconnected();
    }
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
    const std::string text = S(txtAddr->text());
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
    if (ipv6Text.empty())
        ipv6Text = S(txtIPV6Addr->text());
    if (ipv4Text.empty() && ipv6Text.empty()) {
        MessageService::Show("Select an instrument or enter an IP address.", "Error");
        return false;
    }
    return true;
}

bool TfrmConnect::ResolveIPv4Host()
{
    const std::string port = S(txtPort->text());
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(ipv4Text.c_str(), port.c_str(), &hints, &found) == 0) {
        freeaddrinfo(found);
        return true;
    }
    hints.ai_flags = 0;
    if (getaddrinfo(ipv4Text.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    ipv4Text = ReadAddress(*found);
    freeaddrinfo(found);
    if (frmMain)
        frmMain->fluxState.analyzerAddress = ipv4Text;
    return true;
}

bool TfrmConnect::ResolveIPv6Address()
{
    const std::string port = S(txtPort->text());
    if (frmMain)
        frmMain->fluxState.analyzerPort = static_cast<int>(ReadInteger(port).value_or(0));
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (ipv6Text.empty() || getaddrinfo(ipv6Text.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return false;
    ipv6Socket.SetAddress(found->ai_addr, static_cast<int>(found->ai_addrlen));
    freeaddrinfo(found);
    return true;
}

void TfrmConnect::ReportConnectFailure()
{
    MessageService::Show("Could not connect to the instrument.", "Error");
    SetStatusText("");
}

void TfrmConnect::btnCancelEthClick()
{
    if (currentSocket)
        SetStatusText("Canceling connection");
    QCoreApplication::processEvents();
    cancelRequested = true;
}

void TfrmConnect::ConnectEthernet()
{
    cancelRequested = false;
    if (!ipv6Text.empty()) {
        currentSocket = &ipv6Socket;
    } else if (!ipv4Text.empty()) {
        currentSocket = &ipv4Socket;
        ipv4Socket.SetHost(ipv4Text);
        const std::optional<long long> port = ReadInteger(S(txtPort->text()));
        if (frmMain)
            frmMain->fluxState.analyzerAddress = ipv4Text;
        if (port && frmMain)
            frmMain->fluxState.analyzerPort = static_cast<int>(*port);
        if (!port || *port < 0 || *port > 65535) {
            MessageService::Show("The port number you entered is not valid.", "Error");
            currentSocket = nullptr;
            return;
        }
        ipv4Socket.SetPort(static_cast<int>(*port));
    } else {
        MessageService::Show("Select an instrument or enter an IP address.", "Error");
        return;
    }

    SetStatusText("Contacting instrument...");
    try {
        currentSocket->SetNonBlocking(1);
        currentSocket->Connect(1);
    } catch (const socketException&) {
        ReportConnectFailure();
        currentSocket = nullptr;
        return;
    }
    if (!WaitForConnection()) {
        currentSocket->Close();
        currentSocket = nullptr;
        return;
    }

    if (frmMain)
        frmMain->fluxState.statusPanelPolls = true;
    currentSocket->SetNonBlocking(0);
    auto link = std::make_unique<SocketCom>(currentSocket, linkTimeoutSeconds, frmMain, WM_LINE_RECEIVED);
    EthernetHandshake handshake(
        *link, *currentSocket, replyTimeout, [this](const std::string& text) { SetStatusText(text); },
        [] { QCoreApplication::processEvents(); });
    const float rate = static_cast<float>(std::strtod(S(cbEthFreq->currentText()).c_str(), nullptr));
    const EthernetHandshake::Outcome outcome = handshake.Run(rate);
    if (outcome != EthernetHandshake::Outcome::Done) {
        link.reset();
        currentSocket->Close();
        currentSocket = nullptr;
        if (outcome == EthernetHandshake::Outcome::TimedOut) {
            MessageService::Show("The instrument did not answer.", "Error");
            SetStatusText("");
        }
        return;
    }

    if (frmMain) {
        if (handshake.DsOutputSet())
            frmMain->fluxState.dsOutputSet = *handshake.DsOutputSet();
        frmMain->fluxState.statusPollingAllowed = true;
    }
    SavePanelState(pcConTypes, IniName);
    if (frmMain) {
        WinSocket* used = currentSocket;
        frmMain->BeginConnection(ConnectionEthernet, std::move(link), static_cast<ModelKind>(handshake.ModelKind()), rate, handshake.ConfigText(),
                                 handshake.RsVariant());
        if (frmMain->isVisible()) {
            hide();
        } else {
            // The main window refused the connection and freed the link.
            used->Close();
            currentSocket = nullptr;
        }
    }
    SetStatusText("");
    QCoreApplication::processEvents();
}

bool TfrmConnect::WaitForConnection()
{
    QElapsedTimer waited;
    waited.start();
    while (!cancelRequested) {
        QCoreApplication::processEvents();
        if (cancelRequested)
            break;
        pollfd p{currentSocket->GetHandle(), POLLOUT, 0};
        const int ready = poll(&p, 1, ConnectWaitSliceMs);
        if (ready == 0 && waited.elapsed() < WinSocket::ConnectTimeoutMs)
            continue;
        if (ready > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL)) && currentSocket->ConnectError() == 0)
            return true;
        if (ready < 0 && errno == EINTR)
            continue;
        ReportConnectFailure();
        return false;
    }
    SetStatusText("");
    return false;
}

// ---- Running disconnected and reconnecting ----------------------------------------------------------

void TfrmConnect::ConnectDisconnected()
{
    int kind = 6;
    if (rbRunClosedPath->isChecked())
        kind = 4;
    else if (rbRunOpenPathA->isChecked())
        kind = 6;
    else if (rbRunOpenPathDS->isChecked())
        kind = 5;
    if (!frmMain)
        return;
    frmMain->BeginConnection(ConnectionNone, nullptr, static_cast<ModelKind>(kind), 0.0f, std::string(), false);
    if (frmMain->isVisible())
        hide();
}

void TfrmConnect::ShowReconnectCountdown()
{
    lblReconnect->setText(Q("Reconnecting to instrument in " + std::to_string(reconnectCountdown) + " seconds."));
    QCoreApplication::processEvents();
}

void TfrmConnect::timerReconnectTimer()
{
    --reconnectCountdown;
    ShowReconnectCountdown();
    if (reconnectCountdown > 1)
        return;
    timerReconnect.stop();
    reconnectPause.start();
}

void TfrmConnect::AttemptReconnect()
{
    lblReconnect->setText(QStringLiteral("Reconnecting..."));
    QCoreApplication::processEvents();
    if (currentSocket && frmMain
        && frmMain->Reconnect(std::make_unique<SocketCom>(currentSocket, linkTimeoutSeconds, frmMain, WM_LINE_RECEIVED))) {
        hide();
        return;
    }
    reconnectCountdown = ReconnectSeconds;
    ShowReconnectCountdown();
    timerReconnect.start();
}

void TfrmConnect::btnReconnectCancelClick()
{
    timerReconnect.stop();
    reconnectPause.stop();
    if (frmMain)
        frmMain->AbandonConnection();
    ShowConnectionTabs();
}

// ---- Model detection and output configuration ---------------------------------------------------------

int TfrmConnect::DetectModel(const std::string& text, bool& rs)
{
    const auto has = [&text](const char* name) { return text.find(name) != std::string::npos; };
    if (has("KV-4410RS")) {
        rs = true;
        return 2;
    }
    if (has("KV-4410"))
        return 2;
    if (has("KV-4420RS")) {
        rs = true;
        return 3;
    }
    if (has("KV-4420A"))
        return 3;
    if (has("KV-4420DS"))
        return 1;
    return 0;
}

std::optional<bool> TfrmConnect::BuildOutputsCommand(int linkType, int modelKind, float rateHz, int baud,
                                                     std::ostream& out)
{
    out << "(Outputs" << (linkType == 2 ? "(ENet" : "(RS232");
    if (linkType == 1 && baud != 0)
        out << "(Baud " << baud << ")";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%#.3g", static_cast<double>(rateHz));
    out << "(Freq " << rate << ")";
    out << "(EOL \"0A\")(DiagRec FALSE)(Labels TRUE)(IM TRUE)";
    std::optional<bool> dsOutputSet;
    if (modelKind >= 1 && modelKind <= 3) {
        out << "(Ndx TRUE)(Time TRUE)(Date TRUE)(CO2Raw TRUE)(H2ORaw TRUE)(DiagVal TRUE)(DiagVal2 TRUE)"
               "(AvgSS TRUE)(CO2SS TRUE)(H2OSS TRUE)(DeltaSS TRUE)(CO2D TRUE)(CO2MG TRUE)(H2OD TRUE)"
               "(H2OG TRUE)(Temp TRUE)"
               "(Pres TRUE)(Cooler TRUE)(ChopperCooler TRUE)(GDVin TRUE)(CO2MF TRUE)(H2OMF TRUE)"
               "(DewPt TRUE)(APres TRUE)(H2OAW TRUE)(H2OAWO TRUE)(CO2AW TRUE)(CO2AWO TRUE)(MinDrift FALSE)"
               "(Drift FALSE)(YZ FALSE)"
               "(SECONDS TRUE)(NANOSECONDS TRUE)(CH4 TRUE)(CH4D TRUE)(RSSI TRUE)(DIAG TRUE)(U TRUE)(V TRUE)"
               "(W TRUE)(TS TRUE)(SOS TRUE)(AnemDiag TRUE)";
        dsOutputSet = modelKind == 1;
        if (modelKind == 1)
            out << "(Aux FALSE)(Aux2 FALSE)(Aux3 FALSE)(Aux4 FALSE)(DiagBits TRUE)(DSIVin TRUE)";
        else
            out << "(Aux TRUE)(Aux2 TRUE)(Aux3 TRUE)(Aux4 TRUE)";
        const char* flow = modelKind == 2 ? "TRUE" : "FALSE";
        for (const char* item : {"DPres", "AvgTemp", "TempIn", "TempOut", "CO2MFd", "H2OMFd", "MeasFlowRate",
                                 "VolFlowRate", "FlowPressure", "FlowPower", "FlowDrive"})
            out << "(" << item << " " << flow << ")";
    }
    out << "))";
    return dsOutputSet;
}
