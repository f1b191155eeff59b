/*
 * Drives the main window through a connection's life. BeginConnection opens the session, checks
 * the version, builds the catalogue and the per-connection windows, applies the configuration,
 * installs the link and shows the window. Disconnecting or closing hands control back to the
 * session, which calls ConnectionEnding to release the panels and windows. Received lines arrive
 * as a custom event that the session applies before the live refresh is told. The window also acts
 * as the session's host for boxes, questions and line notices, and routes toolbar buttons and
 * popup menus to the connection windows; the menu actions' object names are how later code finds
 * them.
 */
#include "TfrmMain.h"
#include "ui_TfrmMain.h"

#include "Application.h"
#include "ConnectWindow.h"
#include "DataExchange.h"
#include "DownloadProgram.h"
#include "LiveRefresh.h"
#include "MessageService.h"
#include "OpenDocument.h"
#include "SettingsFolder.h"
#include "TfrmOutputs.h"
#include "TfrmPCLogging.h"
#include "TfrmStatus.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QCloseEvent>
#include <QMenu>
#include <QTimer>

namespace {

// Shown in both the window title and the wait label when the session reports it is synchronizing
// at disconnect.
const char* const SyncCaption = "Synchronizing Ethernet Output (3 seconds)";

// One title and toolbar caption per model kind; SetCaptions matches the kind and, where rsVariant
// is 0 or 1, the connection's RS flag as well.
struct ModelCaption {
    ModelKind kind;
    int rsVariant; // -1: either
    const char* title;
    const char* button;
};

// Order matters only where two rows could match, because SetCaptions keeps the last match. For
// Model4420A with the RS flag set, the row with rsVariant 1 matches and the row with 0 does not.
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

// Members are built in declaration order, so run already exists when session takes it; the session
// also gets the resource path of the tree's DTD.
TfrmMain::TfrmMain(ConnectWindow* connectWindow, QWidget* parent, std::shared_ptr<TimerSource> timers)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>()), connectWindow(connectWindow), windows(*this),
      session(run, connectWindow, this, GetResourcePath("4410tree.dtd"), std::move(timers))
{
    ui->setupUi(this);
    // Taken right after setupUi, so it holds the designed size that each BeginConnection resizes
    // back to.
    designSize = size();
    // The live refresh gets its timers and clock from the session through this window, so it only
    // works while the session exists. It is made before the panels, which keep a reference to it.
    liveRefresh = std::make_shared<LiveRefresh>(
        [this](std::function<void()> onTimeout) { return MakeTimer(std::move(onTimeout)); },
        [this] { return session.Now(); });
    // Panel i pairs the i-th value label, name label and frame, so the three arrays must keep the
    // same order.
    panels = std::make_unique<ValuePanels>(
        std::array<QLabel*, ViewCount>{ui->lblView1, ui->lblView2, ui->lblView3, ui->lblView4, ui->lblView5,
                                       ui->lblView6, ui->lblView7},
        std::array<QLabel*, ViewCount>{ui->lblLabel1, ui->lblLabel2, ui->lblLabel3, ui->lblLabel4, ui->lblLabel5,
                                       ui->lblLabel6, ui->lblLabel7},
        std::array<QFrame*, ViewCount>{ui->LMDSimplePanel1, ui->LMDSimplePanel2, ui->LMDSimplePanel3,
                                       ui->LMDSimplePanel4, ui->LMDSimplePanel5, ui->LMDSimplePanel6,
                                       ui->LMDSimplePanel7},
        *liveRefresh);
    BuildMenus();

    // Returns a slot bound to one settings page, so each toolbar button opens the settings window
    // on its own page.
    auto openSettings = [this](SettingsPages::Page page) { return [this, page] { windows.OpenSettings(page); }; };
    connect(ui->tbDisconnect, &QToolButton::clicked, this, &TfrmMain::tbDisconnectClick);
    connect(ui->tbDownload, &QToolButton::clicked, this, &TfrmMain::tbDownloadClick);
    connect(ui->tbDiagnostics, &QToolButton::clicked, this, [this] { windows.OpenDiagnostics(); });
    connect(ui->tbCharting, &QToolButton::clicked, this, [this] { windows.OpenChart(); });
    connect(ui->sbOn, &QToolButton::clicked, this, &TfrmMain::StartIntegration);
    connect(ui->sbOff, &QToolButton::clicked, this, &TfrmMain::StopIntegration);
    connect(ui->tbSettings, &QToolButton::clicked, this, openSettings(SettingsPages::General));
    connect(ui->tb4470, &QToolButton::clicked, this, openSettings(SettingsPages::Head4470));
    connect(ui->tbVeldra, &QToolButton::clicked, this, openSettings(SettingsPages::Veldra));
    connect(ui->tbFlux, &QToolButton::clicked, this, [this] { windows.OpenFlux(); });
    connect(ui->tbSite, &QToolButton::clicked, this, [this] { windows.OpenSiteSetup(); });

    Application::SetTitle("Connect to KV-44x0");
}

TfrmMain::~TfrmMain()
{
    // Ends any connection explicitly while the UI and every other member still exist, before
    // member destruction begins.
    session.Shutdown();
}

void TfrmMain::BuildMenus()
{
    // Each action gets an object name so BeginConnection can find it later with findChild. The
    // menus are children of this window, which is what lets that lookup reach them.
    auto addItem = [this](QMenu* menu, const char* name, const char* caption, std::function<void()> onTrigger) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, std::move(onTrigger));
    };
    auto* popInst = new QMenu(this);
    popInst->setObjectName("popInst");
    addItem(popInst, "Inputs", "Inputs...", [this] { windows.OpenInputs(); });
    addItem(popInst, "Outputs1", "Outputs...", [this] { windows.OpenOutputs(); });
    addItem(popInst, "Calibration1", "Calibration...", [this] { windows.OpenCalibration(); });
    addItem(popInst, "PCLogging1", "PC Logging...", [this] { windows.OpenPcLogging(); });
    addItem(popInst, "FlowModule1", "Flow Module...", [this] { windows.OpenSettings(SettingsPages::Flow); });
    addItem(popInst, "IntakeTube1", "Intake Tube...", [this] { windows.OpenSettings(SettingsPages::IntakeTube); });
    // The digital-head menu; BeginConnection swaps it onto the instrument button in place of
    // popInst for that model.
    auto* popHead = new QMenu(this);
    popHead->setObjectName("popHead");
    addItem(popHead, "PickHead1", "Connect to KV-4420DS...", [this] { windows.OpenDigitalHead(); });
    addItem(popHead, "Outputs2", "Outputs...", [this] { windows.OpenOutputs(); });
    addItem(popHead, "Calibration2", "Calibration...", [this] { windows.OpenCalibration(); });
    addItem(popHead, "PCLogging2", "PC Logging...", [this] { windows.OpenPcLogging(); });
    auto* popConfigs = new QMenu(this);
    popConfigs->setObjectName("popConfigs");
    addItem(popConfigs, "OpenConfiguration1", "Open Configuration...", [this] { windows.OpenConfiguration(); });
    addItem(popConfigs, "SaveConfiguration1", "Save Configuration...", [this] { windows.SaveConfiguration(); });
    auto* popHelp = new QMenu(this);
    popHelp->setObjectName("popHelp");
    addItem(popHelp, "Help", "Help...", [this] { HelpClick(); });
    addItem(popHelp, "About", "About...", [this] { AboutClick(); });

    // InstantPopup opens the menu on any click, because these buttons have no action of their own.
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
    // Hides the wait panel that a previous disconnect left showing.
    ui->panWait->hide();
    // If the open fails, the method returns before anything is built, so there is nothing to end.
    if (!session.Open(connectionKind, modelKind, outputRateHz))
        return false;
    // A rejected version ends the connection that was just opened and also runs the close steps.
    if (!session.CheckVersion(configText)) {
        EndConnection();
        FormClose();
        return false;
    }
    panels->Reset();
    SetCaptions(rsVariant);
    // Building the catalogue or the windows can throw xmlError. In that case the error is shown,
    // the connection is ended and the user goes back to the connection tabs.
    try {
        session.CreateCatalogue();
        windows.Create(ui->formStatusDisplay, [this](bool headChosen) { DigitalHeadClosed(headChosen); });
        session.SetOutputsRestore(windows.GetOutputsForm());
        panels->SetPicker(windows.GetDataItemView());
    } catch (const xmlError& error) {
        MessageService::Show(error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error);
        EndConnection();
        connectWindow->ShowConnectionTabs();
        return false;
    }

    ui->tbSite->setEnabled(true);
    // Only the Model4410 kinds show the flow and intake items, and only non-DS kinds show Inputs.
    // findChild relies on the names given in BuildMenus.
    const bool withFlow = modelKind == Model4410 || modelKind == Model4410Disconnected;
    findChild<QAction*>("FlowModule1")->setVisible(withFlow);
    findChild<QAction*>("IntakeTube1")->setVisible(withFlow);
    findChild<QAction*>("Inputs")->setVisible(modelKind != Model4420DS && modelKind != Model4420DSDisconnected);

    // The configuration, the version caption and the output rate are all set before the link is
    // installed; showing the window comes after that.
    session.ApplyConfiguration(configText);
    ShowStatusVersion();
    windows.OutputRateChanged(outputRateHz);
    session.InstallLink(std::move(newLink));
    // The panel shows with the main window; its queries go first.
    GetStatusForm()->FormShow();
    // Each connection starts at the design size, grown to what the panels
    // need, as the first did: a window that grew while disconnecting or
    // with a larger page shown would keep that size and leave the screen.
    resize(designSize);
    show();
    GetStatusForm()->ShowConnectionKind(connectionKind);

    // The instrument button's menu is chosen per model by object name. For the DS model, a head
    // configuration that configText supplies opens the head window right away.
    ui->tb44x0->setMenu(findChild<QMenu*>(modelKind == Model4420DS ? "popHead" : "popInst"));
    if (modelKind == Model4420DS && session.ApplyHeadConfiguration(configText))
        windows.OpenDigitalHead();
    return true;
}

// Only the link is replaced: the windows and panels of the running connection stay, and the status
// form hidden at disconnect is shown again.
bool TfrmMain::Reconnect(std::unique_ptr<DataExchange> newLink)
{
    if (!session.Reconnect(std::move(newLink)))
        return false;
    if (TfrmStatus* status = GetStatusForm())
        status->show();
    return true;
}

// The status form takes the toolbar caption chosen by SetCaptions. The version text is set only
// when the tree holds that node.
void TfrmMain::ShowStatusVersion()
{
    TfrmStatus* status = GetStatusForm();
    status->SetInstrumentCaption(ui->tb44x0->text().toStdString());
    if (xnode* version = session.GetTree()->Find("(KV4410(EmbeddedSW(Version)"))
        status->SetVersionText(version->GetValue());
}

// Keeps the last matching row. With no match, the title and button are both empty. A non-empty
// address is appended as " (address)".
void TfrmMain::SetCaptions(bool rsVariant)
{
    const ModelCaption* found = nullptr;
    for (const ModelCaption& caption : ModelCaptions) {
        if (caption.kind == GetModelKind() && (caption.rsVariant < 0 || caption.rsVariant == int(rsVariant)))
            found = &caption;
    }
    std::string title = found ? found->title : "";
    ui->tb44x0->setText(Q(found ? found->button : ""));
    const std::string address = connectWindow->GetAddressText();
    if (!address.empty())
        title += " (" + address + ")";
    setWindowTitle(Q(title));
}

// Called by the session as a connection ends. The flux state takes the status client's close
// result, the panels stop listening, and the picker is cleared before the windows that hold it
// close. Finally the window hides, which saves the panel choices through FormHide.
void TfrmMain::ConnectionEnding()
{
    fluxState.EndConnection(statusClient.Close());
    panels->Release();
    panels->SetPicker(nullptr);
    windows.Close();
    hide();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Always accepted: closing the main window closes the session rather than asking first.
    FormClose();
    event->accept();
}

void TfrmMain::FormClose()
{
    // Polling is stopped before the session closes.
    fluxState.SetPollingAllowed(false);
    // The program ends with the link's thread, too soon for a box shown later.
    windows.EndPcLoggingWithProgram();
    session.Close();
}

void TfrmMain::tbDisconnectClick()
{
    // Resets the flux state with the status client's close result, then asks the session to
    // disconnect. The wait panel stays up until the session calls RestoreAcknowledged.
    fluxState.ResetAtDisconnect(statusClient.Close());
    if (session.Disconnect() == AnalyzerSession::DisconnectStep::Synchronizing) {
        setWindowTitle(QString::fromLatin1(SyncCaption));
        ui->Label12->setText(QString::fromLatin1(SyncCaption));
    }
    if (TfrmStatus* status = GetStatusForm())
        status->hide();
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
    // Lines arrive as a posted custom event. The session applies the line first, then the live
    // refresh is told; the event is reported as handled.
    if (event->type() == static_cast<QEvent::Type>(WM_LINE_RECEIVED)) {
        session.OnLineReceived();
        liveRefresh->LineApplied();
        return true;
    }
    return QMainWindow::event(event);
}

void TfrmMain::LineApplied(const std::string& text, bool syncLogRate)
{
    TfrmPCLogging* pcLoggingForm = windows.GetPcLoggingForm();
    // With no PC logging window the line is ignored. A line containing "(Data" logs one record,
    // and syncLogRate makes the form take the instrument's rate.
    if (!pcLoggingForm)
        return;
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
    // Qualified so that it calls the free function and not this method again.
    return ::AskYesNo(text, caption);
}

void TfrmMain::IntegrationRunningChanged(bool running)
{
    // Exactly one of On and Off is enabled at any time.
    ui->sbOn->setEnabled(!running);
    ui->sbOff->setEnabled(running);
    if (TfrmStatus* status = GetStatusForm())
        status->SetIntegrationRunning(running);
}

// ---- Toolbar services -------------------------------------------------------

void TfrmMain::tbDownloadClick()
{
    StartDownloadProgram(connectWindow->GetIpv4Text());
}

void TfrmMain::AboutClick()
{
    // aboutForm is a QPointer: null until SetAboutWindow is called, and null again once that
    // widget is destroyed.
    if (!aboutForm)
        return;
    aboutForm->show();
    aboutForm->raise();
    aboutForm->activateWindow();
}

void TfrmMain::DigitalHeadClosed(bool headChosen)
{
    // When no head is chosen, the values go back to dashes and the session keeps waiting; choosing
    // a head stops the waiting.
    if (!headChosen)
        panels->ResetValues();
    SetKeepWaiting(!headChosen);
}

void TfrmMain::SetOutputRate(float hz)
{
    // The session gets the new rate before the windows are told.
    session.SetOutputRate(hz);
    windows.OutputRateChanged(hz);
}

void TfrmMain::HelpClick()
{
    OpenHelpFile(Q(GetResourcePath("help/index.html")), this);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, for example when restoring from minimized.
    // Only a show() from code reloads the panels and queries the network.
    if (!event->spontaneous())
        FormShow();
}

void TfrmMain::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // Likewise, only a hide from code saves the panel choices, so minimizing writes nothing.
    if (!event->spontaneous())
        FormHide();
}

void TfrmMain::FormShow()
{
    panels->Load(GetModelKind());
    // Asks for the network settings and waits up to 2000 ms for "(Ack"; no callback runs on the
    // reply.
    SendAndWait("(Network ?)", "(Ack", {}, 2000);
}

void TfrmMain::FormHide()
{
    panels->Save(GetModelKind());
}
