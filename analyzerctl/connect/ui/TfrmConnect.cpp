/*
 * Runs the Connect dialog. It lists analyzers found on the network, keeps typed and stored
 * addresses, and starts Ethernet, serial or disconnected sessions. It also counts down to
 * reconnecting after a lost link. A Connect click sets connectBusy and disables Connect and Exit
 * through a DisabledButtons scope. RunConnection then hands off to the Ethernet or serial
 * connection, whose results return through EthernetEnded or SerialEnded, and EndAttempt releases
 * the scope. The one LinkHandshake is shared by both connections and is abandoned before the
 * window is destroyed.
 */
#include "TfrmConnect.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

#include <array>

#include "Application.h"
#include "ControlEvents.h"
#include "DisabledButtons.h"
#include "ConnectHost.h"
#include "InstrumentList.h"
#include "MessageService.h"
#include "PanelState.h"
#include "StoredAddressPanel.h"
#include "ui_TfrmConnect.h"

namespace {

// The service type the client browses for; the listed analyzers come from its resolved services.
const char* const AnalyzerService = "_orvan-kv4410._tcp";
const char* const IniName = LinkHandshake::IniName;
// Pause between a Connect click and its work, so the disabled buttons show.
constexpr int AttemptPauseMs = 100;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

} // namespace

// Members are built in declaration order, so handshake already exists when ethernet and serial
// take it by reference.
TfrmConnect::TfrmConnect(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmConnect>()),
      handshake([this](const std::string& text) { SetStatusText(text); }),
      ethernet(
          handshake, [this](const std::string& text) { SetStatusText(text); },
          [this] { return S(ui->cbEthFreq->currentText()); },
          [this](LinkHandshake::Result result) { EthernetEnded(std::move(result)); }),
      serial(handshake, [this](LinkHandshake::Result result) { SerialEnded(std::move(result)); })
{
    // Must come first, because every later step reaches widgets through ui.
    ui->setupUi(this);
    // Fixed border: minimise and the system menu, no maximise, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    sbPanel0 = new QLabel(ui->sbConnect);
    sbPanel0->setObjectName("sbPanel0");
    ui->sbConnect->addWidget(sbPanel0, 1);
    // Built after setupUi, because the panel looks up the hidden fields among this window's
    // children.
    storedAddresses = std::make_unique<StoredAddressPanel>(this, *ui);
    instruments = std::make_unique<InstrumentList>(*ui->lvInstruments, resolver);
    QHeaderView* header = ui->lvInstruments->header();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsMovable(false);
    ui->lvInstruments->setColumnWidth(0, 175);
    ui->lvInstruments->setColumnWidth(1, 105);
    ui->lvInstruments->setColumnWidth(2, 80);
    ui->lvInstruments->sortByColumn(0, Qt::AscendingOrder);
    // At 250 ms, the timer polls the resolver for list changes while the window shows.
    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(250);
    timerReconnect = new QTimer(this);
    timerReconnect->setObjectName("timerReconnect");
    // At one tick per second, the timer drives the reconnect countdown.
    timerReconnect->setInterval(1000);
    // Needs both timers to exist, since it connects their timeouts.
    ConnectControls();

    client.Browse(AnalyzerService);
    Application::SetTitle("KV-4410");
    SetConnectionTabsVisible(true);
    ui->pcConTypes->setCurrentWidget(ui->tsEthernet);
    // Run after the Ethernet page is made current, so that page's Connect button becomes the
    // default.
    UseDefaultOfPage();
    ui->txtIPV6Addr->clear();
    EnsureSettings();
    setWindowTitle(QStringLiteral("Connect (8.9.5)"));
}

TfrmConnect::~TfrmConnect()
{
    // The handshake's thread uses the sockets and the link; it ends first.
    handshake.Abandon();
}

void TfrmConnect::ConnectControls()
{
    connect(Timer, &QTimer::timeout, this, &TfrmConnect::TimerTimer);
    connect(timerReconnect, &QTimer::timeout, this, &TfrmConnect::timerReconnectTimer);
    ControlEvents::SetOnChange(ui->pcConTypes, [this](QObject*) { pcConTypesChange(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmConnect::btnCancelClick);
    // Return presses the Connect button of the page in view; a focused Exit
    // does not take it over.
    ui->btnCancel->setAutoDefault(false);
    // The default button follows the page in view.
    connect(ui->pcConTypes, &QTabWidget::currentChanged, this, &TfrmConnect::UseDefaultOfPage);

    // The viewport's Leave event clears the hover text, because the tree widget has no signal for
    // the mouse leaving.
    ui->lvInstruments->viewport()->installEventFilter(this);
    connect(ui->lvInstruments, &QTreeWidget::itemClicked, this, &TfrmConnect::lvInstrumentsClick);
    connect(ui->lvInstruments, &QTreeWidget::itemDoubleClicked, this, &TfrmConnect::lvInstrumentsDblClick);
    connect(ui->lvInstruments, &QTreeWidget::itemEntered, this, &TfrmConnect::lvInstrumentsMouseMove);
    // Key presses in the three address fields pass through eventFilter first.
    for (QWidget* edit : {ui->txtAddr, ui->txtPort, ui->txtStatusPort})
        edit->installEventFilter(this);
    connect(ui->btnAddIP, &QPushButton::clicked, this, &TfrmConnect::btnAddIPClick);
    connect(ui->btnRemoveStoredIP, &QPushButton::clicked, this, &TfrmConnect::btnRemoveStoredIPClick);
    connect(ui->btnSelectStoredIP, &QPushButton::clicked, this, &TfrmConnect::cbIPHistoryChange);
    ControlEvents::SetOnChange(ui->cbIPHistory, [this](QObject*) { cbIPHistoryChange(); });
    connect(ui->btnCancelEth, &QPushButton::clicked, this, &TfrmConnect::btnCancelEthClick);
    connect(ui->btnCancelSerial, &QPushButton::clicked, this, &TfrmConnect::btnCancelSerialClick);
    connect(ui->spinPort, qOverload<int>(&QSpinBox::valueChanged), this, &TfrmConnect::ShowPortDevice);
    // The three Connect buttons share one handler; the page in view decides what it does.
    for (QPushButton* button : {ui->Button1, ui->Button2, ui->btnConnect})
        connect(button, &QPushButton::clicked, this, &TfrmConnect::btnConnectClick);
    connect(ui->btnReconnectCancel, &QPushButton::clicked, this, &TfrmConnect::btnReconnectCancelClick);

    // Not auto-exclusive, so the stored state "none checked" can be restored.
    const std::array<QRadioButton*, 3> radios{ui->rbRunOpenPathA, ui->rbRunClosedPath, ui->rbRunOpenPathDS};
    // Unchecking the others emits toggled(false), which returns at once, so the handlers do not
    // recurse.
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
    return ethernet.Target().AddressText();
}

std::string TfrmConnect::GetIpv4Text() const
{
    return ethernet.Target().Ipv4Text();
}

void TfrmConnect::ShowConnectionTabs()
{
    // The countdown stops first, so no tick fires once the tabs are back.
    timerReconnect->stop();
    show();
    ethernet.Forget();
    // Read before the tabs change, because hiding the reconnect tab may move the current page.
    // Only a countdown in view moves the window to the Ethernet page; otherwise the user's page
    // stays.
    const bool countingDown = ui->pcConTypes->currentWidget() == ui->tsReconnect;
    SetConnectionTabsVisible(true);
    if (countingDown)
        ui->pcConTypes->setCurrentWidget(ui->tsEthernet);
    Application::SetTitle("Connect to KV-44x0");
}

void TfrmConnect::ShowInstrumentClosed()
{
    ShowConnectionTabs();
    SetStatusText(LinkHandshake::InstrumentClosedText);
}

void TfrmConnect::StartReconnectCountdown()
{
    show();
    SetConnectionTabsVisible(false);
    ui->pcConTypes->setCurrentWidget(ui->tsReconnect);
    ethernet.RestartCountdown();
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
    // Spontaneous show and hide events, which the window system sends, do not rerun FormShow or
    // FormHide; only show() and hide() calls do.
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
    // A connection being made ends with the program; a handshake under way
    // ends without a result.
    ethernet.Cancel();
    if (handshake.IsRunning()) {
        // Abandoning the handshake means no result callback will call EndAttempt, so it is called
        // here.
        handshake.Abandon();
        EndAttempt();
    }
    event->accept();
    // Ending the event loop ends the program.
    QCoreApplication::quit();
}

// Left empty so that QDialog's default, hiding on Escape, does not happen.
void TfrmConnect::reject()
{
    // Escape does not end the program; Exit and the window's close button do.
}

void TfrmConnect::FormShow()
{
    // The combo is emptied before LoadPanelState restores the hidden fields; Load then refills the
    // combo from them.
    ui->cbIPHistory->clear();
    Timer->start();
    LoadPanelState(ui->pcConTypes, IniName);
    ui->txtIPV6Addr->clear();
    // An empty status port after the ini load falls back to 5050.
    if (ui->txtStatusPort->text().isEmpty())
        ui->txtStatusPort->setText(QStringLiteral("5050"));
    storedAddresses->Load();
    ShowPortDevice();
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
    // The list is refreshed only while the Ethernet page is in view.
    if (ui->pcConTypes->currentWidget() == ui->tsEthernet)
        instruments->Refresh();
}

void TfrmConnect::lvInstrumentsMouseMove(QTreeWidgetItem* item)
{
    // itemEntered can carry a null item.
    if (!item)
        return;
    SetStatusText(InstrumentList::HoverText(*item));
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
    // Goes through btnConnectClick like a press of that button. The click before the double-click
    // has already filled the fields.
    ui->Button2->click();
}

void TfrmConnect::SelectListedInstrument()
{
    if (!instruments->HasSelection())
        return;
    ethernet.Select(instruments->SelectedHost());
    ui->txtAddr->setText(Q(ethernet.Target().Ipv4Text()));
    ui->txtIPV6Addr->setText(Q(ethernet.Target().Ipv6Text()));
    // A listed instrument always uses port 4410.
    ui->txtPort->setText(QStringLiteral("4410"));
}

void TfrmConnect::ShowPortDevice()
{
    const std::string path = LinkHandshake::SerialDevicePath(ui->spinPort->value());
    // An empty path means the COM number has no device.
    ui->lblPortDevice->setText(path.empty() ? QStringLiteral("(no such port)") : Q(path));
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
        // Returning true swallows a key: a printable non-digit such as "a" or "-" never reaches a
        // port field. Digits, backspace and non-printing keys such as arrows pass on.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (watched == ui->txtAddr && !text.isEmpty()) {
            // Typing a new address drops the IPv6 address taken from the list.
            ui->txtIPV6Addr->clear();
        } else if ((watched == ui->txtPort || watched == ui->txtStatusPort) && !text.isEmpty()) {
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
    storedAddresses->Add();
}

void TfrmConnect::btnRemoveStoredIPClick()
{
    storedAddresses->Remove();
}

void TfrmConnect::cbIPHistoryChange()
{
    storedAddresses->Select();
}

// ---- Connect and Exit ------------------------------------------------------------------

void TfrmConnect::btnConnectClick()
{
    // A second click during an attempt, including one from a double-click, is ignored.
    if (connectBusy)
        return;
    connectBusy = true;
    serial.Arm();
    SetStatusText("");
    attemptScope =
        std::make_unique<DisabledButtons>(std::initializer_list<QPushButton*>{ui->btnConnect, ui->btnCancel});
    QWidget* page = ui->pcConTypes->currentWidget();
    // The page is captured at click time, so switching tabs during the pause does not change the
    // target. The pause lets the disabled buttons repaint first.
    QTimer::singleShot(AttemptPauseMs, this, [this, page] { RunConnection(page); });
}

void TfrmConnect::RunConnection(QWidget* page)
{
    if (page == ui->tsEthernet) {
        std::string error;
        // False means the attempt could not start and error holds the text. Otherwise the attempt
        // stays busy until EthernetEnded.
        if (!ethernet.Connect({S(ui->txtAddr->text()), S(ui->txtPort->text()), S(ui->txtIPV6Addr->text()),
                               S(ui->txtStatusPort->text()), ui->chk_port_forwarded_gd23_IP_address->isChecked()},
                              error)) {
            MessageService::Show(error, "Error");
            EndAttempt();
        }
    } else if (page == ui->tsSerial) {
        // EndAttempt comes later, from SerialEnded.
        ConnectSerial();
    } else {
        // Any other page starts a disconnected session, which finishes at once.
        ConnectDisconnected();
        EndAttempt();
    }
}

void TfrmConnect::EndAttempt()
{
    // Destroying the DisabledButtons scope re-enables Connect and Exit.
    attemptScope.reset();
    connectBusy = false;
}

void TfrmConnect::btnCancelClick()
{
    close();
}

// ---- Ethernet ------------------------------------------------------------------------------

void TfrmConnect::btnCancelEthClick()
{
    if (ethernet.Socket())
        SetStatusText("Canceling connection");
    ethernet.Cancel();
}

void TfrmConnect::EthernetEnded(LinkHandshake::Result result)
{
    // A result without a link goes to the failure path, which also ends the attempt.
    if (!result.link)
        return AttemptFailed(result);
    SavePanelState(ui->pcConTypes, IniName);
    // The window hides only when the hand-over succeeds; otherwise it stays for another try.
    if (ethernet.HandOver(std::move(result)))
        hide();
    SetStatusText("");
    EndAttempt();
}

void TfrmConnect::AttemptFailed(const LinkHandshake::Result& result)
{
    // An empty error shows no box.
    if (!result.error.empty())
        MessageService::Show(result.error, "Error");
    if (result.clearStatus)
        SetStatusText("");
    EndAttempt();
}

// ---- Serial ------------------------------------------------------------------------------

void TfrmConnect::btnCancelSerialClick()
{
    serial.Cancel();
}

void TfrmConnect::ConnectSerial()
{
    ethernet.Target().Clear();
    serial.Connect(ui->spinPort->value(), S(ui->cbSerialBaud->currentText()), S(ui->cbSerialFreq->currentText()));
}

void TfrmConnect::SerialEnded(LinkHandshake::Result result)
{
    if (!result.link)
        return AttemptFailed(result);
    if (serial.HandOver(std::move(result)))
        hide();
    SavePanelState(ui->pcConTypes, IniName);
    EndAttempt();
}

// ---- Running disconnected and reconnecting ----------------------------------------------------------

void TfrmConnect::ConnectDisconnected()
{
    // The radios are not auto-exclusive, so none may be checked; that case uses
    // Model4420ADisconnected.
    ModelKind kind = Model4420ADisconnected;
    if (ui->rbRunClosedPath->isChecked())
        kind = Model4410Disconnected;
    else if (ui->rbRunOpenPathA->isChecked())
        kind = Model4420ADisconnected;
    else if (ui->rbRunOpenPathDS->isChecked())
        kind = Model4420DSDisconnected;
    // Before SetMainWindow there is no host, and the window just stays.
    if (host && host->BeginConnection(ConnectionNone, nullptr, kind, 0.0f, std::string(), false))
        hide();
}

void TfrmConnect::ShowReconnectCountdown()
{
    ui->lblReconnect->setText(Q(ethernet.CountdownText()));
}

void TfrmConnect::timerReconnectTimer()
{
    // While the countdown runs, only the remaining time is shown and the timer keeps going.
    if (!ethernet.CountdownTick()) {
        ShowReconnectCountdown();
        return;
    }
    // Stopped before the attempt, so no tick arrives during it.
    timerReconnect->stop();
    AttemptReconnect();
}

void TfrmConnect::AttemptReconnect()
{
    ui->lblReconnect->setText(QStringLiteral("Reconnecting..."));
    // repaint paints the label at once rather than on the next pass of the event loop.
    ui->lblReconnect->repaint();
    if (ethernet.Reconnect()) {
        hide();
        return;
    }
    // After a failed attempt, a fresh countdown starts and is shown.
    ethernet.RestartCountdown();
    ShowReconnectCountdown();
    timerReconnect->start();
}

void TfrmConnect::btnReconnectCancelClick()
{
    timerReconnect->stop();
    // The main window drops its pending connection before the tabs return.
    if (host)
        host->AbandonConnection();
    ShowConnectionTabs();
}
