#include "TfrmMain.h"
#include "ui_TfrmMain.h"

#include "Application.h"
#include "ConnectWindow.h"
#include "DataExchange.h"
#include "DataItems.h"
#include "DownloadProgram.h"
#include "GasFormulas.h"
#include "IniFile.h"
#include "IntegrationPage.h"
#include "IntegrationSetup.h"
#include "MainPcLoggingHost.h"
#include "MessageService.h"
#include "NodeInform.h"
#include "RestoreCommand.h"
#include "RunProgram.h"
#include "SettingsFolder.h"
#include "SingleItemView.h"
#include "TextFormat.h"
#include "TfrmDataItemView.h"
#include "TfrmPCLogging.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QCloseEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>

#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// Process-wide one-shots: the first line received after program start is not
// applied; the first data record clears Integral and Peak.
bool skipFirstLine = true;
bool clearIntegralOnce = true;
// Where the mouse last moved over a value panel (screen coordinates).
int panelMouseX = 0;
int panelMouseY = 0;

constexpr int PopStepMs = 50;
constexpr int RestoreWaitMs = 10000;
constexpr int SyncWaitMs = 3000;
constexpr unsigned SendCommandTimeoutMs = 5000;

const char* const LocalErrorText =
    "Possible software version mismatch.  Please confirm you are using a compatible version of the Windows "
    "Application with the corresponding Embedded Firmware Version\n\n"
    "Possible loose connection.  Check that the cable connections at the Analyzer Head and at the Interface "
    "Units are tight\n\n"
    "Possible Lat/Long error.  Check that the Latitude and Longitude are entered correctly (with numbers only) "
    "in the metadata (Site Setup >Site Description).\n\n"
    "Otherwise, contact Orvan support (support@orvan.example)\n\n";

const char* const SyncCaption = "Synchronizing Ethernet Output (3 seconds)";

struct ModelCaption {
    int kind;
    int rsVariant; // -1: either
    const char* title;
    const char* button;
};

const ModelCaption ModelCaptions[] = {
    {1, -1, "KV-4420DS Open Path CO2/H2O Analyzer", "KV-4420DS"},
    {5, -1, "KV-4420DS Open Path CO2/H2O Analyzer (Disconnected)", "KV-4420DS"},
    {3, 1, "KV-4420RS Open Path CO2/H2O Analyzer QGX v8", "KV-4420A/RS"},
    {3, 0, "KV-4420A Open Path CO2/H2O Analyzer QGX v8", "KV-4420A/RS"},
    {2, 1, "KV-4410RS Enclosed CO2/H2O Analyzer QGX v8", "KV-4410/RS"},
    {2, 0, "KV-4410 Enclosed CO2/H2O Analyzer QGX v8", "KV-4410/RS"},
    {4, -1, "KV-4410 or KV-4410RS CO2/H2O Analyzer (Disconnected) QGX v8", "KV-4410/RS"},
    {6, -1, "KV-4420A or KV-4420RS CO2/H2O Analyzer (Disconnected) QGX v8", "KV-4420A/RS"},
};

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

int LeadingInt(const std::string& text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string GeneralText(float value, int digits)
{
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    (void)ec;
    return std::string(buffer, end);
}

} // namespace

TfrmMain::TfrmMain(ConnectWindow* connectWindow, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>()), connectWindow(connectWindow)
{
    ui->setupUi(this);
    QLabel* values[ViewCount] = {ui->lblView1, ui->lblView2, ui->lblView3, ui->lblView4,
                                 ui->lblView5, ui->lblView6, ui->lblView7};
    QLabel* names[ViewCount] = {ui->lblLabel1, ui->lblLabel2, ui->lblLabel3, ui->lblLabel4,
                                ui->lblLabel5, ui->lblLabel6, ui->lblLabel7};
    for (int i = 0; i < ViewCount; ++i) {
        views[i] = std::make_unique<SingleItemView>(values[i], names[i]);
        values[i]->installEventFilter(this);
    }
    for (QFrame* panel : {ui->LMDSimplePanel1, ui->LMDSimplePanel2, ui->LMDSimplePanel3, ui->LMDSimplePanel4,
                          ui->LMDSimplePanel5, ui->LMDSimplePanel6, ui->LMDSimplePanel7}) {
        panel->setMouseTracking(true);
        panel->installEventFilter(this);
    }
    BuildMenus();

    popTimer.setSingleShot(true);
    popTimer.setTimerType(Qt::PreciseTimer);
    popTimer.setInterval(PopStepMs);
    connect(&popTimer, &QTimer::timeout, this, &TfrmMain::WriteHeadCommand);
    disconnectTimer.setSingleShot(true);
    disconnectTimer.setTimerType(Qt::PreciseTimer);
    disconnectTimer.setInterval(SyncWaitMs);
    connect(&disconnectTimer, &QTimer::timeout, this, &TfrmMain::disconnectTimerTimer);
    restoreTimer.setSingleShot(true);
    restoreTimer.setTimerType(Qt::PreciseTimer);
    restoreTimer.setInterval(RestoreWaitMs);
    connect(&restoreTimer, &QTimer::timeout, this, &TfrmMain::restoreTimerTimer);
    connect(&integral_timer, &QTimer::timeout, this, &TfrmMain::integral_timerTimer);

    connect(ui->tbDisconnect, &QToolButton::clicked, this, &TfrmMain::tbDisconnectClick);
    connect(ui->tbDownload, &QToolButton::clicked, this, &TfrmMain::tbDownloadClick);
    connect(ui->sbOn, &QToolButton::clicked, this, &TfrmMain::StartIntegration);
    connect(ui->sbOff, &QToolButton::clicked, this, &TfrmMain::StopIntegration);

    Application::SetTitle("Connect to KV-44x0");
    setMinimumSize(sizeHint());
}

TfrmMain::~TfrmMain()
{
    if (link) {
        link->Stop();
        while (!link->wait(10))
            link->PopLine();
        delete link.data();
    }
    EndConnection();
}

void TfrmMain::BuildMenus()
{
    auto addItem = [](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    auto* popInst = new QMenu(this);
    popInst->setObjectName("popInst");
    addItem(popInst, "Inputs", "Inputs...");
    addItem(popInst, "Outputs1", "Outputs...");
    addItem(popInst, "Calibration1", "Calibration...");
    connect(addItem(popInst, "PCLogging1", "PC Logging..."), &QAction::triggered, this, &TfrmMain::PCLogging1Click);
    addItem(popInst, "FlowModule1", "Flow Module...");
    addItem(popInst, "IntakeTube1", "Intake Tube...");
    auto* popHead = new QMenu(this);
    popHead->setObjectName("popHead");
    addItem(popHead, "PickHead1", "Connect to KV-4420DS...");
    addItem(popHead, "Outputs2", "Outputs...");
    addItem(popHead, "Calibration2", "Calibration...");
    connect(addItem(popHead, "PCLogging2", "PC Logging..."), &QAction::triggered, this, &TfrmMain::PCLogging1Click);
    auto* popConfigs = new QMenu(this);
    popConfigs->setObjectName("popConfigs");
    addItem(popConfigs, "OpenConfiguration1", "Open Configuration...");
    addItem(popConfigs, "SaveConfiguration1", "Save Configuration...");
    auto* popHelp = new QMenu(this);
    popHelp->setObjectName("popHelp");
    connect(addItem(popHelp, "Help", "Help..."), &QAction::triggered, this, &TfrmMain::HelpClick);
    addItem(popHelp, "About", "About...");

    ui->tb44x0->setPopupMode(QToolButton::InstantPopup);
    ui->tb44x0->setMenu(popInst);
    ui->tbConfigs->setPopupMode(QToolButton::InstantPopup);
    ui->tbConfigs->setMenu(popConfigs);
    ui->tbHelp->setPopupMode(QToolButton::InstantPopup);
    ui->tbHelp->setMenu(popHelp);
}

// ---- Life cycle -------------------------------------------------------------

void TfrmMain::BeginConnection(ConnectionKind newConnectionKind, std::unique_ptr<DataExchange> newLink,
                               ModelKind newModelKind, float outputRateHz,
                               const std::string& configText, bool rsVariant)
{
    std::unique_ptr<DataExchange> pendingLink = std::move(newLink);
    ui->panWait->hide();
    connectionKind = newConnectionKind;
    modelKind = newModelKind;
    closing = false;
    reconnecting = false;
    DropCommands();

    std::string schema;
    {
        std::ifstream file(GetExeDir() + "4410tree.dtd", std::ios::binary);
        if (!file) {
            MessageService::Show("Parser configuration file could not be opened.  This application will not "
                                 "execute correctly and will terminate.",
                                 "Error", MsgButtons::Ok, MsgIcon::Error);
            connectWindow->CloseApplication();
            return;
        }
        std::ostringstream text;
        text << file.rdbuf();
        schema = text.str();
    }
    try {
        std::istringstream live(schema), calibration(schema);
        liveTree = xtreefuncs::BuildTree(live);
        calibrationTree = xtreefuncs::BuildTree(calibration);
        if (!liveTree || !calibrationTree)
            throw xmlError("The tree schema names no node.");
        dataNode = liveTree->Query("(KV4410(Data)");
    } catch (const xmlError& error) {
        MessageService::Show(error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error);
        EndConnection();
        connectWindow->CloseApplication();
        return;
    }

    outputRate = outputRateHz;
    dataInform = std::make_unique<NodeInform>([this](QWidget*, xnode*) { OnDataRecord(); }, this);
    dataNode->AddCompletionListener(dataInform.get());

    const std::string firmware = ExtractSection("EmbeddedSW", configText);
    if (!firmware.empty()) {
        std::string version;
        try {
            ApplyText(firmware.c_str());
            version = liveTree->Query("(KV4410(EmbeddedSW(Version)")->GetValue();
        } catch (const xmlError& error) {
            ShowLocalError("Local Error", error.GetMessage(), std::string());
        }
        if (!version.empty() && !IsVersionCompatible(version, modelKind)
            && !AskYesNo("This application is intended to operate with version 8.9.0 of the instrument software. "
                         "The instrument you are connecting to is running version "
                             + version + ".  Would you like to continue and connect to the instrument anyway?",
                         "Warning")) {
            EndConnection();
            FormClose();
            return;
        }
    }

    for (auto& view : views)
        view->Reset();
    SetCaptions(rsVariant);

    try {
        dataItems = std::make_unique<DataItems>(liveTree.get(), modelKind);
        CreateConnectionWindows();
        errorInform = std::make_unique<NodeInform>([this](QWidget*, xnode* node) { OnErrorReceived(node); }, this);
        liveTree->Query("(KV4410(Error(Received)")->AddCompletionListener(errorInform.get());
        deviceUpdateInform =
            std::make_unique<NodeInform>([this](QWidget*, xnode* node) { OnDeviceUpdate(node); }, this);
        liveTree->Query("(KV4410(DeviceUpdate)")->AddCompletionListener(deviceUpdateInform.get());
    } catch (const xmlError& error) {
        MessageService::Show(error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error);
        EndConnection();
        connectWindow->ShowConnectionTabs();
        return;
    }

    ui->tbSite->setEnabled(true);
    const bool withFlow = modelKind == 2 || modelKind == 4;
    findChild<QAction*>("FlowModule1")->setVisible(withFlow);
    findChild<QAction*>("IntakeTube1")->setVisible(withFlow);
    findChild<QAction*>("Inputs")->setVisible(modelKind != 1 && modelKind != 5);

    for (const char* section : {"Outputs", "Inputs", "Coef", "Calibrate"})
        ApplyConfigSection(section, configText);

    integrator.SetRate(outputRate);
    SaveOrigConfig("RS232", configText, origRs232Config);
    SaveOrigConfig("ENet", configText, origEnetConfig);

    if (pendingLink)
        InstallLink(pendingLink.release());
    show();

    ui->tb44x0->setMenu(findChild<QMenu*>(modelKind == 1 ? "popHead" : "popInst"));
    if (modelKind != 1)
        return;
    ApplyConfigSection("KV4420DS", configText);
    const std::string head = liveTree->Query("(KV4410(KV4420DS(HostName)")->GetValue();
    if (head.empty() || head == "None")
        SetKeepWaiting(true);
}

void TfrmMain::ApplyConfigSection(const std::string& name, const std::string& configText)
{
    const std::string section = ExtractSection(name, configText);
    if (section.empty())
        return;
    try {
        ApplyText(section.c_str());
    } catch (const xmlError& error) {
        ShowLocalError("Local Error", error.GetMessage(), std::string());
    }
}

void TfrmMain::SaveOrigConfig(const std::string& name, const std::string& configText, std::string& saved)
{
    saved = ExtractSection(name, configText);
    if (saved.empty())
        return;
    saved = "(OrigCfg" + saved + ")";
    try {
        liveTree->ApplyText(saved.c_str(), true);
    } catch (const xmlError& error) {
        ShowLocalError("Local Error", error.GetMessage(), std::string());
    }
}

void TfrmMain::CreateConnectionWindows()
{
    dataItemViewForm = new TfrmDataItemView(this, dataItems.get());
    pcLoggingForm = new TfrmPCLogging(this, std::make_unique<MainPcLoggingHost>(this), dataItems.get());
}

void TfrmMain::SetCaptions(bool rsVariant)
{
    const ModelCaption* found = nullptr;
    for (const ModelCaption& caption : ModelCaptions) {
        if (caption.kind == modelKind && (caption.rsVariant < 0 || caption.rsVariant == int(rsVariant)))
            found = &caption;
    }
    std::string title = found ? found->title : "";
    ui->tb44x0->setText(Q(found ? found->button : ""));
    const std::string address = connectWindow->GetAddressText();
    if (!address.empty())
        title += " (" + address + ")";
    setWindowTitle(Q(title));
}

std::string TfrmMain::ExtractSection(const std::string& name, const std::string& text)
{
    const std::size_t found = text.find(name);
    if (found == std::string::npos)
        return std::string();
    const std::size_t start = found == 0 ? 0 : found - 1;
    int depth = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')')
            --depth;
        if (depth == 0)
            return text.substr(start, i - start + 1);
    }
    return std::string();
}

bool TfrmMain::IsVersionCompatible(const std::string& version, ModelKind)
{
    std::vector<std::string> parts;
    SplitString(version, '.', parts);
    if (parts.size() < 3)
        return false;
    return LeadingInt(parts[0]) <= 8 && LeadingInt(parts[1]) <= 15;
}

void TfrmMain::InstallLink(DataExchange* newLink)
{
    link = newLink;
    // The link frees itself once its thread has ended; finished() comes just
    // before the thread is gone, so wait for that first.
    connect(newLink, &QThread::finished, this, [this, newLink] {
        newLink->wait();
        if (link == newLink)
            LinkTerminated();
        newLink->deleteLater();
    }, Qt::QueuedConnection);
    newLink->start();
}

void TfrmMain::LinkTerminated()
{
    if (link && connectionKind == 2 && link->TimedOut()) {
        link = nullptr;
        reconnecting = true;
        DropCommands();
        connectWindow->StartReconnectCountdown();
        return;
    }
    EndConnection();
    if (closing)
        connectWindow->CloseApplication();
    else
        connectWindow->ShowConnectionTabs();
}

bool TfrmMain::Reconnect(std::unique_ptr<DataExchange> newLink)
{
    if (!newLink)
        return false;
    std::unique_ptr<DataExchange> pending = std::move(newLink);
    try {
        if (!pending->Open())
            return false;
    } catch (const std::exception&) {
        return false;
    }
    DropCommands();
    reconnecting = false;
    InstallLink(pending.release());
    return true;
}

void TfrmMain::AbandonConnection()
{
    EndConnection();
}

void TfrmMain::EndConnection()
{
    DropCommands();
    disconnectTimer.stop();
    restoreTimer.stop();
    integral_timer.stop();
    reconnecting = false;
    integrationRunning = false;
    integrationStarted = false;
    integrationSetup = nullptr;
    integrationPage = nullptr;
    ui->sbOn->setEnabled(true);
    ui->sbOff->setEnabled(false);
    for (auto& view : views)
        view->Release();
    if (dataInform) {
        dataNode->RemoveCompletionListener(dataInform.get());
        dataInform.reset();
    }
    for (QWidget* form : {static_cast<QWidget*>(dataItemViewForm), static_cast<QWidget*>(pcLoggingForm)}) {
        if (form) {
            form->close();
            form->deleteLater();
        }
    }
    dataItemViewForm = nullptr;
    pcLoggingForm = nullptr;
    dataItems.reset();
    dataNode = nullptr;
    liveTree.reset();
    calibrationTree.reset();
    errorInform.reset();
    deviceUpdateInform.reset();
    link = nullptr;
    hide();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TfrmMain::FormClose()
{
    fluxState.statusPollingAllowed = false;
    closing = true;
    if (link)
        link->Stop();
    else
        connectWindow->CloseApplication();
}

void TfrmMain::tbDisconnectClick()
{
    fluxState.ResetAtDisconnect();
    closing = false;
    if (link) {
        std::string restore;
        try {
            restore = BuildRestoreCommand(*liveTree, connectionKind, false, false);
        } catch (const xmlError&) {
            restore.clear();
        }
        if (restore.empty()) {
            link->Stop();
        } else if (restore.find("(IM FALSE)") != std::string::npos) {
            SendCommand(restore, true);
            setWindowTitle(QString::fromLatin1(SyncCaption));
            ui->Label12->setText(QString::fromLatin1(SyncCaption));
            disconnectTimer.start();
        } else {
            SendAndWait(restore, "(Ack", [this] { DisconnectAcknowledged(); }, RestoreWaitMs);
            restoreTimer.start();
        }
    } else {
        LinkTerminated();
    }
    ui->panWait->show();
}

void TfrmMain::DisconnectAcknowledged()
{
    restoreTimer.stop();
    ui->panWait->hide();
    if (link)
        link->Stop();
}

void TfrmMain::disconnectTimerTimer()
{
    disconnectTimer.stop();
    if (link)
        link->Stop();
}

void TfrmMain::restoreTimerTimer()
{
    if (!link)
        return;
    link->Stop();
    ShowBoxLater("The instrument did not confirm the restore of its output settings.", "Warning");
}

// ---- Commands and received lines --------------------------------------------

bool TfrmMain::RefuseWhileReconnecting()
{
    if (!reconnecting)
        return false;
    ShowBoxLater("The connection to the instrument is being restored; the command was not sent.", "Error");
    return true;
}

void TfrmMain::SendAndWait(const std::string& command, const std::string& expectedReply,
                           InstrumentCommand::Callback onReply, unsigned timeoutMs)
{
    if (RefuseWhileReconnecting())
        return;
    if (link) {
        if (commandQueue.Push(command, expectedReply, std::move(onReply), timeoutMs))
            WriteHeadCommand();
        return;
    }
    if (command.find('?') == std::string::npos) {
        std::string text = command;
        ApplyReply(text, false);
    }
}

void TfrmMain::SendCommand(const std::string& command, bool raw)
{
    if (RefuseWhileReconnecting())
        return;
    if (link && (raw || command.find('?') != std::string::npos))
        link->Send(command);
    else
        SendAndWait(command, "(Ack", {}, SendCommandTimeoutMs);
}

void TfrmMain::ApplyReply(std::string& text, bool syncLogRate)
{
    if (text.empty() || !liveTree)
        return;
    text = "(KV4410" + text + ")";
    liveTree->ApplyText(text.c_str(), true);
    if (!pcLoggingForm)
        return;
    if (text.find("(Data") != std::string::npos)
        pcLoggingForm->LogRecord();
    if (syncLogRate)
        pcLoggingForm->SyncRateFromInstrument();
}

void TfrmMain::ApplyText(const char* text)
{
    std::string copy = text ? text : "";
    ApplyReply(copy, false);
}

void TfrmMain::SetKeepWaiting(bool keep)
{
    if (!link)
        return;
    if (keep)
        link->SetKeepWaiting();
    else
        link->ClearKeepWaiting();
}

bool TfrmMain::event(QEvent* event)
{
    if (event->type() == static_cast<QEvent::Type>(WM_LINE_RECEIVED)) {
        OnLineReceived();
        return true;
    }
    return QMainWindow::event(event);
}

void TfrmMain::OnLineReceived()
{
    if (!link)
        return;
    std::string line = link->PopLine();
    if (!skipFirstLine) {
        try {
            ApplyReply(line, false);
        } catch (const xmlError& error) {
            ShowLocalError("Local Error\n\n", error.GetMessage(), line);
        }
    }
    skipFirstLine = false;
    CommandQueue::LineResult result = commandQueue.CheckLine(line);
    if (result.finished)
        PopCommand(std::move(result.callback));
}

void TfrmMain::PopCommand(InstrumentCommand::Callback then)
{
    if (commandQueue.Pop()) {
        afterWrite = std::move(then);
        popTimer.start();
    } else if (then) {
        then();
    }
}

void TfrmMain::DropCommands()
{
    popTimer.stop();
    afterWrite = nullptr;
    commandQueue.Clear();
}

void TfrmMain::WriteHeadCommand()
{
    if (!link)
        return;
    const std::string text = commandQueue.WriteHead();
    if (!text.empty())
        link->Send(text);
    InstrumentCommand::Callback then = std::move(afterWrite);
    afterWrite = nullptr;
    if (then)
        then();
}

void TfrmMain::OnErrorReceived(xnode* node)
{
    if (!node->GetBool())
        return;
    if (commandQueue.HeadWritten())
        PopCommand();
    const xnode* text = node->FindChild("Text");
    ShowBoxLater(text ? text->GetValue() : std::string(), "Error (Remote)");
}

void TfrmMain::OnDeviceUpdate(xnode* node)
{
    xnode* text = node->FindChild("Text");
    const xnode* title = node->FindChild("Title");
    if (text && text->TakeChanged())
        ShowBoxLater(text->GetValue(), title ? title->GetValue() : std::string());
}

void TfrmMain::ShowLocalError(const std::string& caption, const std::string& message, const std::string& line)
{
    if (localErrorShown)
        return;
    localErrorShown = true;
    ShowBoxLater(LocalErrorText + message + "\n" + line, caption);
}

void TfrmMain::ShowBoxLater(const std::string& text, const std::string& caption)
{
    // A box runs a nested loop; shown from inside a tree apply, the connection
    // could end in it and free the tree being applied.
    QTimer::singleShot(0, this, [text, caption] { MessageService::Show(text, caption); });
}

// ---- Live data --------------------------------------------------------------

float TfrmMain::GetPressure() const
{
    return float(liveTree->Query("(KV4410(Data(Pres)")->GetDouble());
}

float TfrmMain::GetTemperature() const
{
    const bool average = modelKind == 2 || modelKind == 4 || modelKind == 6;
    return float(liveTree->Query(average ? "(KV4410(Data(AvgTemp)" : "(KV4410(Data(Temp)")->GetDouble());
}

void TfrmMain::OnDataRecord()
{
    if (modelKind == 1 || modelKind == 2 || modelKind == 3)
        DeriveRecord();
    if (integrationRunning)
        IntegrateRecord();
    if (clearIntegralOnce) {
        dataNode->FindChild("Integral")->SetValue("0", true);
        dataNode->FindChild("Peak")->SetValue("0", true);
        clearIntegralOnce = false;
    }
}

void TfrmMain::DeriveRecord()
{
    const float co2d = float(dataNode->FindChild("CO2D")->GetDouble());
    const float h2od = float(dataNode->FindChild("H2OD")->GetDouble());
    const float pressure = GetPressure();
    const float temperature = GetTemperature();
    const float h2omf = MilliMoleFractionFromDensity(h2od, pressure, temperature);
    const float co2mf = MoleFractionFromDensity(co2d, pressure, temperature);
    const float dry = 1.0f - h2omf * 0.001f;
    const std::pair<const char*, float> results[] = {
        {"H2OMF", h2omf},
        {"CO2MF", co2mf},
        {"H2OMFd", h2omf / dry},
        {"CO2MFd", co2mf / dry},
        {"DewPt", DewPointFromMoleFraction(h2omf, pressure)},
    };
    for (const auto& [name, value] : results) {
        try {
            dataNode->FindChild(name)->SetNumber(value, true);
        } catch (const std::exception&) {
            // One failed store leaves the others to go on.
        }
    }
}

void TfrmMain::IntegrateRecord()
{
    const double value = integrationSetup->channel->GetDouble();
    if (!integrationStarted) {
        if (value >= integrationSetup->startValue) {
            integrationStarted = true;
            ArmDurationTimer();
        }
        return;
    }
    if (integrationSetup->stopMode == 1 && !(value >= integrationSetup->stopValue)) {
        SetIntegrationRunning(false);
        return;
    }
    integrator.Add(float(value));
    dataNode->FindChild("Integral")->SetValue(GeneralText(integrator.GetSum(), 9), true);
    dataNode->FindChild("Peak")->SetNumber(integrator.GetPeak(), true);
}

void TfrmMain::ArmDurationTimer()
{
    if (integrationSetup->stopMode != 2)
        return;
    integral_timer.setInterval(int(integrationSetup->stopValue) * 1000);
    integral_timer.start();
}

void TfrmMain::StartIntegration()
{
    integrator.Reset();
    integrationSetup = integrationPage ? integrationPage->StartIntegration() : nullptr;
    if (!integrationSetup || !integrationSetup->channel)
        return;
    if (integrationSetup->startWhenReached == 0) {
        integrationStarted = true;
        ArmDurationTimer();
    }
    SetIntegrationRunning(true);
}

void TfrmMain::StopIntegration()
{
    SetIntegrationRunning(false);
}

void TfrmMain::SetIntegrationRunning(bool on)
{
    integrationRunning = on;
    ui->sbOn->setEnabled(!on);
    ui->sbOff->setEnabled(on);
    if (!on) {
        integrationStarted = false;
        if (integrationPage)
            integrationPage->EndIntegration();
    }
}

void TfrmMain::integral_timerTimer()
{
    integral_timer.stop();
    SetIntegrationRunning(false);
}

// ---- Toolbar services -------------------------------------------------------

void TfrmMain::SetOutputRate(float hz)
{
    const std::string port = connectionKind == 2 ? "ENet" : "RS232";
    SendAndWait("(Outputs(" + port + "(Freq " + GeneralText(hz, 6) + ")))", "(Ack", {}, 2000);
    integrator.SetRate(hz);
}

bool TfrmMain::HasMultipleDecimalPoints(const std::string& text)
{
    const std::size_t first = text.find('.');
    return first != std::string::npos && text.find('.', first + 1) != std::string::npos;
}

void TfrmMain::tbDownloadClick()
{
    StartDownloadProgram(connectWindow->GetIpv4Text());
}

void TfrmMain::PCLogging1Click()
{
    if (pcLoggingForm)
        pcLoggingForm->showNormal();
}

void TfrmMain::HelpClick()
{
    if (!RunProgram(GetExeDir() + "help/index.html"))
        MessageService::Show("Could not display help files.", "Error", MsgButtons::Ok, MsgIcon::Error);
}

// ---- Value panels -----------------------------------------------------------

TfrmDataItemView* TfrmMain::GetDataItemView() const
{
    return dataItemViewForm;
}

std::string TfrmMain::ViewIniPath() const
{
    const char* file = "view.ini";
    if (modelKind == 1)
        file = "4420DSview.ini";
    else if (modelKind == 2)
        file = "4410view.ini";
    else if (modelKind == 3)
        file = "4420Aview.ini";
    return GetSettingsDir() + file;
}

void TfrmMain::LoadViews()
{
    if (!dataItemViewForm)
        return;
    std::string path = ViewIniPath();
    if (!QFile::exists(Q(path)))
        path = GetSettingsDir() + "view.ini";
    const IniFile ini(path);
    for (int i = 0; i < ViewCount; ++i) {
        const std::string label = ini.ReadString("view" + std::to_string(i + 1), "label", "");
        dataItemViewForm->SelectByLabel(views[i].get(), label);
    }
}

void TfrmMain::SaveViews()
{
    std::ofstream out(ViewIniPath(), std::ios::binary | std::ios::trunc);
    if (!out)
        return;
    for (int i = 0; i < ViewCount; ++i) {
        out << "[view" << i + 1 << "]\n";
        views[i]->WriteLabel(out);
    }
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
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
        if (view->GetValueLabel() == valueLabel)
            dataItemViewForm->ShowFor(view.get(), panelMouseX, panelMouseY);
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    const bool isValueLabel = label && label->objectName().startsWith("lblView");
    const bool pickerOpen = dataItemViewForm && dataItemViewForm->isVisible();
    switch (event->type()) {
    case QEvent::MouseMove:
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
        if (isValueLabel && !pickerOpen) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, event->type() == QEvent::Enter ? Qt::gray : Qt::black);
            label->setPalette(palette);
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
