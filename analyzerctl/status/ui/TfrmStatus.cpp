/*
 * Runs the status panel shown during a connection by following nodes of the live tree and answers
 * from the flux computer's status server. The constructor binds tree paths to labels or handler
 * methods through treeListeners, and the tree then pushes values into the On* handlers. FormShow
 * sends a fixed sequence of queries, and the reply to the last one starts the first chart request
 * and the periodic refresh. Three timers drive the panel: a one-minute refresh that re-queries and
 * periodically re-requests the charts, a status-line poll that uses tickets, and a spinner that
 * gives up on a chart after 30 s. Chart data comes back as a Fluxes Report node and is drawn on
 * Chart1 or Chart2, depending on the report kind. lastConnectedDevice and refreshCounter live at
 * file scope, so their values carry over to later panels.
 */
#include "TfrmStatus.h"
#include "ui_TfrmStatus.h"

#include "ControlEvents.h"
#include "FluxChartPoints.h"
#include "FluxComputerState.h"
#include "FluxReport.h"
#include "LabelItem.h"
#include "MainNavigation.h"
#include "MainServices.h"
#include "MessageService.h"
#include "ModalDialog.h"
#include "NodeInform.h"
#include "NumberFormat.h"
#include "StatusServerClient.h"
#include "StatusServerReply.h"
#include "SettingsFolder.h"
#include "StatusText.h"
#include "TextFormat.h"
#include "TfrmLoggingSmall.h"
#include "Timezone.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The flux device last seen connected, across connections.
std::string lastConnectedDevice;
// Periodic refreshes since the charts were last requested, across connections.
int refreshCounter = 0;
// refreshCounter must exceed this value, so charts are re-requested on every sixth refresh, about
// every six minutes with the one-minute timer.
constexpr int ChartRefreshes = 5;

// One command for SendAndWait, together with the reply it waits for and its timeout in
// milliseconds.
struct Query {
    const char* command;
    const char* expectedReply;
    unsigned timeoutMs;
};

// The queries at showing, sent one after another by the command queue.
const Query ShowQueries[] = {
    {"(Info ?)", "(Ack", 2000},           {"(FluxDevices ?)", "(Ack", 2000}, {"(Coef ?)", "(Coef", 2000},
    {"(CH4 ?)", "(Ack", 2000},            {"(MeteoDevices ?)", "(Ack", 2000}, {"(Clock ?))", "(Ack", 2000},
    {"(Fluxes(Status ?))", "(Fluxes", 10000},
};
// Delay after the last show reply before the charts are requested.
constexpr int StatusReplyPauseMs = 100;
// The status-line timer fires first after this delay; its handler then switches the interval to
// StatusIntervalMs.
constexpr int StatusFirstTickMs = 1000;
constexpr int StatusIntervalMs = 15000;
// Longest time a chart's wait panel stays up when no report arrives.
constexpr int ChartWaitMs = 30000;

// Keeps a wait panel in the middle of its chart.
void CentreIn(QWidget* panel, const QWidget* chart)
{
    // A 400×300 chart with a 100×50 panel moves the panel to (150, 125).
    panel->move(chart->width() / 2 - panel->width() / 2, chart->height() / 2 - panel->height() / 2);
}

std::string ChildValue(xnode* node, const char* name)
{
    xnode* child = node->FindChild(name);
    // A missing child reads as "", so callers only compare strings and need no null checks.
    return child ? child->GetValue() : "";
}

} // namespace

// The gd23 timer starts here, so the status line is polled before FormShow. A timezone that fails
// to load leaves the pointer null, and labels then fall back to local time.
TfrmStatus::TfrmStatus(QWidget* owner, MainServices* main, MainNavigation* navigation)
    : QWidget(owner), ui(std::make_unique<Ui::TfrmStatus>()), main(main), navigation(navigation), timerRefresh(this),
      timerSpinner(this), gd23_status_timer(this)
{
    ui->setupUi(this);
    // Plain text keeps values coming from the instrument from being read as rich text.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    // These three warnings are tool buttons that open a page when clicked; the other three are
    // plain labels and only get a pixmap.
    for (QWidget* image : {ui->imgDiagWarning, ui->img4470Warning, ui->imgMeteoWarning})
        static_cast<QToolButton*>(image)->setIcon(warning);
    for (QLabel* image : {ui->imgGlendorWarning, ui->imgSonicWarning, ui->imgSystemStatusWarning})
        image->setPixmap(warning.pixmap(16, 16));
    ui->imgDisk->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
    ui->imgFlash->setIcon(style()->standardIcon(QStyle::SP_DriveFDIcon));
    ui->imgEthernet->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(24, 24));
    ui->imgSerial->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(24, 24));
    connect(ui->imgDisk, &QToolButton::clicked, this, &TfrmStatus::imgDiskClick);
    connect(ui->imgFlash, &QToolButton::clicked, this, &TfrmStatus::imgFlashClick);
    connect(ui->img4470Warning, &QToolButton::clicked, this, &TfrmStatus::img4470WarningClick);
    connect(ui->imgDiagWarning, &QToolButton::clicked, this, &TfrmStatus::imgDiagWarningClick);
    connect(ui->imgMeteoWarning, &QToolButton::clicked, this, &TfrmStatus::imgMeteoWarningClick);
    timerRefresh.setObjectName("timerRefresh");
    timerRefresh.setInterval(60000);
    connect(&timerRefresh, &QTimer::timeout, this, &TfrmStatus::timerRefreshTimer);
    timerSpinner.setObjectName("timerSpinner");
    timerSpinner.setInterval(ChartWaitMs);
    connect(&timerSpinner, &QTimer::timeout, this, &TfrmStatus::timerSpinnerTimer);
    gd23_status_timer.setObjectName("gd23_status_timer");
    gd23_status_timer.setInterval(StatusFirstTickMs);
    connect(&gd23_status_timer, &QTimer::timeout, this, &TfrmStatus::gd23_status_timerTimer);
    connect(&main->GetStatusClient(), &StatusServerClient::Answered, this, &TfrmStatus::OnStatusAnswered);
    gd23_status_timer.start();

    try {
        timezone = std::make_unique<Timezone>(Timezone::FolderBeside(GetResourceDir("zoneinfo")), "Unknown");
    } catch (const std::exception&) {
        timezone.reset();
    }

    ui->lblName->clear();
    modelKind = main->GetModelKind();
    SetChartTabsVisible(false);

    for (const FluxField& field : FluxFields)
        ui->cmbField->addItem(QString::fromUtf8(field.label));
    ui->cmbField->setCurrentIndex(0);
    for (QWidget* control : {ui->cmbFluxDuration, ui->cmbRoseDuration, ui->cmbField})
        ControlEvents::SetOnChange(control, [this](QObject* sender) { graphParamChange(sender); });
    ControlEvents::SetOnChange(ui->pcCharts, [this](QObject*) { pcChartsChange(); });
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmStatus::Button1Click);
    ui->Chart1->installEventFilter(this);
    ui->Chart2->installEventFilter(this);

    // Each listener is owned by labelItems or informs, while treeListeners keeps raw pointers to
    // it, so these vectors must outlive the bindings.
    auto label = [this](QLabel* target) {
        labelItems.push_back(std::make_unique<textLabelItem>(target));
        return labelItems.back().get();
    };
    // Wraps a member handler so that the tree calls it with the changed node.
    auto inform = [this](void (TfrmStatus::*handler)(xnode*)) {
        informs.push_back(
            std::make_unique<NodeInform>([this, handler](QWidget*, xnode* node) { (this->*handler)(node); }, this));
        return informs.back().get();
    };
    Bind("(KV4410(Network(Name)", label(ui->lblName), false);
    Bind("(Info(USB)", inform(&TfrmStatus::OnUsbInfo), true);
    Bind("(CH4(State)", label(ui->lbl4470State), true);
    Bind("(CH4(Head)", label(ui->lbl4470Head), true);
    Bind("(KV4410(MeteoDevices)", inform(&TfrmStatus::OnMeteoDevices), true);
    Bind("(KV4410(Data(DiagVal)", inform(&TfrmStatus::OnDiagVal), false);
    Bind("(KV4410(Data(DiagVal2)", inform(&TfrmStatus::OnDiagVal2), false);
    Bind("(KV4410(FluxDevices)", inform(&TfrmStatus::OnFluxDevices), true);
    Bind("(KV4410(FluxDevices(Connected)", inform(&TfrmStatus::OnFluxDeviceConnected), false);
    Bind("(KV4410(Fluxes(Report)", inform(&TfrmStatus::OnFluxReport), false);
    Bind("(KV4410(Clock(Zone)", inform(&TfrmStatus::OnClockZone), false);
    Bind("(KV4410(Fluxes(Status(Glendor)", inform(&TfrmStatus::OnGlendorStatus), true);
    Bind("(Coef(Current(SerialNo)", label(ui->lblSerialNo), false);
    Bind("(KV4410(KV4420DS(HostName)", label(ui->lblDSIName), false);
    // The empty-value flag can only be set on nodes that already exist in the current tree.
    if (xtree* tree = main->GetTree()) {
        for (const char* path : {"(KV4410(FluxDevices)", "(KV4410(Fluxes(Status(Brenmar(RunStatus)"}) {
            if (xnode* node = tree->Find(path))
                node->SetAcceptEmpty(true);
        }
    }

    ui->panQGXState->show();
    ui->lblIntegration->setText("Off");

    // The DS host name row is shown only for the two 4420DS model kinds.
    if (modelKind == Model4420DS || modelKind == Model4420DSDisconnected) {
        ui->Label3->show();
        ui->lblDSIName->show();
    }

    loggingPanel = new TfrmLoggingSmall(ui->formControls, main);
    ui->formControls->layout()->addWidget(loggingPanel);
}

// Detaches every listener while the label items and informs it points at still exist.
TfrmStatus::~TfrmStatus()
{
    ReleaseTree();
}

void TfrmStatus::EmbedChart(QWidget* chart)
{
    // chartForm is a QPointer, so it becomes null if the chart is deleted elsewhere, and FormClose
    // checks for that.
    chartForm = chart;
    chart->setParent(ui->formChartDisplay);
    ui->formChartDisplay->layout()->addWidget(chart);
    chart->show();
}

QSize TfrmStatus::ChartAreaSize() const
{
    // Returns the display area's minimum size, not its current size.
    return ui->formChartDisplay->minimumSize();
}

void TfrmStatus::Bind(const char* path, nodelistener* listener, bool completion)
{
    treeListeners.Add(main->GetTree(), path, listener, completion);
}

void TfrmStatus::ReleaseTree()
{
    treeListeners.RemoveAll();
}

std::string TfrmStatus::ValueOf(const char* path) const
{
    return TreeValue(main->GetTree(), path);
}

// ---- Main window ------------------------------------------------------------

void TfrmStatus::SetInstrumentCaption(const std::string& text)
{
    ui->lblInstrument->setText(Q(text));
}

void TfrmStatus::SetVersionText(const std::string& text)
{
    ui->lblVersion->setText(Q(text));
}

void TfrmStatus::ShowConnectionKind(ConnectionKind connectionKind)
{
    // ConnectionNone hides both icons.
    switch (connectionKind) {
    case ConnectionNone:
    case ConnectionSerial:
    case ConnectionEthernet:
        ui->imgSerial->setVisible(connectionKind == ConnectionSerial);
        ui->imgEthernet->setVisible(connectionKind == ConnectionEthernet);
        break;
    }
}

void TfrmStatus::SetPCLoggingFile(const std::string& fileName)
{
    // An empty name hides the disk button and clears the label.
    ui->imgDisk->setVisible(!fileName.empty());
    ui->lblLogging->setText(fileName.empty() ? QString() : QString("Logging"));
}

void TfrmStatus::SetIntegrationRunning(bool running)
{
    ui->lblIntegration->setText(running ? "On" : "Off");
}

// ---- Tree -------------------------------------------------------------------

void TfrmStatus::OnUsbInfo(xnode* node)
{
    // An xmlError raised while reading stops the update at that point and is only logged.
    try {
        xnode* stateNode = node->FindChild("State");
        if (!stateNode)
            return;
        const int state = stateNode->GetInt();
        // States 0 and 3 disable the flash button. States outside 0–3 leave the button as it was,
        // but still pass through UsbStateText for the label.
        if (state == 0 || state == 3) {
            ui->imgFlash->setEnabled(false);
        } else if (state == 1) {
            ui->imgFlash->setEnabled(true);
            ui->imgFlash->setToolTip("Logging data to USB");
        } else if (state == 2) {
            ui->imgFlash->setEnabled(true);
            ui->imgFlash->setToolTip("Drive present");
        }
        ui->lblUSBStatus->setText(Q(UsbStateText(unsigned(state))));
        xnode* free = node->FindChild("Free");
        // A missing Free child is shown as 0.
        ui->lblUSBFree->setText(Q(FormatByteCount(free ? float(free->GetDouble()) : 0.0f, "Free")));
    } catch (const xmlError& error) {
        qWarning("USB state not shown: %s", error.what());
    }
}

void TfrmStatus::OnDiagVal(xnode* node)
{
    const int value = node->GetInt();
    // shownDiagVal starts empty, so the first value always passes; after that the labels change
    // only when the word changes.
    if (value == shownDiagVal)
        return;
    shownDiagVal = value;
    const DiagVerdict verdict = DiagnosticsVerdict(value, modelKind);
    ui->lblDiag->setText(Q(verdict.text));
    ui->imgDiagWarning->setVisible(verdict.warning);
}

void TfrmStatus::OnDiagVal2(xnode* node)
{
    const int v = node->GetInt();
    // A head that is configured but disconnected takes priority over the synchronisation warning.
    if (ValueOf("(KV4410(CH4(Head)") != "None" && ValueOf("(KV4410(CH4(State)") == "Disconnected") {
        ui->img4470Warning->setToolTip("Waiting to connect to 4470 head");
        ui->img4470Warning->show();
        return;
    }
    bool usbLogging = false;
    if (xtree* tree = main->GetTree()) {
        const xnode* usbState = tree->Find("(KV4410(Info(USB(State)");
        usbLogging = usbState && usbState->GetInt() == 1;
    }
    // Bit 0 clear while USB state is 1 raises the warning: with v = 0x0002 it shows, with v =
    // 0x0003 it is hidden.
    if ((v & 0x0001) == 0 && usbLogging) {
        ui->img4470Warning->setToolTip("Data not synchronized.  Check clock settings.");
        ui->img4470Warning->show();
        return;
    }
    ui->img4470Warning->hide();
}

void TfrmStatus::OnMeteoDevices(xnode* node)
{
    const std::string device = ChildValue(node, "Device");
    ui->lbl9210Name->setText(Q(MeteoDeviceText(ChildValue(node, "Model"), device)));
    // A missing Device reads as "", which is not "None", so the warning then depends only on
    // DeviceState.
    ui->imgMeteoWarning->setVisible(device != "None" && ChildValue(node, "DeviceState") == "Waiting");
}

void TfrmStatus::SetChartTabsVisible(bool visible)
{
    ui->pcCharts->setTabVisible(ui->pcCharts->indexOf(ui->tsTimeSeries), visible);
    ui->pcCharts->setTabVisible(ui->pcCharts->indexOf(ui->tsWindRose), visible);
}

void TfrmStatus::OnFluxDevices(xnode* node)
{
    const std::string deviceIP = ChildValue(node, "DeviceIP");
    const std::string device = ChildValue(node, "Device");
    xnode* connectedNode = node->FindChild("Connected");
    const bool connected = connectedNode && connectedNode->GetBool();
    // Switching to the real-time tab keeps a hidden chart tab from staying current.
    if (device.empty() || device == "None") {
        ui->lblGlendorName->setText("None");
        SetChartTabsVisible(false);
        ui->pcCharts->setCurrentWidget(ui->tsRealTime);
        return;
    }
    ui->lblGlendorName->setText(Q(device));
    SetChartTabsVisible(true);
    // Generation 1 warns only when DeviceIP is empty, while later generations also warn when
    // Connected is false: with an IP set and Connected false, generation 1 shows nothing and
    // generation 2 warns.
    const bool warn = glendorGeneration <= 1 ? deviceIP.empty() : deviceIP.empty() || !connected;
    if (warn) {
        ui->imgGlendorWarning->setToolTip("Waiting to connect to the Glendor system");
        // The icon shows only while the Glendor model value is still empty.
        ui->imgGlendorWarning->setVisible(ValueOf("(KV4410(Fluxes(Status(Glendor(Model)").empty());
    } else {
        ui->imgGlendorWarning->hide();
        ui->imgSonicWarning->hide();
    }
}

void TfrmStatus::OnFluxDeviceConnected(xnode* node)
{
    // Only a change to connected counts, and only for a device different from the last one, even
    // across panels; then the periodic queries are sent at once.
    if (!node->GetBool())
        return;
    xnode* parent = node->GetParent();
    const std::string device = parent ? ChildValue(parent, "Device") : "";
    if (device == lastConnectedDevice)
        return;
    lastConnectedDevice = device;
    timerRefreshTimer();
}

void TfrmStatus::OnGlendorStatus(xnode* node)
{
    const std::string model = ChildValue(node, "Model");
    // '3' is checked last, so a model containing both digits gives 3; a model with neither leaves
    // the generation unchanged.
    if (model.find('2') != std::string::npos)
        glendorGeneration = 2;
    if (model.find('3') != std::string::npos)
        glendorGeneration = 3;
    if (glendorGeneration < 2) {
        ui->lblSonic->hide();
        ui->lblSonicTitle->hide();
        ui->imgSonicWarning->hide();
        return;
    }
    const std::string connection =
        ValueOf("(KV4410(Outputs(Logging(Metadata(Instruments(instr_1_connection)");
    const std::string maker = ValueOf("(KV4410(Outputs(Logging(Metadata(Instruments(instr_1_manufacturer)");
    const std::string anem = ValueOf("(KV4410(Outputs(Logging(Metadata(Instruments(instr_1_model)");
    ui->lblSonic->show();
    ui->lblSonicTitle->show();
    // Only connection "1" has UART detail; other connections pass an empty detail.
    if (connection != "1") {
        ui->lblSonic->setText(Q(SonicText(connection, maker, anem, "")));
        return;
    }
    xnode* uarts = node->FindChild("UARTS");
    const std::string desc = uarts ? ChildValue(uarts, "ModelDescription") : "";
    const std::string state = uarts ? ChildValue(uarts, "State") : "";
    // The state is shown first and is replaced by the model description once the state reads as
    // connected or active, which also clears both warnings.
    ui->lblSonic->setText(Q(SonicText(connection, maker, anem, state)));
    if (state.find("Connected") != std::string::npos || state.find("active") != std::string::npos) {
        ui->imgSonicWarning->hide();
        ui->imgGlendorWarning->hide();
        ui->lblSonic->setText(Q(SonicText(connection, maker, anem, desc)));
    }
}

// ---- Showing, refreshing, closing -------------------------------------------

void TfrmStatus::FormShow()
{
    // When logging is set above 2 Hz and ShowFromWindow returns false, the panel starts no timers
    // and sends no queries.
    if (main->GetTree() && IsLoggingIncompatible(ValueOf("(KV4410(Outputs(Logging(Freq)"),
                                                 ValueOf("(KV4410(Outputs(Logging(Split)"))
        && !ShowFromWindow(this, IncompatibleLoggingText, "Error", MsgButtons::Ok, MsgIcon::Error))
        return;
    gd23_status_timer.start();
    timerRefresh.start();
    const int count = int(sizeof ShowQueries / sizeof ShowQueries[0]);
    for (int i = 0; i < count; ++i) {
        std::function<void()> onReply;
        // Only the last query, the flux status, gets a callback; the QPointer drops it if the
        // panel is deleted before the reply comes.
        if (i == count - 1)
            onReply = [panel = QPointer<TfrmStatus>(this)] {
                if (panel)
                    panel->OnFluxStatusReply();
            };
        main->SendAndWait(ShowQueries[i].command, ShowQueries[i].expectedReply, onReply, ShowQueries[i].timeoutMs);
    }
}

void TfrmStatus::OnFluxStatusReply()
{
    // QTimer::start restarts a running timer, so the next periodic refresh is a full interval
    // after the first chart request.
    QTimer::singleShot(StatusReplyPauseMs, this, [this] {
        // The connection may have ended meanwhile.
        if (!main->GetTree())
            return;
        graphParamChange(nullptr);
        timerRefresh.start();
    });
}

void TfrmStatus::timerRefreshTimer()
{
    // Other models get no periodic queries, and their chart counter never advances.
    if (modelKind != Model4410 && modelKind != Model4420A)
        return;
    for (const char* query : {"(Info ?)", "(FluxDevices ?)", "(Fluxes(Status ?))"})
        main->SendAndWait(query, "(Ack", {}, 2000);
    AdvanceRefreshCounter();
}

void TfrmStatus::AdvanceRefreshCounter()
{
    ++refreshCounter;
    if (refreshCounter > ChartRefreshes) {
        graphParamChange(nullptr);
        refreshCounter = 0;
    }
}

void TfrmStatus::FormClose()
{
    gd23_status_timer.stop();
    // Zeroing the ticket makes OnStatusAnswered ignore any answer that still arrives.
    main->GetStatusClient().Cancel(statusTicket);
    statusTicket = 0;
    timerRefresh.stop();
    timerSpinner.stop();
    // The chart leaves the live tree before the tree goes.
    if (chartForm)
        chartForm->close();
}

void TfrmStatus::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

// ---- Clicks -----------------------------------------------------------------

void TfrmStatus::imgDiskClick()
{
    navigation->OpenPcLogging();
}

void TfrmStatus::imgFlashClick()
{
    navigation->ShowLoggingForm();
}

void TfrmStatus::img4470WarningClick()
{
    navigation->OpenSettings(SettingsPages::Head4470);
}

void TfrmStatus::imgDiagWarningClick()
{
    navigation->OpenDiagnostics();
}

void TfrmStatus::imgMeteoWarningClick()
{
    navigation->OpenSettings(SettingsPages::Veldra);
}

// ---- Flux computer status line ----------------------------------------------

void TfrmStatus::ShowSystemStatus(const std::string& text)
{
    ui->lblSystemStatusLabel->show();
    ui->lblSystemStatusValue->show();
    ui->lblSystemStatusValue->setText(Q(text));
}

void TfrmStatus::gd23_status_timerTimer()
{
    // After the first one-second tick, polling continues every 15 s.
    gd23_status_timer.setInterval(StatusIntervalMs);
    FluxComputerState& state = main->GetFluxState();
    if (!state.PollingAllowed())
        return;
    if (state.DiagnosticsOpen()) {
        ui->lblSystemStatusValue->setText(StatusLineAssessing);
        state.ResetStatusFailures();
        return;
    }
    // Each check returns early, so a pending disconnect request wins over a new status request.
    if (state.TakeDisconnectRequest()) {
        main->RequestDisconnect();
        return;
    }
    StatusServerClient& client = main->GetStatusClient();
    // The flux computer is looked up again only while the status client is closed and a tree
    // exists.
    if (!client.IsOpen() && main->GetTree())
        state.FindFluxComputer(ValueOf("(KV4410(FluxDevices(DevList)"), ValueOf("(KV4410(FluxDevices(Device)"),
                               ValueOf("(KV4410(Fluxes(Status(Glendor(Version)"));
    if (!state.HasStatusServer())
        return;
    ShowSystemStatus(StatusLineAssessing);
    if (state.FluxAddress().empty()) {
        ShowSystemStatus(StatusLineNoServer);
        return;
    }
    statusTicket = client.RequestStatus(0);
}

void TfrmStatus::OnStatusAnswered(quint64 ticket, const StatusAnswer& answer)
{
    // Answers to cancelled or superseded requests carry other tickets and are dropped.
    if (ticket != statusTicket)
        return;
    statusTicket = 0;
    FluxComputerState& state = main->GetFluxState();
    if (state.TakeDisconnectRequest()) {
        main->RequestDisconnect();
        return;
    }
    if (!answer.connected || answer.lost) {
        ShowSystemStatus(StatusLineNoServer);
        return;
    }
    ShowSystemStatus(state.TakeStatusReply(JudgeStatusReply(SplitStatusReply(answer.reply), state.DsOutputSet())));
}

// ---- Flux results charts ----------------------------------------------------

void TfrmStatus::graphParamChange(QObject*)
{
    ui->lblZeroRec1->hide();
    ui->lblZeroRec2->hide();
    // The spinner timer starts before the page check, so on other tabs it only hides wait panels
    // that are already hidden.
    timerSpinner.start();
    QWidget* page = ui->pcCharts->currentWidget();
    std::string request;
    if (page == ui->tsTimeSeries) {
        ui->panWait->show();
        Chart1Resize();
        const int days = ReadDays(ui->cmbFluxDuration->currentText().toStdString(), 0);
        const int field = ui->cmbField->currentIndex();
        // An empty combo gives index -1, and the request then has an empty key.
        const std::string key = field >= 0 && field < FluxFieldCount ? FluxFields[field].key : "";
        ui->lblTitle->setText(ui->cmbField->currentText());
        request = ResultsRequest(days, key);
    } else if (page == ui->tsWindRose) {
        ui->panWait2->show();
        Chart2Resize();
        // The wind rose falls back to 96 where the time series falls back to 0 when ReadDays takes
        // no value from the text.
        request = WindRequest(ReadDays(ui->cmbRoseDuration->currentText().toStdString(), 96));
    } else {
        return;
    }
    main->SendCommand(request, false);
}

void TfrmStatus::pcChartsChange()
{
    graphParamChange(ui->pcCharts);
}

void TfrmStatus::Button1Click()
{
    // Sends the same queries as the periodic refresh and requests the chart at once without
    // touching refreshCounter.
    for (const char* query : {"(Info ?)", "(FluxDevices ?)", "(Fluxes(Status ?))"})
        main->SendAndWait(query, "(Ack", {}, 2000);
    graphParamChange(nullptr);
}

void TfrmStatus::timerSpinnerTimer()
{
    // Fires only when no report arrived within ChartWaitMs; OnFluxReport stops the timer
    // otherwise.
    ui->panWait->hide();
    ui->panWait2->hide();
    timerSpinner.stop();
}

void TfrmStatus::OnFluxReport(xnode* node)
{
    // The wait panels close even when the report cannot be read, and the chart then keeps its old
    // data.
    ui->panWait->hide();
    ui->panWait2->hide();
    timerSpinner.stop();
    FluxReport report;
    if (!ReadFluxReport(node->GetValue(), report))
        return;
    if (report.kind == FluxReport::Series)
        DrawResults(report);
    else if (report.kind == FluxReport::WindRose)
        DrawWindRose(report);
}

void TfrmStatus::DrawResults(const FluxReport& report)
{
    ui->lblZeroRec1->setVisible(report.seconds.empty());
    std::vector<FluxPoint> series;
    const int durationIndex = ui->cmbFluxDuration->currentIndex();
    // Every field of the report is appended to one series, and its time labels are formatted with
    // the zone current at drawing time.
    for (const FluxReport::Field& field : report.fields)
        AddResultsPoints(series, report.seconds, field.data, durationIndex, field.key,
                         [this](double seconds) { return FormatTimeLabel(seconds); });
    ui->Chart1->SetPoints(std::move(series));
}

void TfrmStatus::DrawWindRose(const FluxReport& report)
{
    WindRose rose;
    // A rose that cannot be built leaves the chart and its zero-records label unchanged.
    if (!BuildWindRose(report, rose))
        return;
    ui->lblZeroRec2->setVisible(report.seconds.empty());
    ui->Chart2->SetRose(std::move(rose));
}

std::string TfrmStatus::FormatTimeLabel(double seconds)
{
    // Passes whether the first duration entry is selected.
    return FluxTimeLabel(seconds, timezone.get(), ui->cmbFluxDuration->currentIndex() == 0);
}

void TfrmStatus::OnClockZone(xnode* node)
{
    const std::string zone = node->GetValue();
    try {
        // An existing zone object is reloaded rather than replaced.
        if (timezone)
            timezone->Load(zone);
        else
            timezone = std::make_unique<Timezone>(Timezone::FolderBeside(GetResourceDir("zoneinfo")), zone);
    } catch (const std::exception& error) {
        // Without the instrument's zone the labels show this computer's local time.
        qWarning("Time zone %s of the instrument not loaded, local time shown: %s", zone.c_str(), error.what());
        timezone.reset();
    }
}

void TfrmStatus::Chart1Resize()
{
    CentreIn(ui->panWait, ui->Chart1);
}

void TfrmStatus::Chart2Resize()
{
    CentreIn(ui->panWait2, ui->Chart2);
}

bool TfrmStatus::eventFilter(QObject* watched, QEvent* event)
{
    // Resizes of either chart recentre its wait panel; the event still goes on to the base filter.
    if (event->type() == QEvent::Resize) {
        if (watched == ui->Chart1)
            Chart1Resize();
        else if (watched == ui->Chart2)
            Chart2Resize();
    }
    return QWidget::eventFilter(watched, event);
}
