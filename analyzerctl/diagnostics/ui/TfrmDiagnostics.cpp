/*
 * Runs the diagnostics window for the connected instrument and, over Ethernet, for its flux
 * computer. Construction binds labels and handlers to data-tree nodes, so tree updates refresh the
 * instrument pages; Open turns on test and wave data and asks for status and versions. A status
 * timer asks the status client for flux computer status, and OnStatusAnswered keeps only the
 * answer matching the last ticket and spreads it over the rows by status key. The maintenance
 * buttons only raise requests in FluxComputerState; once an answer reports them sent, the window
 * closes. Closing turns the outputs off, stops the timers and cancels any pending request.
 */
#include "TfrmDiagnostics.h"
#include "ui_TfrmDiagnostics.h"

#include "DiagnosticFlags.h"
#include "FluxComputerState.h"
#include "FluxStatusRules.h"
#include "InterfaceThread.h"
#include "StatusKeys.h"
#include "LabelItem.h"
#include "MainServices.h"
#include "MessageService.h"
#include "ModalDialog.h"
#include "NodeInform.h"
#include "ShownRefresh.h"
#include "StatusServerClient.h"
#include "StatusServerReply.h"
#include "TdlgFactoryReset.h"
#include "TextFormat.h"
#include "TreeListeners.h"
#include "WaveData.h"
#include "xnode.h"
#include "xtree.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <qwt_plot_curve.h>
#include <qwt_plot_zoomer.h>

#include <algorithm>

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Test data is polled every 5 s while the window is open, for the kinds UsesTestData picks.
constexpr int TestDataIntervalMs = 5000;
// The first status poll runs half a second after identification; every later tick runs at the
// 15-second interval the first tick sets.
constexpr int StatusFirstTickMs = 500;
constexpr int StatusIntervalMs = 15000;
// Fixed axis ranges of the wave chart, which are also the zoomer's base: positions 0 to 127 and
// counts 0 to 65535.
constexpr double WaveLastPosition = 127;
constexpr double WaveMaxCount = 65535;

// Put in front of the aligner and run log texts that show when their value labels are clicked.
const char* const LogContentHead = "Press <ctrl>-c to copy these contents\n\n";

// The kinds whose test data the window turns on while it is open.
bool UsesTestData(ModelKind kind)
{
    return kind == Model4420DS || kind == Model4410 || kind == Model4420A || kind == Model4420DSDisconnected;
}

} // namespace

TfrmDiagnostics::TfrmDiagnostics(QWidget* owner, MainServices* mainServices, TdlgFactoryReset* factoryResetDialog)
    : QWidget(owner, Qt::Window), ui(std::make_unique<Ui::TfrmDiagnostics>()), main(mainServices),
      factoryReset(factoryResetDialog), modelKind(mainServices->GetModelKind()), TestDataTimer(this),
      gd23_status_timer(this)
{
    ui->setupUi(this);
    // Every label is plain text, so values from the instrument or the status server are not read
    // as rich text.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    const QPixmap warning = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16);
    // Each label whose object name begins with img gets the style's 16 by 16 warning icon; its
    // visibility is switched later by the status answers.
    for (QLabel* label : findChildren<QLabel*>(QRegularExpression("^img")))
        label->setPixmap(warning);
    // Labels are found by each flag's label as object name, so headLabels[i] and dsLabels[i] line
    // up with HeadFlags[i] and DsFlags[i].
    for (const HeadFlag& flag : HeadFlags)
        headLabels.push_back(findChild<QLabel*>(flag.label));
    for (const DsFlag& flag : DsFlags)
        dsLabels.push_back(findChild<QLabel*>(flag.label));
    // Head flags are drawn through ShownRefresh and not on every DiagVal update; OnDiagValue only
    // requests the refresh.
    headFlagsShown = std::make_unique<ShownRefresh>(this, [this] { ShowHeadFlags(); });

    TestDataTimer.setObjectName("TestDataTimer");
    TestDataTimer.setInterval(TestDataIntervalMs);
    gd23_status_timer.setObjectName("gd23_status_timer");
    gd23_status_timer.setInterval(StatusFirstTickMs);
    connect(&TestDataTimer, &QTimer::timeout, this, &TfrmDiagnostics::TestDataTimerTimer);
    connect(&gd23_status_timer, &QTimer::timeout, this, &TfrmDiagnostics::gd23_status_timerTimer);
    // Answers to any request of the status client arrive here; OnStatusAnswered keeps only the one
    // matching statusTicket.
    connect(&main->GetStatusClient(), &StatusServerClient::Answered, this, &TfrmDiagnostics::OnStatusAnswered);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmDiagnostics::btnCloseClick);
    connect(ui->btnLog, &QPushButton::clicked, this, &TfrmDiagnostics::btnLogClick);
    connect(ui->btnStop, &QPushButton::clicked, this, &TfrmDiagnostics::btnStopClick);
    connect(ui->btn_reboot_glendor, &QPushButton::clicked, this, &TfrmDiagnostics::btn_reboot_glendorClick);
    connect(ui->btn_erase_glendor, &QPushButton::clicked, this, &TfrmDiagnostics::btn_erase_glendorClick);
    connect(ui->btn_format_glendor_usb, &QPushButton::clicked, this, &TfrmDiagnostics::btn_format_glendor_usbClick);
    connect(ui->btn_factory_reset_glendor, &QPushButton::clicked, this,
            &TfrmDiagnostics::btn_factory_reset_glendorClick);
    // The handler runs on the writer's worker thread and may outlive the window, so it holds a
    // QPointer and does all widget work on the interface thread.
    waveLog.SetFailureHandler([window = QPointer<TfrmDiagnostics>(this)](const LogWriter::Failure& failure) {
        const std::string text = "Unable to write to file: " + failure.path + ": " + failure.reason;
        const bool handed = RunOnInterfaceThread([window, failure, text] {
            // A file that failed a sync is not written to any more.
            const bool open = window && window->waveLog.IsOpenFile(failure);
            // The failed file is still the one being logged, so logging stops; a file closed
            // earlier only gets the message.
            if (open)
                window->btnStopClick();
            MessageService::Show(text + (open ? "\nWave data logging has stopped."
                                              : "\nIts last lines may not have reached the disk."),
                                 "Error", MsgButtons::Ok, MsgIcon::Error);
        });
        // When the task could not be handed to the interface thread, the message goes to the Qt
        // warning log instead.
        if (!handed)
            qWarning("%s", text.c_str());
    });
    // Clicks on these two value labels open their log texts, and layout changes of the flux
    // computer page recompute its width; eventFilter dispatches both.
    ui->lblSonicDataAlignedValue->installEventFilter(this);
    ui->lblLastRunProcessedSuccessfullyValue->installEventFilter(this);
    ui->glendorContents->installEventFilter(this);
    KeepFluxPageWidth();

    BuildChart();
    ui->pcDiagnostics->setCurrentWidget(ui->tsGeneral);
    // The DS kinds have no DSP version row.
    if (modelKind == Model4420DS || modelKind == Model4420DSDisconnected) {
        ui->lblDSP->hide();
        ui->lblDSPVer->hide();
    }
    if (modelKind == Model4410 || modelKind == Model4410Disconnected)
        ui->lblSignalStrength->setText("Avg. Signal Strength");
    else if (modelKind == Model4420A || modelKind == Model4420ADisconnected)
        ui->lblSignalStrength->setText("CO2 Signal Strength");
    else
        ui->lblSignalStrength->setText("AGC");
    // Bind runs only here, once per window; Open reads the model kind again but does not rebind.
    Bind();
}

TfrmDiagnostics::~TfrmDiagnostics() = default;

void TfrmDiagnostics::BuildChart()
{
    QwtPlot* chart = ui->chartWave;
    chart->setAxisTitle(QwtPlot::xBottom, "Chopper Position");
    chart->setAxisTitle(QwtPlot::yLeft, "Counts");
    chart->setAxisScale(QwtPlot::xBottom, 0, WaveLastPosition);
    chart->setAxisScale(QwtPlot::yLeft, 0, WaveMaxCount);
    chart->setAxisAutoScale(QwtPlot::xBottom, false);
    chart->setAxisAutoScale(QwtPlot::yLeft, false);
    Series1 = new QwtPlotCurve("Series1");
    Series1->setPen(QPen(Qt::red));
    Series1->setPaintAttribute(QwtPlotCurve::FilterPoints);
    Series1->attach(chart);
    chart->replot();
    zoomer = new QwtPlotZoomer(chart->canvas());
    zoomer->setZoomBase(QRectF(0, 0, WaveLastPosition, WaveMaxCount));
    chart->canvas()->installEventFilter(this);
}

void TfrmDiagnostics::Bind()
{
    xtree* tree = main->GetTree();
    // The first path the tree lacks ends the binding: it and the rest stay unattached.
    bool complete = true;
    // The listeners are owned by labelItems and informs, which live as long as the window.
    auto attach = [tree, &complete](const char* path, nodelistener* listener) {
        // Once a lookup fails, complete stays false and no later path is looked up, although the
        // listeners for those paths are still created.
        xnode* node = complete ? tree->Find(path) : nullptr;
        complete = node != nullptr;
        if (node)
            node->AddListener(listener);
    };
    auto text = [this, &attach](const char* path, QLabel* label) {
        labelItems.push_back(std::make_unique<textLabelItem>(label));
        attach(path, labelItems.back().get());
    };
    auto number = [this, &attach](const char* path, QLabel* label, int decimals) {
        labelItems.push_back(std::make_unique<LabelItem>(label, std::string(), decimals, LabelItem::SkipHidden));
        attach(path, labelItems.back().get());
    };
    auto inform = [this, &attach](const char* path, void (TfrmDiagnostics::*handler)(xnode*)) {
        // The handler is a member pointer, so one lambda shape serves every node; the widget
        // argument is ignored.
        informs.push_back(
            std::make_unique<NodeInform>([this, handler](QWidget*, xnode* node) { (this->*handler)(node); }, this));
        attach(path, informs.back().get());
    };
    text("(KV4410(EmbeddedSW(Version)", ui->lblEmbeddedVer);
    // At most one of these two binds lblRSSI: average signal strength for the Model4410 kinds, CO2
    // signal strength for the Model4420A kinds; other kinds leave it unbound.
    if (modelKind == Model4410 || modelKind == Model4410Disconnected)
        number("(KV4410(Data(AvgSS)", ui->lblRSSI, 1);
    if (modelKind == Model4420A || modelKind == Model4420ADisconnected)
        number("(KV4410(Data(CO2SS)", ui->lblRSSI, 1);
    text("(KV4410(EmbeddedSW(DSP)", ui->lblDSPVer);
    text("(KV4410(EmbeddedSW(FPGA)", ui->lblFPGAVer);
    const struct {
        const char* path;
        QLabel* label;
        int decimals;
    } testPoints[] = {
        {"(KV4410(TestData(ADC_Ch1_V)", ui->lblADC1, 4},
        {"(KV4410(TestData(ADC_Ch2_V)", ui->lblADC2, 4},
        {"(KV4410(TestData(ADC_Ch3_V)", ui->lblADC3, 4},
        {"(KV4410(TestData(ADC_Ch4_V)", ui->lblADC4, 4},
        {"(KV4410(TestData(T_Inlet_V)", ui->lblTin_v, 4},
        {"(KV4410(TestData(T_Outlet_V)", ui->lblTout_v, 4},
        {"(KV4410(TestData(P_Diff_V)", ui->lblHeadPressure_v, 4},
        {"(KV4410(TestData(T_Block_V)", ui->lblBoxTemp, 4},
        {"(KV4410(TestData(T_Chop_V)", ui->lblChopperTemp, 4},
        {"(KV4410(TestData(T_Det_V)", ui->lblDetectorTemp, 4},
        {"(KV4410(TestData(P_Abs2_V)", ui->lblBoxPressure, 4},
        {"(KV4410(TestData(P_Abs1_V)", ui->lblAmpPressure, 4},
        {"(KV4410(TestData(IR_AD_V)", ui->lblIR, 4},
        {"(KV4410(TestData(Short_V)", ui->lblShort, 0},
        {"(KV4410(TestData(AUX_PLUS_REF)", ui->lblAuxPlusRef, 0},
        {"(KV4410(TestData(AUX_NEG_REF)", ui->lblAuxNegRef, 0},
    };
    // The test points bind in array order, e.g. ADC_Ch1_V with 4 decimals and Short_V with 0.
    for (const auto& point : testPoints)
        number(point.path, point.label, point.decimals);
    inform("(KV4410(WaveData)", &TfrmDiagnostics::OnWaveData);
    // Paths are looked up in this order, so a missing test-point path also leaves wave data, the
    // flux device and both diag handlers unbound.
    number("(KV4410(Fluxes(Status(Glendor(Vin)", ui->lblVin, 1);
    inform("(KV4410(FluxDevices(Connected)", &TfrmDiagnostics::OnFluxDeviceConnected);
    inform("(KV4410(Data(DiagVal)", &TfrmDiagnostics::OnDiagValue);
    inform("(KV4410(Data(DiagBits)", &TfrmDiagnostics::OnDiagBits);
    number("(KV4410(Data(Cooler)", ui->lblCooler, 4);
    number("(KV4410(Data(DSIVin)", ui->lblDSIVin, 1);
}

void TfrmDiagnostics::ShowTab(QWidget* page, bool shown)
{
    ui->pcDiagnostics->setTabVisible(ui->pcDiagnostics->indexOf(page), shown);
}

// ---- Opening and closing ----------------------------------------------------

void TfrmDiagnostics::Open()
{
    // Clears the flag EndConnection set, so a later close asks FormClose again.
    connectionEnded = false;
    main->GetFluxState().SetDiagnosticsOpen(true);
    showNormal();
    raise();
    // The kind is read again on each Open and the pages below follow it, while Bind's node choices
    // stay as they were at construction.
    modelKind = main->GetModelKind();
    const bool analyzerHead = HasAnalyzerHead(modelKind);
    if (UsesTestData(modelKind)) {
        main->SendCommand("(Outputs(TestData TRUE))", false);
        TestDataTimer.start();
    }
    // Only Ethernet gets wave data and logging; other connections hide both flux computer tabs,
    // which IdentifyFluxComputer decides on otherwise.
    if (main->GetConnectionKind() == ConnectionEthernet) {
        main->SendCommand("(Outputs(WaveData TRUE))", false);
        ui->btnLog->setEnabled(true);
        ui->lblInfo2->hide();
    } else {
        ui->btnLog->setEnabled(false);
        ui->lblInfo2->show();
        ShowTab(ui->tsGlendor, false);
        ShowTab(ui->tsAdvanced, false);
    }
    // The head panel is only for the Model4410 kinds; the label and tab switches below key on
    // HasAnalyzerHead.
    ui->panHead->setVisible(modelKind == Model4410 || modelKind == Model4410Disconnected);
    ui->lblFPGA->setText(analyzerHead ? "FPGA" : "DSI Embedded");
    ui->lblEmbedded->setText(analyzerHead ? "Embedded" : "QGX Embedded");
    ui->lblDSP->setText(analyzerHead ? "DSP" : "DSI DSP");
    ShowTab(ui->tsTestPoints, analyzerHead);
    ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->ts4450Diag), analyzerHead);
    ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->tsDSIDiag), !analyzerHead);
    // These run before IdentifyFluxComputer, which reads the flux device and version nodes from
    // the tree.
    main->SendAndWait("(Fluxes(Status ?))", "(Ack", {}, 2000);
    main->SendAndWait("(EmbeddedSW ?)", "(EmbeddedSW", {}, 2000);
    if (main->GetConnectionKind() == ConnectionEthernet)
        IdentifyFluxComputer();
}

void TfrmDiagnostics::IdentifyFluxComputer()
{
    // The flux state picks the flux computer from the device list, the device and its version, as
    // the tree holds them now.
    FluxComputerState& state = main->GetFluxState();
    const xtree* tree = main->GetTree();
    state.FindFluxComputer(TreeValue(tree, "(KV4410(FluxDevices(DevList)"), TreeValue(tree, "(KV4410(FluxDevices(Device)"),
                           TreeValue(tree, "(KV4410(Fluxes(Status(Glendor(Version)"));
    // Without a status server both flux computer tabs stay hidden and no status polling starts.
    const bool current = state.HasStatusServer();
    ShowTab(ui->tsGlendor, current);
    ShowTab(ui->tsAdvanced, current);
    if (!current)
        return;
    gd23_status_timer.start();
    // Non-empty values the flux state already holds are shown at once, before the first status
    // answer; empty ones leave their rows untouched.
    if (!state.SonicConnectionState().empty()) {
        ui->lblSonicConnectionStateValue->setText(Q(state.SonicConnectionState()));
        ui->imgSonicConnectionStateWarning->setVisible(state.SonicConnectionState() != "active");
    }
    if (!state.ReceivingSonicData().empty()) {
        const bool receiving = state.ReceivingSonicData() == "true";
        ui->lblReceivingSonicDataValue->setText(receiving ? "Yes" : "No");
        ui->imgReceivingSonicDataWarning->setVisible(!receiving);
    }
    if (!state.GpsVersionText().empty())
        ui->lblGPSVersion->setText(Q(state.GpsVersionText()));
}

void TfrmDiagnostics::btnCloseClick()
{
    close();
}

bool TfrmDiagnostics::FormClose()
{
    // Returns false only when the user declines to stop an open wave log; closeEvent then ignores
    // the close.
    if (UsesTestData(modelKind)) {
        if (waveLog.IsOpen()) {
            if (!AskYesNo("Closing this window will stop logging waveform data.  Do you want to continue and stop "
                          "logging?",
                          "Warning"))
                return false;
            btnStopClick();
        }
        // One command turns off both outputs, as wave data may have been turned on over Ethernet.
        main->SendCommand("(Outputs(TestData FALSE)(WaveData FALSE))", false);
        TestDataTimer.stop();
    }
    gd23_status_timer.stop();
    // Cancels any request in flight; an answer that still arrives no longer matches the zeroed
    // ticket.
    main->GetStatusClient().Cancel(statusTicket);
    statusTicket = 0;
    main->GetFluxState().SetDiagnosticsOpen(false);
    return true;
}

void TfrmDiagnostics::EndConnection()
{
    // Stops logging without asking and sets connectionEnded, so closeEvent accepts without
    // FormClose: no outputs are switched off and no status request is cancelled.
    btnStopClick();
    TestDataTimer.stop();
    gd23_status_timer.stop();
    connectionEnded = true;
    close();
}

void TfrmDiagnostics::closeEvent(QCloseEvent* event)
{
    if (connectionEnded || FormClose())
        event->accept();
    else
        event->ignore();
}

void TfrmDiagnostics::showEvent(QShowEvent* event)
{
    // The width is recomputed before showing, as the page's contents may have changed while the
    // window was hidden.
    KeepFluxPageWidth();
    FormShow();
    QWidget::showEvent(event);
}

void TfrmDiagnostics::FormShow()
{
    ui->btn_format_glendor_usb->setEnabled(true);
    ui->lbl_format_message->hide();
}

bool TfrmDiagnostics::eventFilter(QObject* watched, QEvent* event)
{
    // A double-click on the chart canvas resets the zoom. Every event still goes on to the base
    // filter, which consumes none.
    if (event->type() == QEvent::MouseButtonDblClick && watched == ui->chartWave->canvas())
        chartWaveDblClick();
    if (event->type() == QEvent::LayoutRequest && watched == ui->glendorContents)
        KeepFluxPageWidth();
    // A click on a value label is taken on the button's release.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ui->lblSonicDataAlignedValue)
            lblSonicDataAlignedValueClick();
        else if (watched == ui->lblLastRunProcessedSuccessfullyValue)
            lblLastRunProcessedSuccessfullyValueClick();
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmDiagnostics::KeepFluxPageWidth()
{
    // The flux computer's page scrolls down, never sideways: its scroll area
    // is as wide as the page's contents need.
    QScrollArea* area = ui->scrollGlendor;
    // E.g. contents that need 600 px, a 1 px frame and a 15 px scroll bar give a minimum width of
    // 617.
    area->setMinimumWidth(ui->glendorContents->minimumSizeHint().width() + 2 * area->frameWidth()
                          + area->verticalScrollBar()->sizeHint().width());
}

// ---- Instrument pages -------------------------------------------------------

void TfrmDiagnostics::TestDataTimerTimer()
{
    // Asks for the test data; the TestData nodes bound in Bind feed the test-point labels.
    main->SendCommand("(TestData ?)", false);
}

void TfrmDiagnostics::OnDiagValue(xnode* node)
{
    // Only stores the value; ShowHeadFlags reads diagValue when the refresh runs.
    diagValue = node->GetInt();
    headFlagsShown->Request();
}

void TfrmDiagnostics::ShowHeadFlags()
{
    for (std::size_t i = 0; i < HeadFlags.size(); ++i) {
        // An empty text means the row does not apply to this kind, so the label keeps whatever it
        // showed before.
        const std::string text = HeadFlagText(HeadFlags[i], diagValue, modelKind);
        if (!text.empty())
            headLabels[i]->setText(Q(text));
    }
    ui->lblHead->setText(Q(HeadTypeText(diagValue, modelKind)));
}

void TfrmDiagnostics::OnDiagBits(xnode* node)
{
    const int word = node->GetInt();
    // All rows but the last are fault rows; the last is the signal row, which also carries the CO2
    // signal strength read from the tree.
    for (std::size_t i = 0; i + 1 < DsFlags.size(); ++i)
        dsLabels[i]->setText(Q(DsFlagText(word, DsFlags[i].bits)));
    dsLabels.back()->setText(Q(DsSignalText(word, TreeValue(main->GetTree(), "(KV4410(Data(CO2SS)"))));
}

void TfrmDiagnostics::OnFluxDeviceConnected(xnode* node)
{
    ui->panFlux->setVisible(node->GetBool());
}

void TfrmDiagnostics::OnWaveData(xnode* node)
{
    const std::vector<std::string> samples = SplitWaveData(node->GetValue());
    const std::vector<double> counts = WaveCounts(samples);
    // x is the sample index, so e.g. 128 samples fill positions 0 to 127.
    QVector<double> x(int(counts.size()));
    for (int i = 0; i < x.size(); ++i)
        x[i] = i;
    Series1->setSamples(x, QVector<double>(counts.begin(), counts.end()));
    ui->chartWave->replot();
    // The log gets the sample texts as received, not the parsed counts; Write does nothing while
    // no log is open.
    waveLog.Write(samples);
}

void TfrmDiagnostics::chartWaveDblClick()
{
    // Zoom index 0 is the zoom base set in BuildChart.
    zoomer->zoom(0);
}

void TfrmDiagnostics::btnLogClick()
{
    const QString path = RunFileDialog(this, "Save data to...", QString(), "Text File (*.txt);;All Files (*.*)",
                                       [](QFileDialog& dialog) {
                                           dialog.setAcceptMode(QFileDialog::AcceptSave);
                                           // Open truncates the chosen file without a prompt.
                                           dialog.setOption(QFileDialog::DontConfirmOverwrite);
                                           dialog.setDefaultSuffix("txt");
                                           dialog.selectFile("LogFile");
                                       });
    if (path.isEmpty())
        return;
    // The first line is the current time from NowText; on failure the buttons stay as they were.
    if (!waveLog.Open(path.toStdString(), NowText(false)))
        return;
    ui->btnLog->setEnabled(false);
    ui->btnStop->setEnabled(true);
}

void TfrmDiagnostics::btnStopClick()
{
    // Also called on a write failure, on close and at the end of the connection; closing a log
    // that is not open does nothing.
    waveLog.Close();
    ui->btnLog->setEnabled(true);
    ui->btnStop->setEnabled(false);
}

// ---- Maintenance commands ---------------------------------------------------

void TfrmDiagnostics::ConfirmRequest(const char* text, FluxRequest request)
{
    if (!AskYesNo(text, "Warning"))
        return;
    // Only records the request; a later status exchange sends it, and RequestsSent handles the
    // answer that reports it. The window closes right away.
    main->GetFluxState().Request(request);
    close();
}

void TfrmDiagnostics::btn_reboot_glendorClick()
{
    ConfirmRequest("This will cause the Glendor to reboot.  Please confirm you want to reboot.",
                   FluxRequest::Reboot);
}

void TfrmDiagnostics::btn_erase_glendorClick()
{
    ConfirmRequest("This will clear:\n 1. The onboard database\n 2. The existing runs\n 3. The existing sonic files\n"
                   " 4. The existing data server upload files\n\nPlease confirm you want to erase the Glendor onboard "
                   "data",
                   FluxRequest::Erase);
}

void TfrmDiagnostics::btn_format_glendor_usbClick()
{
    ConfirmRequest("This will format the Glendor USB drive and erase all the existing files on it.\n\nPlease confirm "
                   "you want to format the Glendor USB drive.",
                   FluxRequest::Format);
}

void TfrmDiagnostics::btn_factory_reset_glendorClick()
{
    // The dialog does its own confirming, after its 15 s hold, and keeps this window disabled
    // until then.
    if (factoryReset)
        factoryReset->ShowFor(this, &main->GetFluxState());
}

// ---- Flux computer status page ----------------------------------------------

void TfrmDiagnostics::gd23_status_timerTimer()
{
    gd23_status_timer.setInterval(StatusIntervalMs);
    FluxComputerState& state = main->GetFluxState();
    // When polling is not allowed, both tabs are hidden, but the timer keeps ticking and checks
    // again every 15 s.
    if (!state.PollingAllowed()) {
        ShowTab(ui->tsGlendor, false);
        ShowTab(ui->tsAdvanced, false);
        return;
    }
    // Without a flux address no request is sent; the consistency row shows the upgrade text
    // instead.
    if (state.FluxAddress().empty()) {
        ui->lbl_clock_sources_consistent_value->setText(UpgradeRequiredText);
        return;
    }
    // A new ticket replaces the old one, so an earlier answer still outstanding is dropped when it
    // arrives.
    statusTicket = main->GetStatusClient().RequestStatus(StatusServerClient::ReplyWaitMs);
}

void TfrmDiagnostics::OnStatusAnswered(quint64 ticket, const StatusAnswer& answer)
{
    // Answers to any ticket other than the last one requested are dropped.
    if (ticket != statusTicket)
        return;
    statusTicket = 0;
    if (!answer.connected) {
        ShowUnreachable();
        return;
    }
    ui->lblUnableToContactStatusServer->hide();
    // Requests the answer reports as sent are handled before a lost reply is checked, so the
    // window still closes when the reply itself was lost.
    if (!answer.sent.empty())
        RequestsSent(answer.sent);
    if (answer.lost) {
        ShowUnreachable();
        return;
    }
    // sawDelta stays false when the reply has no delta key; the consistency row then shows the
    // upgrade text.
    bool sawDelta = false;
    for (const StatusItem& item : SplitStatusReply(answer.reply)) {
        ShowStatusItem(item, sawDelta);
        ui->lblUSBStorageLabel->setText("Glendor USB Storage:");
        // The raw-storage rows apply only when the DS output is set in the flux state.
        if (!main->GetFluxState().DsOutputSet()) {
            ui->lbl_co2_raw_files_storage_within_limit_label->hide();
            ui->lbl_co2_raw_files_storage_within_limit_value->hide();
            ui->imgCO2RawFilesStorageWithinLimitWarning->hide();
        }
    }
    if (!sawDelta)
        ui->lbl_clock_sources_consistent_value->setText(UpgradeRequiredText);
}

void TfrmDiagnostics::RequestsSent(const std::vector<std::string>& sent)
{
    // A sent factory reset puts its dialog back to its first look. Any sent request enables and
    // closes this window, which the dialog's ShowFor had disabled.
    const char* const factoryResetLine = FluxComputerState::RequestLine(FluxRequest::FactoryReset);
    if (std::find(sent.begin(), sent.end(), factoryResetLine) != sent.end() && factoryReset)
        factoryReset->Restore();
    setEnabled(true);
    close();
}

void TfrmDiagnostics::ShowUnreachable()
{
    ui->lblUnableToContactStatusServer->show();
    // Only the advanced tab hides; the status page stays, with the notice shown.
    ShowTab(ui->tsAdvanced, false);
}

void TfrmDiagnostics::ShowRows(const std::vector<QLabel*>& labels, bool shown)
{
    for (QLabel* label : labels)
        label->setVisible(shown);
}

void TfrmDiagnostics::ShowStatusItem(const StatusItem& item, bool& sawDelta)
{
    QLabel* const banners[] = {ui->lblProcessingBMRunValue, ui->lblFactoryResetInProgress,
                               ui->lblRebootingTheGlendor};
    // Banners are hidden before the key's own case, so a key that hides 2 clears the processing
    // and factory reset banners, and its own case may show one of them again.
    const int hidden = BannersHiddenBy(item.key);
    for (int i = 0; i < hidden; ++i)
        banners[i]->hide();
    const StatusKeyRow* row = FindStatusKey(item.key);
    // A key not in the table only hides banners.
    if (!row)
        return;
    const StatusKey id = row->id;
    const std::string& v = item.value;
    // good is the table's verdict on v for this key; the cases below show it as Yes or No, as Good
    // or Exceeded, or through a warning icon.
    const bool good = StatusValueGood(id, v);

    auto yesNo = [](QLabel* value, QLabel* warning, bool yes) {
        value->setText(yes ? "Yes" : "No");
        if (warning)
            warning->setVisible(!yes);
    };
    // A row shown: only then does a failed check show its warning.
    auto yesWhileShown = [](QLabel* caption, QLabel* value, QLabel* warning, bool yes) {
        if (yes) {
            value->setText("Yes");
            warning->hide();
        } else if (!caption->isHidden()) {
            value->setText("No");
            warning->show();
        }
    };
    auto storage = [](QLabel* value, QLabel* warning, bool good) {
        value->setText(good ? "Good" : "Exceeded");
        warning->setVisible(!good);
    };
    FluxComputerState& state = main->GetFluxState();

    switch (id) {
    case StatusKey::SonicConnectionState:
        ui->lblSonicConnectionStateValue->show();
        ui->lblSonicConnectionStateValue->setText(Q(v));
        ui->imgSonicConnectionStateWarning->setVisible(!good);
        break;
    case StatusKey::ReceivingSonicData:
        yesNo(ui->lblReceivingSonicDataValue, ui->imgReceivingSonicDataWarning, good);
        break;
    case StatusKey::GpsVersion:
        ui->lblGPSVersion->setText(Q(v));
        break;
    case StatusKey::AlignerLog:
        yesNo(ui->lblSonicDataAlignedValue, ui->imgSonicDataAlignedWarning, good);
        break;
    case StatusKey::AlignerLogContent:
        alignerLogText = LogContentHead + v;
        break;
    case StatusKey::RunLog:
        yesNo(ui->lblLastRunProcessedSuccessfullyValue, ui->imgLastRunProcessedSuccessfullyWarning, good);
        break;
    case StatusKey::RunLogContent:
        runLogText = LogContentHead + v;
        break;
    case StatusKey::LastGoodRun:
        ui->lblLastBMRunSuccessfullyProcessedValue->setText(Q(v));
        break;
    case StatusKey::RunCopiedToUsb:
        ui->lblLastBMRunCopiedToUSBValue->setText(Q(v));
        break;
    case StatusKey::PtpSlaveService:
    case StatusKey::TimesyncService:
    case StatusKey::PtpService:
        // A failing clock-source key leaves the row as the last good one set it; the warning hides
        // only for the primary source.
        if (good) {
            const bool primary = id == StatusKey::PtpService;
            ui->lblSystemClockSourceValue->setText(primary                             ? "Primary Time Source"
                                                   : id == StatusKey::PtpSlaveService ? "Secondary Time Source"
                                                                                      : "Systemd Timesync Time Source");
            ui->imgClockSourceWarning->setVisible(!primary);
        }
        break;
    case StatusKey::ReceivingGpsData:
        yesNo(ui->lblActiveGPSFeedValue, ui->imgReceiverTimeWarning, good);
        break;
    // The satellite count drives both the count row and the synced-to-satellite row from the same
    // check.
    case StatusKey::SatelliteCount: {
        ui->lblGPSSatelliteCountValue->setText(Q(v));
        yesNo(ui->lblSyncedToGPSSatelliteTimeValue, ui->imgSyncedToGPSWarning, good);
        ui->imgGPSSatelliteCountWarning->setVisible(!good);
        break;
    }
    case StatusKey::ProcessingRun:
        ui->lblProcessingBMRunValue->show();
        break;
    case StatusKey::FactoryResetInProgress:
        ui->lblFactoryResetInProgress->show();
        break;
    case StatusKey::CloudProvisioned:
        ui->lblGDProvisionedValue->setText(Q(v));
        break;
    case StatusKey::CloudDeviceKey:
        ui->lblDeviceKeyValue->setText(Q(v));
        break;
    case StatusKey::TessaroConfigured:
        ui->lblSystemHasTessaroURLValue->setText(good ? "Yes" : "No");
        // The three checks under the URL row show only when the URL is configured; yesWhileShown
        // then skips warnings for hidden rows.
        ShowRows({ui->lblTessaroResolvableLabel, ui->lblTessaroResolvableValue, ui->lblTessaroReachableLabel,
                  ui->lblTessaroReachableValue, ui->lblTessaroStationKeyValidLabel,
                  ui->lblTessaroStationKeyValidValue},
                 good);
        break;
    case StatusKey::TessaroResolvable:
        yesWhileShown(ui->lblTessaroResolvableLabel, ui->lblTessaroResolvableValue, ui->imgTessaroResolvableWarning,
                      good);
        break;
    case StatusKey::TessaroReachable:
        yesWhileShown(ui->lblTessaroReachableLabel, ui->lblTessaroReachableValue, ui->imgTessaroReachableWarning, good);
        break;
    case StatusKey::TessaroValidKey:
        yesWhileShown(ui->lblTessaroStationKeyValidLabel, ui->lblTessaroStationKeyValidValue,
                      ui->imgTessaroStationKeyWarning, good);
        break;
    case StatusKey::RepositoryEnabled:
        ui->lblDataRepositoryEnabledValue->setText(good ? "Yes" : "No");
        ShowRows({ui->lblSystemHasDataRepositoryURLLabel, ui->lblSystemHasDataRepositoryURLValue,
                  ui->lblDataRepositoryResolvableLabel, ui->lblDataRepositoryResolvableValue,
                  ui->lblDataRepositoryUploadAttemptedLabel, ui->lblDataRepositoryUploadAttemptedValue,
                  ui->lblDataRepositoryUploadSuccessfulLabel, ui->lblDataRepositoryUploadSuccessfulValue,
                  ui->lbl_exports_storage_within_limit_label, ui->lbl_exports_storage_within_limit_value},
                 good);
        break;
    case StatusKey::RepositoryConfigured:
        ui->lblSystemHasDataRepositoryURLValue->setText(good ? "Yes" : "No");
        // The URL warning needs the repository enabled, as set by a RepositoryEnabled key earlier
        // in this reply or in an earlier one.
        ui->imgSystemHasDataRepositoryURLWarning->setVisible(
            !good && ui->lblDataRepositoryEnabledValue->text() == "Yes" &&
            !ui->lblSystemHasDataRepositoryURLLabel->isHidden());
        break;
    case StatusKey::RepositoryResolvable:
        yesWhileShown(ui->lblDataRepositoryResolvableLabel, ui->lblDataRepositoryResolvableValue,
                      ui->imgDataRepositoryResolvableWarning, good);
        break;
    case StatusKey::UploadAttempted:
    case StatusKey::UploadSucceeded: {
        const bool attempted = id == StatusKey::UploadAttempted;
        QLabel* caption =
            attempted ? ui->lblDataRepositoryUploadAttemptedLabel : ui->lblDataRepositoryUploadSuccessfulLabel;
        QLabel* value =
            attempted ? ui->lblDataRepositoryUploadAttemptedValue : ui->lblDataRepositoryUploadSuccessfulValue;
        QLabel* warning =
            attempted ? ui->imgDataRepositoryUploadAttemptedWarning : ui->imgDataRepositoryUploadSuccessfulWarning;
        // Unlike yesWhileShown, a failure here keeps the old text and only shows the warning.
        if (good) {
            value->setText("Yes");
            warning->hide();
        } else if (!caption->isHidden()) {
            warning->show();
        }
        break;
    }
    case StatusKey::SonicStorage:
        storage(ui->lbl_sonic_files_within_storage_limit_value, ui->imgSonicFilesWithinStorageLimitWarning, good);
        break;
    case StatusKey::RawStorage:
        // Without the DS output this key does nothing. Noop hides its rows, and any value other
        // than a good one or false leaves them as they were.
        if (!state.DsOutputSet())
            return;
        if (v == "Noop")
            ShowRows({ui->lbl_co2_raw_files_storage_within_limit_label,
                      ui->lbl_co2_raw_files_storage_within_limit_value, ui->imgCO2RawFilesStorageWithinLimitWarning},
                     false);
        else if (good || v == "false")
            storage(ui->lbl_co2_raw_files_storage_within_limit_value, ui->imgCO2RawFilesStorageWithinLimitWarning,
                    good);
        break;
    case StatusKey::ExportsStorage:
        // A failure shows only while the exports row is visible; Noop hides the row, and any other
        // value changes nothing.
        if (good)
            storage(ui->lbl_exports_storage_within_limit_value, ui->imgExportsStorageWithinLimitWarning, true);
        else if (v == "false" && !ui->lbl_exports_storage_within_limit_label->isHidden())
            storage(ui->lbl_exports_storage_within_limit_value, ui->imgExportsStorageWithinLimitWarning, false);
        else if (v == "Noop")
            ShowRows({ui->lbl_exports_storage_within_limit_label, ui->lbl_exports_storage_within_limit_value,
                      ui->imgExportsStorageWithinLimitWarning},
                     false);
        break;
    case StatusKey::QgxEpochTime:
        // Only stored. ShowClockDelta shows it on an inconsistent clock, so a value that comes
        // after delta in the reply shows on the next tick.
        state.SetQgxEpochText(v);
        break;
    case StatusKey::ClockDelta:
        sawDelta = true;
        ShowClockDelta(v);
        break;
    case StatusKey::MacAddress:
        state.SetMacAddress(v);
        break;
    case StatusKey::UsbMounted:
        yesNo(ui->lblUSBMountedValue, ui->imgUSBNotPresentWarning, good);
        break;
    case StatusKey::UsbWritable:
        yesNo(ui->lblUSBWritableValue, nullptr, good);
        break;
    case StatusKey::DatabaseSize:
        storage(ui->lblDBSizeOKValue, ui->imgDBSizeOKWarning, good);
        // The correction advice shows only while the database size is exceeded.
        ui->lblDBSizeCorrectionRecommendation->setVisible(!good);
        break;
    default:
        break;
    }
}

void TfrmDiagnostics::ShowClockDelta(const std::string& value)
{
    const ClockCheck check = ReadClockDelta(value);
    // Unchanged leaves every clock row as the last answer left it.
    if (check == ClockCheck::Unchanged)
        return;
    // The two epoch rows, each a label and a value, show in full only for an inconsistent clock.
    const std::vector<QLabel*> epochRows = {ui->lbl_glendor_epoch_time_label, ui->lbl_glendor_epoch_time_value,
                                            ui->lbl_qgx_epoch_time_label, ui->lbl_qgx_epoch_time_value};
    QLabel* consistent = ui->lbl_clock_sources_consistent_value;
    switch (check) {
    case ClockCheck::Consistent:
        ui->img_clock_source_error->hide();
        ShowRows(epochRows, false);
        ShowRows({ui->lbl_clock_sources_consistent_label, consistent}, true);
        consistent->setText("Yes");
        break;
    case ClockCheck::Inconsistent:
        ui->img_clock_source_error->show();
        consistent->setText("No");
        ShowRows({ui->lbl_clock_sources_consistent_label, consistent}, true);
        // With the DS output set, the second epoch row gets the DSI label and its value is not
        // refreshed here.
        if (main->GetFluxState().DsOutputSet()) {
            ui->lbl_qgx_epoch_time_label->setText("DSI Epoch time:  ");
        } else {
            ui->lbl_qgx_epoch_time_label->setText("QGX Epoch time:  ");
            ui->lbl_qgx_epoch_time_value->setText(Q(main->GetFluxState().QgxEpochText()));
        }
        ShowRows(epochRows, true);
        break;
    case ClockCheck::NoQgxAddress:
    case ClockCheck::NoSecondsField:
    case ClockCheck::Timeout: {
        consistent->setText("Unknown");
        const char* glendorText = check == ClockCheck::NoQgxAddress     ? "No QGX IP Address"
                                  : check == ClockCheck::NoSecondsField ? "No Seconds Field Present"
                                                                        : "Communication Timeout";
        ui->lbl_glendor_epoch_time_value->setText(glendorText);
        ui->lbl_glendor_epoch_time_value->show();
        // For -1 the second epoch value stays as it was; e.g. a delta of -2 shows No Seconds Field
        // Present above and the embedded-update hint here.
        if (check != ClockCheck::NoQgxAddress) {
            const char* qgxText =
                check == ClockCheck::NoSecondsField ? "May need to update Embedded QGX" : "Unable to connect with QGX";
            ui->lbl_qgx_epoch_time_value->setText(qgxText);
            ui->lbl_qgx_epoch_time_value->show();
        }
        break;
    }
    case ClockCheck::Unchanged:
        break;
    }
}

void TfrmDiagnostics::lblSonicDataAlignedValueClick()
{
    // Nothing shows until aligner log content has arrived, while the run log below shows even when
    // empty.
    if (!alignerLogText.empty())
        MessageService::Show(alignerLogText, "Information", MsgButtons::Ok, MsgIcon::Information);
}

void TfrmDiagnostics::lblLastRunProcessedSuccessfullyValueClick()
{
    MessageService::Show(runLogText, "Information", MsgButtons::Ok, MsgIcon::Information);
}
