/*
 * The main window that fronts one analyzer connection. BeginConnection opens the session, checks
 * the version, builds the catalogue and the per-connection windows, applies the configuration, and
 * only then installs the link and shows itself. Received lines arrive as a custom event; the
 * session applies each one and the live refresh follows. ConnectionEnding, a session host
 * callback, closes the windows in a set order and nulls their guarded pointers, so the toolbar and
 * menu handlers check their window before use. The seven value panels load their chosen data items
 * from a per-model view ini on show and save them on hide.
 */
#include "TfrmMain.h"
#include "ui_TfrmMain.h"

#include "AnalyzerConfig.h"
#include "Application.h"
#include "ConnectWindow.h"
#include "DataExchange.h"
#include "DownloadProgram.h"
#include "IniFile.h"
#include "LiveRefresh.h"
#include "MainChartHost.h"
#include "MainPcLoggingHost.h"
#include "MessageService.h"
#include "OpenDocument.h"
#include "SettingsFolder.h"
#include "SingleItemView.h"
#include "TfrmCalibration.h"
#include "TfrmConfigFiles.h"
#include "TdlgFactoryReset.h"
#include "TfrmDataItemView.h"
#include "TfrmDiagnostics.h"
#include "TfrmDigitalHead.h"
#include "TfrmGlendor.h"
#include "TfrmInputs.h"
#include "TfrmLogging.h"
#include "TfrmMetadata.h"
#include "TfrmOutputs.h"
#include "TfrmPCLogging.h"
#include "TfrmRTChart.h"
#include "TfrmSettings.h"
#include "TfrmStatus.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QCloseEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace {

// Where the mouse last moved over a value panel (screen coordinates).
int panelMouseX = 0;
int panelMouseY = 0;

// Shown as both the window title and the wait label while a disconnect synchronizes the Ethernet
// output.
const char* const SyncCaption = "Synchronizing Ethernet Output (3 seconds)";

// One caption row. SetCaptions takes the last row whose kind matches and whose rsVariant is -1 or
// equals the RS flag read as 0 or 1.
struct ModelCaption {
    ModelKind kind;
    int rsVariant; // -1: either
    const char* title;
    const char* button;
};

// Each kind and variant pair matches exactly one row. The button text is shared by a model's
// connected and disconnected kinds, so the toolbar label stays the same either way.
const ModelCaption ModelCaptions[] = {
    {Model4420DS, -1, "KV-4420DS Open Path CO2/H2O Analyzer", "KV-4420DS"},
    {Model4420DSDisconnected, -1, "KV-4420DS Open Path CO2/H2O Analyzer (Disconnected)", "KV-4420DS"},
    {Model4420A, 1, "KV-4420RS Open Path CO2/H2O Analyzer QGX v8", "KV-4420A/RS"},
    {Model4420A, 0, "KV-4420A Open Path CO2/H2O Analyzer QGX v8", "KV-4420A/RS"},
    {Model4410, 1, "KV-4410RS Enclosed CO2/H2O Analyzer QGX v8", "KV-4410/RS"},
    {Model4410, 0, "KV-4410 Enclosed CO2/H2O Analyzer QGX v8", "KV-4410/RS"},
    {Model4410Disconnected, -1, "KV-4410 or KV-4410RS CO2/H2O Analyzer (Disconnected) QGX v8", "KV-4410/RS"},
    {Model4420ADisconnected, -1, "KV-4420A or KV-4420RS CO2/H2O Analyzer (Disconnected) QGX v8", "KV-4420A/RS"},
};

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// Builds the UI, the shared live refresh and one SingleItemView per value and name label pair. The
// session gets the connect window, this window as its host, the DTD path and the timer source.
TfrmMain::TfrmMain(ConnectWindow* connectWindow, QWidget* parent, std::shared_ptr<TimerSource> timers)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>()), connectWindow(connectWindow),
      session(connectWindow, this, GetResourcePath("4410tree.dtd"), std::move(timers))
{
    ui->setupUi(this);
    QLabel* values[ViewCount] = {ui->lblView1, ui->lblView2, ui->lblView3, ui->lblView4,
                                 ui->lblView5, ui->lblView6, ui->lblView7};
    QLabel* names[ViewCount] = {ui->lblLabel1, ui->lblLabel2, ui->lblLabel3, ui->lblLabel4,
                                ui->lblLabel5, ui->lblLabel6, ui->lblLabel7};
    // The refresh makes its timers through this window's MakeTimer and reads the time from the
    // session.
    liveRefresh = std::make_shared<LiveRefresh>(
        [this](std::function<void()> onTimeout) { return MakeTimer(std::move(onTimeout)); },
        [this] { return session.Now(); });
    for (int i = 0; i < ViewCount; ++i) {
        views[i] = std::make_unique<SingleItemView>(values[i], names[i], *liveRefresh);
        // Value labels are filtered for hover and clicks. The panels below are filtered for mouse
        // moves, which set where the picker opens.
        values[i]->installEventFilter(this);
    }
    for (QFrame* panel : {ui->LMDSimplePanel1, ui->LMDSimplePanel2, ui->LMDSimplePanel3, ui->LMDSimplePanel4,
                          ui->LMDSimplePanel5, ui->LMDSimplePanel6, ui->LMDSimplePanel7}) {
        // Tracking makes MouseMove arrive with no button pressed.
        panel->setMouseTracking(true);
        panel->installEventFilter(this);
    }
    // BeginConnection later finds these actions and menus by object name, so they must exist
    // before any connection.
    BuildMenus();

    connect(ui->tbDisconnect, &QToolButton::clicked, this, &TfrmMain::tbDisconnectClick);
    connect(ui->tbDownload, &QToolButton::clicked, this, &TfrmMain::tbDownloadClick);
    connect(ui->tbDiagnostics, &QToolButton::clicked, this, &TfrmMain::tbDiagnosticsClick);
    connect(ui->tbCharting, &QToolButton::clicked, this, &TfrmMain::tbChartingClick);
    // On and Off go straight to the session's integration start and stop.
    connect(ui->sbOn, &QToolButton::clicked, this, &TfrmMain::StartIntegration);
    connect(ui->sbOff, &QToolButton::clicked, this, &TfrmMain::StopIntegration);
    connect(ui->tbSettings, &QToolButton::clicked, this, &TfrmMain::tbSettingsClick);
    connect(ui->tb4470, &QToolButton::clicked, this, &TfrmMain::tb4470Click);
    connect(ui->tbVeldra, &QToolButton::clicked, this, &TfrmMain::tbVeldraClick);
    connect(ui->tbFlux, &QToolButton::clicked, this, &TfrmMain::tbFluxClick);
    connect(ui->tbSite, &QToolButton::clicked, this, &TfrmMain::tbSiteClick);

    Application::SetTitle("Connect to KV-44x0");
}

TfrmMain::~TfrmMain()
{
    // Shutdown runs in the body, before any member is destroyed. The session, declared last, is
    // the first member destroyed afterwards.
    session.Shutdown();
}

void TfrmMain::BuildMenus()
{
    // The object name is what findChild looks up later. The caption is read as UTF-8.
    auto addItem = [](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    auto* popInst = new QMenu(this);
    popInst->setObjectName("popInst");
    connect(addItem(popInst, "Inputs", "Inputs..."), &QAction::triggered, this, &TfrmMain::InputsClick);
    connect(addItem(popInst, "Outputs1", "Outputs..."), &QAction::triggered, this, &TfrmMain::Outputs1Click);
    connect(addItem(popInst, "Calibration1", "Calibration..."), &QAction::triggered, this, &TfrmMain::Calibration1Click);
    connect(addItem(popInst, "PCLogging1", "PC Logging..."), &QAction::triggered, this, &TfrmMain::PCLogging1Click);
    connect(addItem(popInst, "FlowModule1", "Flow Module..."), &QAction::triggered, this, &TfrmMain::FlowModule1Click);
    connect(addItem(popInst, "IntakeTube1", "Intake Tube..."), &QAction::triggered, this, &TfrmMain::IntakeTube1Click);
    // This menu replaces the instrument menu on tb44x0 for a connected KV-4420DS. Its Outputs,
    // Calibration and PC Logging items use the same slots as the instrument menu.
    auto* popHead = new QMenu(this);
    popHead->setObjectName("popHead");
    connect(addItem(popHead, "PickHead1", "Connect to KV-4420DS..."), &QAction::triggered, this,
            &TfrmMain::PickHead1Click);
    connect(addItem(popHead, "Outputs2", "Outputs..."), &QAction::triggered, this, &TfrmMain::Outputs1Click);
    connect(addItem(popHead, "Calibration2", "Calibration..."), &QAction::triggered, this, &TfrmMain::Calibration1Click);
    connect(addItem(popHead, "PCLogging2", "PC Logging..."), &QAction::triggered, this, &TfrmMain::PCLogging1Click);
    auto* popConfigs = new QMenu(this);
    popConfigs->setObjectName("popConfigs");
    connect(addItem(popConfigs, "OpenConfiguration1", "Open Configuration..."), &QAction::triggered, this,
            &TfrmMain::OpenConfiguration1Click);
    connect(addItem(popConfigs, "SaveConfiguration1", "Save Configuration..."), &QAction::triggered, this,
            &TfrmMain::SaveConfiguration1Click);
    auto* popHelp = new QMenu(this);
    popHelp->setObjectName("popHelp");
    connect(addItem(popHelp, "Help", "Help..."), &QAction::triggered, this, &TfrmMain::HelpClick);
    connect(addItem(popHelp, "About", "About..."), &QAction::triggered, this, &TfrmMain::AboutClick);

    // InstantPopup opens the menu on any press of the button.
    ui->tb44x0->setPopupMode(QToolButton::InstantPopup);
    ui->tb44x0->setMenu(popInst);
    ui->tbConfigs->setPopupMode(QToolButton::InstantPopup);
    ui->tbConfigs->setMenu(popConfigs);
    ui->tbHelp->setPopupMode(QToolButton::InstantPopup);
    ui->tbHelp->setMenu(popHelp);
}

// ---- Life cycle -------------------------------------------------------------

bool TfrmMain::BeginConnection(ConnectionKind connectionKind, std::unique_ptr<DataExchange> newLink,
                               ModelKind modelKind, float outputRateHz, const std::string& configText,
                               bool rsVariant)
{
    // Hides the wait panel that an earlier disconnect showed.
    ui->panWait->hide();
    // When Open fails, nothing else is set up.
    if (!session.Open(connectionKind, modelKind, outputRateHz))
        return false;
    // On a failed version check, the connection is ended and closed before any per-connection
    // window exists.
    if (!session.CheckVersion(configText)) {
        EndConnection();
        FormClose();
        return false;
    }
    // Panels are reset before the new catalogue exists. LoadViews fills them again when the window
    // shows.
    for (auto& view : views)
        view->Reset();
    SetCaptions(rsVariant);
    // An xmlError from the catalogue or the windows ends the connection and sends the user back to
    // the connection tabs.
    try {
        session.CreateCatalogue();
        CreateConnectionWindows();
    } catch (const xmlError& error) {
        MessageService::Show(error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error);
        EndConnection();
        connectWindow->ShowConnectionTabs();
        return false;
    }

    ui->tbSite->setEnabled(true);
    // Flow Module and Intake Tube show only for the KV-4410 kinds. Inputs is hidden for both
    // KV-4420DS kinds.
    const bool withFlow = modelKind == Model4410 || modelKind == Model4410Disconnected;
    findChild<QAction*>("FlowModule1")->setVisible(withFlow);
    findChild<QAction*>("IntakeTube1")->setVisible(withFlow);
    findChild<QAction*>("Inputs")->setVisible(modelKind != Model4420DS && modelKind != Model4420DSDisconnected);

    session.ApplyConfiguration(configText);
    ShowStatusVersion();
    // The rate is truncated to whole hertz: 12.5 becomes 12.
    calibrationForm->SetOutputRate(static_cast<int>(outputRateHz));
    // The session takes ownership of the link only after the windows and configuration are ready.
    session.InstallLink(std::move(newLink));
    // The panel shows with the main window; its queries go first.
    statusForm->FormShow();
    // show() sends a non-spontaneous show event, so FormShow loads the views and sends the Network
    // query.
    show();
    statusForm->ShowConnectionKind(connectionKind);

    // Only the connected 4420DS gets popHead. Model4420DSDisconnected keeps popInst.
    ui->tb44x0->setMenu(findChild<QMenu*>(modelKind == Model4420DS ? "popHead" : "popInst"));
    // The head window opens only when the head configuration applies and the window still exists.
    if (modelKind == Model4420DS && session.ApplyHeadConfiguration(configText) && digitalHeadForm)
        digitalHeadForm->showNormal();
    return true;
}

// Hands a new link to the same session. The status panel is shown again because a disconnect hid
// it.
bool TfrmMain::Reconnect(std::unique_ptr<DataExchange> newLink)
{
    if (!session.Reconnect(std::move(newLink)))
        return false;
    if (statusForm)
        statusForm->show();
    return true;
}

void TfrmMain::ShowStatusVersion()
{
    // Reads the toolbar text that SetCaptions set, so it must run after SetCaptions. The version
    // line is set only when the tree has the version node.
    statusForm->SetInstrumentCaption(ui->tb44x0->text().toStdString());
    if (xnode* version = session.GetTree()->Find("(KV4410(EmbeddedSW(Version)"))
        statusForm->SetVersionText(version->GetValue());
}

void TfrmMain::CreateConnectionWindows()
{
    // Every per-connection window takes the session's data items or trees, so ConnectionEnding
    // closes them before the session lets those go.
    dataItemViewForm = new TfrmDataItemView(this, session.GetDataItems());
    loggingForm = new TfrmLogging(this, this, Qt::Dialog);
    pcLoggingForm = new TfrmPCLogging(this, std::make_unique<MainPcLoggingHost>(this), session.GetDataItems());
    outputsForm = new TfrmOutputs(this, this, session.GetDataItems());
    // The session keeps the outputs window for its outputs restore.
    session.SetOutputsRestore(outputsForm);
    inputsForm = new TfrmInputs(this, this);
    calibrationForm = new TfrmCalibration(this, this, session.GetCalibrationTree());
    // factoryResetDialog comes from SetFactoryResetDialog. When that was never called, the guarded
    // pointer passes null.
    diagnosticsForm = new TfrmDiagnostics(this, this, factoryResetDialog);
    settingsForm = new TfrmSettings(this, this, session.GetDataItems());
    configFilesForm = new TfrmConfigFiles(this, this);
    digitalHeadForm = new TfrmDigitalHead(this, this);
    connect(digitalHeadForm, &TfrmDigitalHead::Closed, this, &TfrmMain::DigitalHeadClosed);
    // The first chart lives on the status panel.
    chartList.push_back(new TfrmRTChart(this, std::make_unique<MainChartHost>(this), session.GetDataItems()));
    // The status panel is built last among these, because it takes the first chart and the
    // settings and PC-logging windows.
    statusForm = new TfrmStatus(ui->formStatusDisplay, this, chartList.back(), settingsForm, pcLoggingForm);
    // Relies on formStatusDisplay already having a layout from the UI file.
    ui->formStatusDisplay->layout()->addWidget(statusForm);
    glendorForm = new TfrmGlendor(this, this);
    siteSetupForm = new TfrmMetadata(this, this, session.GetDataItems());
}

void TfrmMain::SetCaptions(bool rsVariant)
{
    const ModelCaption* found = nullptr;
    for (const ModelCaption& caption : ModelCaptions) {
        // int(rsVariant) maps true to 1 and false to 0. A later matching row would replace an
        // earlier one.
        if (caption.kind == GetModelKind() && (caption.rsVariant < 0 || caption.rsVariant == int(rsVariant)))
            found = &caption;
    }
    // With no matching row, the title and the button text are empty.
    std::string title = found ? found->title : "";
    ui->tb44x0->setText(Q(found ? found->button : ""));
    const std::string address = connectWindow->GetAddressText();
    // A non-empty address is appended, as in "KV-4410 Enclosed CO2/H2O Analyzer QGX v8 (address)".
    if (!address.empty())
        title += " (" + address + ")";
    setWindowTitle(Q(title));
}

std::string TfrmMain::ExtractSection(const std::string& name, const std::string& text)
{
    // The :: prefix calls the free function of the same name rather than this member.
    return ::ExtractSection(name, text);
}

bool TfrmMain::IsVersionCompatible(const std::string& version, ModelKind modelKind)
{
    return ::IsVersionCompatible(version, modelKind);
}

// Ends dependants that hold trees or run threads first, then closes each window and schedules its
// deletion. Every pointer is then nulled, so later handlers find no window.
void TfrmMain::ConnectionEnding()
{
    fluxState.EndConnection();
    if (factoryResetDialog)
        factoryResetDialog->Restore();
    if (diagnosticsForm) {
        diagnosticsForm->EndConnection();
        // deleteLater defers the delete to the event loop, so a form that is still inside a call
        // leading here stays valid until that call returns.
        diagnosticsForm->deleteLater();
        diagnosticsForm = nullptr;
    }
    if (statusForm) {
        statusForm->close();
        // Tree references are released before the panel is closed for good.
        statusForm->ReleaseTree();
        statusForm->deleteLater();
        statusForm = nullptr;
    }
    if (glendorForm) {
        glendorForm->close();
        // Cloud threads are ended before the tree is released.
        glendorForm->EndCloudThreads();
        glendorForm->ReleaseTree();
        glendorForm->deleteLater();
        glendorForm = nullptr;
    }
    for (auto& view : views)
        view->Release();
    // Disconnected first, so that closing the head window below does not run DigitalHeadClosed and
    // change the keep-waiting state.
    if (digitalHeadForm)
        disconnect(digitalHeadForm, &TfrmDigitalHead::Closed, this, &TfrmMain::DigitalHeadClosed);
    // Settings only releases its tree here. It is closed and deleted with the list below.
    if (settingsForm)
        settingsForm->ReleaseTree();
    for (QWidget* form : {static_cast<QWidget*>(loggingForm), static_cast<QWidget*>(siteSetupForm)}) {
        if (form) {
            form->close();
            form->deleteLater();
        }
    }
    loggingForm = nullptr;
    siteSetupForm = nullptr;
    const std::initializer_list<QWidget*> forms = {dataItemViewForm, pcLoggingForm, outputsForm, inputsForm,
                                                   calibrationForm, settingsForm, configFilesForm, digitalHeadForm};
    // QPointer converts to the raw pointer, so a window already deleted appears as null and is
    // skipped.
    for (QWidget* form : forms) {
        if (form) {
            form->close();
            form->deleteLater();
        }
    }
    // Charts close after the other windows but while this window is still shown.
    CloseCharts();
    dataItemViewForm = nullptr;
    pcLoggingForm = nullptr;
    inputsForm = nullptr;
    calibrationForm = nullptr;
    settingsForm = nullptr;
    configFilesForm = nullptr;
    digitalHeadForm = nullptr;
    outputsForm = nullptr;
    // hide() sends a non-spontaneous hide event, so FormHide saves the views.
    hide();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    // Closing is always accepted once the session has closed.
    event->accept();
}

void TfrmMain::FormClose()
{
    // Flux polling stops before the session closes.
    fluxState.SetPollingAllowed(false);
    session.Close();
}

void TfrmMain::tbDisconnectClick()
{
    // Returns at once. The wait panel stays until the session calls RestoreAcknowledged.
    fluxState.ResetAtDisconnect();
    // Only the synchronizing step changes the title and the wait label.
    if (session.Disconnect() == AnalyzerSession::DisconnectStep::Synchronizing) {
        setWindowTitle(QString::fromLatin1(SyncCaption));
        ui->Label12->setText(QString::fromLatin1(SyncCaption));
    }
    if (statusForm)
        statusForm->hide();
    ui->panWait->show();
}

void TfrmMain::RestoreAcknowledged()
{
    ui->panWait->hide();
}

// ---- Commands and received lines --------------------------------------------

void TfrmMain::SendAndWait(const std::string& command, const std::string& expectedReply,
                           InstrumentCommand::Callback onReply, unsigned timeoutMs)
{
    session.SendAndWait(command, expectedReply, std::move(onReply), timeoutMs);
}

bool TfrmMain::event(QEvent* event)
{
    // Each received line arrives as this custom event, since LineReceiver returns this window. The
    // session applies the line, then the live refresh updates, and the event counts as handled.
    if (event->type() == static_cast<QEvent::Type>(WM_LINE_RECEIVED)) {
        session.OnLineReceived();
        liveRefresh->LineApplied();
        return true;
    }
    return QMainWindow::event(event);
}

void TfrmMain::LineApplied(const std::string& text, bool syncLogRate)
{
    if (!pcLoggingForm)
        return;
    // Any line holding "(Data" adds a PC logging record, for example "(KV4410(Data ...".
    if (text.find("(Data") != std::string::npos)
        pcLoggingForm->LogRecord();
    if (syncLogRate)
        pcLoggingForm->SyncRateFromInstrument();
}

void TfrmMain::ShowBox(const std::string& text, const std::string& caption, bool error)
{
    MessageService::Show(text, caption, MsgButtons::Ok, error ? MsgIcon::Error : MsgIcon::None);
}

void TfrmMain::ShowBoxLater(const std::string& text, const std::string& caption)
{
    // A box runs a nested loop; shown from inside a tree apply, the connection
    // could end in it and free the tree being applied.
    QTimer::singleShot(0, this, [text, caption] { MessageService::Show(text, caption); });
}

bool TfrmMain::AskYesNo(const std::string& text, const std::string& caption)
{
    return ::AskYesNo(text, caption);
}

void TfrmMain::IntegrationRunningChanged(bool running)
{
    ui->sbOn->setEnabled(!running);
    ui->sbOff->setEnabled(running);
    if (statusForm)
        statusForm->SetIntegrationRunning(running);
}

// ---- Toolbar services -------------------------------------------------------

bool TfrmMain::HasMultipleDecimalPoints(const std::string& text)
{
    // Looks for a second '.' after the first: "1.2.3" gives true, while "1.23" and "" give false.
    const std::size_t first = text.find('.');
    return first != std::string::npos && text.find('.', first + 1) != std::string::npos;
}

void TfrmMain::tbDownloadClick()
{
    // The download program gets the connect window's IPv4 text.
    StartDownloadProgram(connectWindow->GetIpv4Text());
}

void TfrmMain::PCLogging1Click()
{
    if (pcLoggingForm)
        pcLoggingForm->showNormal();
}

void TfrmMain::tbChartingClick()
{
    // With no data items there is nothing to chart.
    if (!session.GetDataItems())
        return;
    auto* chart = new TfrmRTChart(this, std::make_unique<MainChartHost>(this), session.GetDataItems());
    // Only charts opened here are connected to Closed. The status panel's chart stays in the list
    // until CloseCharts.
    connect(chart, &TfrmRTChart::Closed, this, &TfrmMain::ChartClosed);
    chartList.push_back(chart);
    chart->OpenSetup();
}

void TfrmMain::ChartClosed(TfrmRTChart* chart)
{
    // list::remove drops every entry equal to chart.
    chartList.remove(chart);
    chart->deleteLater();
}

void TfrmMain::ToggleChartsPaused()
{
    for (const QPointer<TfrmRTChart>& chart : chartList) {
        // A guarded pointer to a chart already deleted is null and is skipped.
        if (chart)
            chart->TogglePause();
    }
}

void TfrmMain::CloseCharts()
{
    // A chart leaves the Data node as it closes, so this comes before the
    // trees go; the charts are freed later.
    const std::list<QPointer<TfrmRTChart>> charts = chartList;
    for (const QPointer<TfrmRTChart>& chart : charts) {
        if (!chart)
            continue;
        chart->close();
        chart->deleteLater();
    }
    chartList.clear();
}

void TfrmMain::AboutClick()
{
    // aboutForm exists only after SetAboutWindow.
    if (!aboutForm)
        return;
    aboutForm->show();
    aboutForm->raise();
    aboutForm->activateWindow();
}

TfrmSettings* TfrmMain::GetSettingsForm() const
{
    return settingsForm;
}

TfrmStatus* TfrmMain::GetStatusForm() const
{
    return statusForm;
}

TfrmDiagnostics* TfrmMain::GetDiagnosticsForm() const
{
    return diagnosticsForm;
}

void TfrmMain::SetFactoryResetDialog(TdlgFactoryReset* dialog)
{
    factoryResetDialog = dialog;
}

void TfrmMain::tbDiagnosticsClick()
{
    if (diagnosticsForm)
        diagnosticsForm->Open();
}

void TfrmMain::tbFluxClick()
{
    if (!glendorForm)
        return;
    glendorForm->showNormal();
    // Centres over this window. With the main window's centre at (500,400) and the flux window's
    // rect centre at (150,100), the top-left is (350,300).
    glendorForm->move(geometry().center() - glendorForm->rect().center());
    glendorForm->raise();
    glendorForm->activateWindow();
}

TfrmMetadata* TfrmMain::GetSiteSetupForm() const
{
    return siteSetupForm;
}

TfrmLogging* TfrmMain::GetLoggingForm() const
{
    return loggingForm;
}

void TfrmMain::tbSiteClick()
{
    if (!siteSetupForm)
        return;
    // SiteSetupClosed clears this again.
    siteSetupOpen = true;
    siteSetupForm->showNormal();
}

void TfrmMain::ShowSiteSetup()
{
    if (!siteSetupForm)
        return;
    // When the window is already open it is closed and shown again, so it reopens on the CH4 page.
    siteSetupForm->SetOpenOnCH4Page(true);
    if (siteSetupOpen)
        siteSetupForm->close();
    siteSetupForm->showNormal();
    siteSetupOpen = true;
}

void TfrmMain::OpenSettings(unsigned page)
{
    if (settingsForm)
        settingsForm->Open(page);
}

void TfrmMain::ShowLoggingForm()
{
    if (loggingForm)
        loggingForm->showNormal();
}

void TfrmMain::tbSettingsClick()
{
    if (settingsForm)
        settingsForm->Open(TfrmSettings::General);
}

void TfrmMain::tb4470Click()
{
    if (settingsForm)
        settingsForm->Open(TfrmSettings::Head4470);
}

void TfrmMain::tbVeldraClick()
{
    if (settingsForm)
        settingsForm->Open(TfrmSettings::Veldra);
}

void TfrmMain::FlowModule1Click()
{
    if (settingsForm)
        settingsForm->Open(TfrmSettings::Flow);
}

void TfrmMain::IntakeTube1Click()
{
    if (settingsForm)
        settingsForm->Open(TfrmSettings::IntakeTube);
}

void TfrmMain::InputsClick()
{
    if (inputsForm)
        inputsForm->Open();
}

void TfrmMain::PickHead1Click()
{
    if (digitalHeadForm)
        digitalHeadForm->showNormal();
}

void TfrmMain::DigitalHeadClosed()
{
    // A host name of "None" clears the panels' values and keeps the session waiting. Any other
    // host, or no window, stops the waiting.
    if (digitalHeadForm && digitalHeadForm->GetHostName() == "None") {
        for (auto& view : views)
            view->ResetValue();
        SetKeepWaiting(true);
    } else {
        SetKeepWaiting(false);
    }
}

void TfrmMain::Calibration1Click()
{
    if (calibrationForm)
        calibrationForm->Open();
}

void TfrmMain::OpenConfiguration1Click()
{
    if (configFilesForm)
        configFilesForm->OpenConfiguration();
}

void TfrmMain::SaveConfiguration1Click()
{
    if (configFilesForm)
        configFilesForm->SaveConfiguration();
}

ConfigFiles* TfrmMain::GetConfigFiles() const
{
    return configFilesForm;
}

void TfrmMain::SetOutputRate(float hz)
{
    // The session gets the exact rate. The calibration window gets it truncated to whole hertz.
    session.SetOutputRate(hz);
    if (calibrationForm)
        calibrationForm->SetOutputRate(static_cast<int>(hz));
}

void TfrmMain::Outputs1Click()
{
    if (outputsForm)
        outputsForm->Open();
}

void TfrmMain::HelpClick()
{
    // The same error box covers a missing help file and is handed to OpenDocument as its failure
    // action.
    const auto failed = [] {
        MessageService::Show("Could not display help files.", "Error", MsgButtons::Ok, MsgIcon::Error);
    };
    const QString help = Q(GetResourcePath("help/index.html"));
    if (QFile::exists(help))
        OpenDocument(help, this, failed);
    else
        failed();
}

// ---- Value panels -----------------------------------------------------------

TfrmDataItemView* TfrmMain::GetDataItemView() const
{
    return dataItemViewForm;
}

TfrmInputs* TfrmMain::GetInputsForm() const
{
    return inputsForm;
}

TfrmOutputs* TfrmMain::GetOutputsForm() const
{
    return outputsForm;
}

std::string TfrmMain::ViewIniPath() const
{
    const char* file = "view.ini";
    // Only the three connected kinds have their own file. For example, Model4410 gives the
    // settings folder plus "4410view.ini". The disconnected kinds and any other kind use view.ini.
    if (GetModelKind() == Model4420DS)
        file = "4420DSview.ini";
    else if (GetModelKind() == Model4410)
        file = "4410view.ini";
    else if (GetModelKind() == Model4420A)
        file = "4420Aview.ini";
    return GetSettingsDir() + file;
}

void TfrmMain::LoadViews()
{
    if (!dataItemViewForm)
        return;
    std::string path = ViewIniPath();
    // Falls back to the common view.ini when the model file does not exist.
    if (!QFile::exists(Q(path)))
        path = GetSettingsDir() + "view.ini";
    const IniFile ini(path);
    for (int i = 0; i < ViewCount; ++i) {
        // Sections run from view1 to view7. A missing key gives an empty label.
        const std::string label = ini.ReadString("view" + std::to_string(i + 1), "label", "");
        dataItemViewForm->SelectByLabel(views[i].get(), label);
    }
}

void TfrmMain::SaveViews()
{
    // A failed write is logged by the ini file and keeps the file as it was.
    IniFile ini(ViewIniPath());
    for (int i = 0; i < ViewCount; ++i) {
        // Stops at the first failed write, so later panels are not written.
        if (!ini.WriteString("view" + std::to_string(i + 1), "label", views[i]->GetName()))
            return;
    }
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimized window. Only
    // shows made by the program load the views and query the network.
    if (!event->spontaneous())
        FormShow();
}

void TfrmMain::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TfrmMain::FormShow()
{
    LoadViews();
    // Sends "(Network ?)", expecting "(Ack" within 2000 ms, with no reply callback.
    SendAndWait("(Network ?)", "(Ack", {}, 2000);
}

void TfrmMain::FormHide()
{
    SaveViews();
}

void TfrmMain::ShowPickerFor(QLabel* valueLabel)
{
    if (!dataItemViewForm)
        return;
    for (auto& view : views) {
        // Opens the picker for the matching panel at the last mouse position recorded over a
        // panel.
        if (view->GetValueLabel() == valueLabel)
            dataItemViewForm->ShowFor(view.get(), panelMouseX, panelMouseY);
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    // The prefix picks the value labels (lblView1 to lblView7), not the name labels.
    const bool isValueLabel = label && label->objectName().startsWith("lblView");
    const bool pickerOpen = dataItemViewForm && dataItemViewForm->isVisible();
    switch (event->type()) {
    case QEvent::MouseMove:
        // Only non-label watched objects, the tracked panels, update the stored position.
        if (!label) {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
            panelMouseX = global.x();
            panelMouseY = global.y();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (isValueLabel)
            ShowPickerFor(label);
        break;
    case QEvent::Enter:
    case QEvent::Leave:
        // Hover turns the value grey and leaving turns it black, but not while the picker is
        // visible.
        if (isValueLabel && !pickerOpen) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, event->type() == QEvent::Enter ? Qt::gray : Qt::black);
            label->setPalette(palette);
        }
        break;
    default:
        break;
    }
    // Every event still goes on to the base filter.
    return QMainWindow::eventFilter(watched, event);
}
