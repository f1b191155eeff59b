/*
 * Runs one analyzer connection. Open parses the schema file into a live tree and a calibration
 * tree, and the configuration sections are then applied to the live tree as text. Listeners on
 * tree nodes react to data records, remote errors and device notices. Commands pass through a
 * CommandQueue that writes only its head; each received line is applied to the live tree and then
 * checked against the head's expected reply. The flags closing, disconnecting and reconnecting
 * decide what LinkTerminated does when the link thread ends.
 */
#include "AnalyzerSession.h"
#include "AnalyzerConfig.h"

#include "ConnectWindow.h"
#include "DataExchange.h"
#include "DataItems.h"
#include "GasFormulas.h"
#include "IntegrationPage.h"
#include "IntegrationSetup.h"
#include "MakerContact.h"
#include "OutputsRestore.h"
#include "ProgramRun.h"
#include "RestoreCommand.h"
#include "SessionHost.h"
#include "TextFormat.h"
#include "nodelistener.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"
#include "xtreefuncs.h"

#include <QEvent>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Used by SendCommand for commands that are neither raw nor queries, which are queued to wait for
// "(Ack".
constexpr unsigned SendCommandTimeoutMs = 5000;

// Leads every local error box; the parser's message and the offending line are appended after it.
const std::string LocalErrorText =
    "Possible software version mismatch.  Please confirm you are using a compatible version of the Windows "
    "Application with the corresponding Embedded Firmware Version\n\n"
    "Possible loose connection.  Check that the cable connections at the Analyzer Head and at the Interface "
    "Units are tight\n\n"
    "Possible Lat/Long error.  Check that the Latitude and Longitude are entered correctly (with numbers only) "
    "in the metadata (Site Setup >Site Description).\n\n"
    "Otherwise, contact " + std::string(MakerContact::Name) + " support (" + MakerContact::SupportEmail + ")\n\n";

// A completion listener that calls back with the node.
class CallbackListener : public nodelistener {
public:
    explicit CallbackListener(std::function<void(xnode*)> callback) : callback(std::move(callback)) {}
    void NodeChanged(xnode* node) override
    {
        if (!muted)
            callback(node);
    }

private:
    std::function<void(xnode*)> callback;
};

// Formats with the std::to_chars general format and `digits` significant digits. For example,
// (10.0f, 6) gives "10" and (1234567.0f, 6) gives "1.23457e+06".
std::string GeneralText(float value, int digits)
{
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    (void)ec;
    return std::string(buffer, end);
}

// A '?' anywhere in the text makes the command a query.
bool IsQuery(const std::string& command)
{
    return command.find('?') != std::string::npos;
}

} // namespace

// The queue's clock reads the same timer source, so command timeouts and the session timers share
// one notion of now.
AnalyzerSession::AnalyzerSession(ProgramRun& run, ConnectWindow* connectWindow, SessionHost* host,
                                 std::string schemaPath, std::shared_ptr<TimerSource> timers)
    : run(run), connectWindow(connectWindow), host(host), schemaPath(std::move(schemaPath)),
      timers(std::move(timers)),
      commandQueue([source = this->timers] { return source->Now(); })
{
    // Each timer calls back into this object and is owned by it, so none can fire after
    // destruction.
    popTimer = this->timers->MakeTimer([this] { WriteHeadCommand(); });
    disconnectTimer = this->timers->MakeTimer([this] { StopLink(); });
    restoreTimer = this->timers->MakeTimer([this] { RestoreUnconfirmed(); });
    integral_timer = this->timers->MakeTimer([this] { SetIntegrationRunning(false); });
}

AnalyzerSession::~AnalyzerSession()
{
    Shutdown();
}

void AnalyzerSession::Shutdown()
{
    // Shutdown runs from the destructor too; the flag makes a second call do nothing.
    if (shutDown)
        return;
    shutDown = true;
    if (link) {
        link->Stop();
        RetireLink();
    }
    for (const auto& ended : endedLinks) {
        ended->Stop();
        // Waits in 10 ms rounds for each retired thread to end, taking one queued line per round
        // until it has.
        while (!ended->wait(10))
            ended->PopLine();
    }
    // Destroys retired links only after their threads have ended; EndConnection then finds no link
    // left to stop.
    endedLinks.clear();
    EndConnection();
}

// ---- Life cycle -------------------------------------------------------------

bool AnalyzerSession::Open(ConnectionKind newConnectionKind, ModelKind newModelKind, float outputRateHz)
{
    connectionKind = newConnectionKind;
    modelKind = newModelKind;
    closing = false;
    disconnecting = false;
    reconnecting = false;
    // Drops commands left over from an earlier connection before anything new is queued.
    DropCommands();

    std::ifstream file(schemaPath, std::ios::binary);
    if (!file) {
        host->ShowBox("Parser configuration file could not be opened.  This application will not execute "
                      "correctly and will terminate.",
                      "Error", true);
        connectWindow->CloseApplication();
        return false;
    }
    std::ostringstream schema;
    schema << file.rdbuf();
    try {
        // The schema is read once and parsed from two streams, so the live and calibration trees
        // are separate.
        std::istringstream live(schema.str()), calibration(schema.str());
        liveTree = xtreefuncs::BuildTree(live);
        calibrationTree = xtreefuncs::BuildTree(calibration);
        // A null tree goes down the same error path as a parse failure.
        if (!liveTree || !calibrationTree)
            throw xmlError("The tree schema names no node.");
        dataNode = liveTree->Query("(KV4410(Data)");
        // Cached record nodes belong to the previous tree and must be looked up again.
        recordNodes = {};
    } catch (const xmlError& error) {
        host->ShowBox(error.GetMessage(), "Error", true);
        // Clears whatever was built before the failure.
        EndConnection();
        connectWindow->CloseApplication();
        return false;
    }
    outputRate = outputRateHz;
    // Each completed Data record in the live tree calls OnDataRecord.
    dataInform = std::make_unique<CallbackListener>([this](xnode*) { OnDataRecord(); });
    dataNode->AddCompletionListener(dataInform.get());
    return true;
}

bool AnalyzerSession::CheckVersion(const std::string& configText)
{
    // With no EmbeddedSW section, the connection is accepted without asking.
    const std::string firmware = ExtractSection("EmbeddedSW", configText);
    if (firmware.empty())
        return true;
    std::string version;
    try {
        ApplyText(firmware.c_str());
        version = liveTree->Query("(KV4410(EmbeddedSW(Version)")->GetValue();
    } catch (const xmlError& error) {
        // A parse failure leaves the version empty, so after the error box the connection is
        // accepted.
        ShowLocalError("Local Error", error.GetMessage(), std::string());
    }
    return version.empty() || IsVersionCompatible(version, modelKind)
           || host->AskYesNo("This application is intended to operate with version 8.9.0 of the instrument "
                             "software. The instrument you are connecting to is running version "
                                 + version + ".  Would you like to continue and connect to the instrument anyway?",
                             "Warning");
}

// Needs the live tree from Open; each queried node is used without a null check.
void AnalyzerSession::CreateCatalogue()
{
    dataItems = std::make_unique<DataItems>(liveTree.get(), modelKind);
    errorInform = std::make_unique<CallbackListener>([this](xnode* node) { OnErrorReceived(node); });
    liveTree->Query("(KV4410(Error(Received)")->AddCompletionListener(errorInform.get());
    deviceUpdateInform = std::make_unique<CallbackListener>([this](xnode* node) { OnDeviceUpdate(node); });
    liveTree->Query("(KV4410(DeviceUpdate)")->AddCompletionListener(deviceUpdateInform.get());
}

void AnalyzerSession::ApplyConfiguration(const std::string& configText)
{
    // Sections are applied in this order; a missing section is skipped.
    for (const char* section : {"Outputs", "Inputs", "Coef", "Calibrate"})
        ApplyConfigSection(section, configText);
    integrator.SetRate(outputRate);
    // Saves the port sections as strings and also as an OrigCfg branch of the live tree.
    SaveOrigConfig("RS232", configText, origRs232Config);
    SaveOrigConfig("ENet", configText, origEnetConfig);
}

bool AnalyzerSession::ApplyHeadConfiguration(const std::string& configText)
{
    ApplyConfigSection("KV4420DS", configText);
    const std::string head = liveTree->Query("(KV4410(KV4420DS(HostName)")->GetValue();
    // An empty host name or "None" counts as no head chosen. The link keeps waiting only if it is
    // already installed.
    const bool unchosen = head.empty() || head == "None";
    if (unchosen)
        SetKeepWaiting(true);
    return unchosen;
}

void AnalyzerSession::ApplyConfigSection(const std::string& name, const std::string& configText)
{
    const std::string section = ExtractSection(name, configText);
    if (section.empty())
        return;
    try {
        ApplyText(section.c_str());
    } catch (const xmlError& error) {
        // Goes through ShowLocalError, so only the first failure per session is shown.
        ShowLocalError("Local Error", error.GetMessage(), std::string());
    }
}

void AnalyzerSession::SaveOrigConfig(const std::string& name, const std::string& configText, std::string& saved)
{
    saved = ExtractSection(name, configText);
    if (saved.empty())
        return;
    saved = "(OrigCfg" + saved + ")";
    try {
        // Applied straight to the tree, not through ApplyReply, so it gets no "(KV4410" wrapper
        // and the host is not told.
        liveTree->ApplyText(saved.c_str(), true);
    } catch (const xmlError& error) {
        ShowLocalError("Local Error", error.GetMessage(), std::string());
    }
}

void AnalyzerSession::InstallLink(std::unique_ptr<DataExchange> newLink)
{
    // A null link leaves the session running disconnected.
    if (!newLink)
        return;
    link = std::move(newLink);
    DataExchange* installed = link.get();
    // The link frees itself once its thread has ended; finished() comes just
    // before the thread is gone, so wait for that first.
    connect(installed, &QThread::finished, this, [this, installed] {
        installed->wait();
        // A link that was already retired is no longer current, so its end does not trigger
        // LinkTerminated a second time.
        if (link.get() == installed)
            LinkTerminated();
        const auto ended = std::find_if(endedLinks.begin(), endedLinks.end(),
                                        [installed](const auto& retired) { return retired.get() == installed; });
        if (ended != endedLinks.end()) {
            // Ownership is released and deletion deferred to the event loop, so the object is not
            // destroyed inside its own finished handler.
            ended->release()->deleteLater();
            endedLinks.erase(ended);
        }
    }, Qt::QueuedConnection);
    installed->start();
}

void AnalyzerSession::RetireLink()
{
    // After this the link is null, so every later check of link treats the session as unlinked.
    endedLinks.push_back(std::move(link));
}

void AnalyzerSession::StopLink()
{
    if (link)
        link->Stop();
}

void AnalyzerSession::LinkTerminated()
{
    // An Ethernet link that timed out is retired. Commands are refused until Reconnect succeeds,
    // and the queue is emptied.
    if (link && connectionKind == ConnectionEthernet && link->TimedOut()) {
        RetireLink();
        reconnecting = true;
        DropCommands();
        connectWindow->StartReconnectCountdown();
        return;
    }
    // Any other end of an Ethernet link nobody asked to stop is the instrument's.
    const bool closedByInstrument = link && connectionKind == ConnectionEthernet && !disconnecting;
    // The decision above is taken first, because EndConnection retires the link.
    EndConnection();
    if (closing)
        connectWindow->CloseApplication();
    else if (closedByInstrument)
        connectWindow->ShowInstrumentClosed();
    else
        connectWindow->ShowConnectionTabs();
}

bool AnalyzerSession::Reconnect(std::unique_ptr<DataExchange> newLink)
{
    if (!newLink)
        return false;
    try {
        if (!newLink->Open())
            return false;
    } catch (const std::exception&) {
        return false;
    }
    DropCommands();
    reconnecting = false;
    InstallLink(std::move(newLink));
    return true;
}

void AnalyzerSession::EndConnection()
{
    // The Data listener is removed while dataNode still points into the live tree, before the tree
    // is destroyed.
    DropCommands();
    disconnectTimer->Stop();
    restoreTimer->Stop();
    integral_timer->Stop();
    reconnecting = false;
    integrationRunning = false;
    integrationStarted = false;
    // Forgets the page, setup and outputs pointers, so nothing later touches them.
    integrationSetup = nullptr;
    integrationPage = nullptr;
    outputsRestore = nullptr;
    host->IntegrationRunningChanged(false);
    host->ConnectionEnding();
    if (dataInform) {
        dataNode->RemoveCompletionListener(dataInform.get());
        dataInform.reset();
    }
    dataItems.reset();
    dataNode = nullptr;
    recordNodes = {};
    liveTree.reset();
    calibrationTree.reset();
    errorInform.reset();
    deviceUpdateInform.reset();
    if (link) {
        link->Stop();
        RetireLink();
    }
}

void AnalyzerSession::Close()
{
    closing = true;
    // Stopping the link leads to LinkTerminated, which sees closing and closes the application.
    if (link)
        link->Stop();
    else
        connectWindow->CloseApplication();
}

AnalyzerSession::DisconnectStep AnalyzerSession::Disconnect()
{
    closing = false;
    // Marks the end as asked for, so LinkTerminated does not report that the instrument closed the
    // link.
    disconnecting = true;
    if (!link) {
        LinkTerminated();
        return DisconnectStep::Ended;
    }
    std::string restore;
    try {
        // The restore is built from the live tree; the two pending flags come from the outputs
        // window when one is set.
        restore = BuildRestoreCommand(*liveTree, connectionKind,
                                      outputsRestore && outputsRestore->IsRs232RestorePending(),
                                      outputsRestore && outputsRestore->IsEnetRestorePending());
    } catch (const xmlError&) {
        // A restore that fails to build is treated as nothing to restore.
        restore.clear();
    }
    if (restore.empty()) {
        link->Stop();
        return DisconnectStep::Stopping;
    }
    // A restore containing "(IM FALSE)" is written raw, with no acknowledgement expected, and the
    // link stops once SyncWait (3000 ms) has passed.
    if (restore.find("(IM FALSE)") != std::string::npos) {
        SendCommand(restore, true);
        disconnectTimer->Start(SyncWait);
        return DisconnectStep::Synchronizing;
    }
    SendAndWait(restore, "(Ack", [this] { DisconnectAcknowledged(); }, RestoreWaitMs);
    // If the queued restore times out, CheckLine finishes it without its callback; this timer then
    // reports the missing acknowledgement.
    restoreTimer->Start(std::chrono::milliseconds(RestoreWaitMs));
    return DisconnectStep::AwaitingAck;
}

void AnalyzerSession::DisconnectAcknowledged()
{
    // Stopped first, so RestoreUnconfirmed cannot warn after the acknowledgement has arrived.
    restoreTimer->Stop();
    host->RestoreAcknowledged();
    StopLink();
}

void AnalyzerSession::RestoreUnconfirmed()
{
    if (!link)
        return;
    link->Stop();
    host->ShowBoxLater("The instrument did not confirm the restore of its output settings.", "Warning");
}

// ---- Commands and received lines --------------------------------------------

bool AnalyzerSession::RefuseWhileReconnecting(const std::string& command)
{
    // Returns true while reconnecting, and the caller then drops the command.
    if (!reconnecting)
        return false;
    // A query has nothing to lose; only a command that would change the
    // instrument is worth telling the user about.
    if (!IsQuery(command))
        host->ShowBoxLater("The connection to the instrument is being restored; the command was not sent.", "Error");
    return true;
}

void AnalyzerSession::SendAndWait(const std::string& command, const std::string& expectedReply,
                                  InstrumentCommand::Callback onReply, unsigned timeoutMs)
{
    if (RefuseWhileReconnecting(command))
        return;
    if (link) {
        // Push returns true only when this command is alone in the queue; otherwise it is written
        // after those ahead of it are popped.
        if (commandQueue.Push(command, expectedReply, std::move(onReply), timeoutMs))
            WriteHeadCommand();
        return;
    }
    // Without a link, a non-query is applied to the live tree as if the instrument had echoed it.
    // A query is dropped, and onReply never runs.
    if (!IsQuery(command)) {
        std::string text = command;
        ApplyReply(text, false);
    }
}

void AnalyzerSession::SendCommand(const std::string& command, bool raw)
{
    if (RefuseWhileReconnecting(command))
        return;
    // Raw commands and queries skip the queue, so they wait for no reply and do not hold up queued
    // commands.
    if (link && (raw || IsQuery(command)))
        link->Send(command);
    else
        SendAndWait(command, "(Ack", {}, SendCommandTimeoutMs);
}

void AnalyzerSession::ApplyReply(std::string& text, bool syncLogRate)
{
    if (text.empty() || !liveTree)
        return;
    std::string wrapped;
    // Reserves room for the 7 characters of "(KV4410" plus the closing ')'. For example,
    // "(Data(Pres 101.3))" becomes "(KV4410(Data(Pres 101.3)))".
    wrapped.reserve(text.size() + 8);
    wrapped += "(KV4410";
    wrapped += text;
    wrapped += ')';
    // The caller's string holds the wrapped text from here on, even if parsing then throws.
    text.swap(wrapped);
    liveTree->ApplyText(text.c_str(), true);
    host->LineApplied(text, syncLogRate);
}

void AnalyzerSession::ApplyText(const char* text)
{
    // A null text becomes empty, and ApplyReply ignores empty text.
    std::string copy = text ? text : "";
    ApplyReply(copy, false);
}

void AnalyzerSession::SetKeepWaiting(bool keep)
{
    if (!link)
        return;
    if (keep)
        link->SetKeepWaiting();
    else
        link->ClearKeepWaiting();
}

bool AnalyzerSession::event(QEvent* event)
{
    // The link posts this event type; each event handles one received line.
    if (event->type() == static_cast<QEvent::Type>(WM_LINE_RECEIVED)) {
        OnLineReceived();
        return true;
    }
    return QObject::event(event);
}

void AnalyzerSession::OnLineReceived()
{
    if (!link)
        return;
    std::string line = link->PopLine();
    // When the run reports its first line, that line is not applied to the tree but is still
    // checked against the queue.
    if (!run.TakeFirstLine()) {
        try {
            ApplyReply(line, false);
        } catch (const xmlError& error) {
            ShowLocalError("Local Error\n\n", error.GetMessage(), line);
        }
    }
    // The check runs on the wrapped line; a substring match still finds the expected reply inside
    // it.
    CommandQueue::LineResult result = commandQueue.CheckLine(line);
    if (result.finished)
        PopCommand(std::move(result.callback));
}

void AnalyzerSession::PopCommand(InstrumentCommand::Callback then)
{
    // When another command waits, it is written after PopStep (50 ms), and the answered callback
    // runs only after that write. When the queue is empty, the callback runs at once.
    if (commandQueue.Pop()) {
        afterWrite = std::move(then);
        popTimer->Start(PopStep);
    } else if (then) {
        then();
    }
}

void AnalyzerSession::DropCommands()
{
    popTimer->Stop();
    // A callback belonging to dropped commands never runs.
    afterWrite = nullptr;
    commandQueue.Clear();
}

void AnalyzerSession::WriteHeadCommand()
{
    if (!link)
        return;
    // Returns empty when the head was already written or the queue is empty, so nothing is sent
    // twice; the callback still runs.
    const std::string text = commandQueue.WriteHead();
    if (!text.empty())
        link->Send(text);
    // The callback is moved out before it is called, so a callback that queues or pops can set a
    // new one.
    InstrumentCommand::Callback then = std::move(afterWrite);
    afterWrite = nullptr;
    if (then)
        then();
}

void AnalyzerSession::OnErrorReceived(xnode* node)
{
    if (!node->GetBool())
        return;
    // A remote error counts as the answer to a written head, which is popped without running its
    // callback.
    if (commandQueue.HeadWritten())
        PopCommand();
    const xnode* text = node->FindChild("Text");
    host->ShowBoxLater(text ? text->GetValue() : std::string(), "Error (Remote)");
}

void AnalyzerSession::OnDeviceUpdate(xnode* node)
{
    xnode* text = node->FindChild("Text");
    const xnode* title = node->FindChild("Title");
    // A box appears only when TakeChanged on the Text node returns true.
    if (text && text->TakeChanged())
        host->ShowBoxLater(text->GetValue(), title ? title->GetValue() : std::string());
}

void AnalyzerSession::ShowLocalError(const std::string& caption, const std::string& message,
                                     const std::string& line)
{
    // This flag is set only here and never cleared, so only the first local error of the session
    // is shown.
    if (localErrorShown)
        return;
    localErrorShown = true;
    host->ShowBoxLater(LocalErrorText + message + "\n" + line, caption);
}

// ---- Live data --------------------------------------------------------------

float AnalyzerSession::GetPressure() const
{
    // Looked up on first use and reused until Open or EndConnection clears the cache; the member
    // is mutable, so this const method can fill it.
    if (!recordNodes.pressure)
        recordNodes.pressure = liveTree->Query("(KV4410(Data(Pres)");
    return float(recordNodes.pressure->GetDouble());
}

float AnalyzerSession::GetTemperature() const
{
    if (!recordNodes.temperature) {
        // These three model kinds read AvgTemp; every other kind reads Temp.
        const bool average = modelKind == Model4410 || modelKind == Model4410Disconnected
                             || modelKind == Model4420ADisconnected;
        recordNodes.temperature = liveTree->Query(average ? "(KV4410(Data(AvgTemp)" : "(KV4410(Data(Temp)");
    }
    return float(recordNodes.temperature->GetDouble());
}

void AnalyzerSession::SetOutputRate(float hz)
{
    const std::string port = connectionKind == ConnectionEthernet ? "ENet" : "RS232";
    // For example, at 10 Hz over Ethernet this sends "(Outputs(ENet(Freq 10)))" and waits 2000 ms
    // for "(Ack". The integrator takes the new rate at once, without waiting for the
    // acknowledgement.
    SendAndWait("(Outputs(" + port + "(Freq " + GeneralText(hz, 6) + ")))", "(Ack", {}, 2000);
    integrator.SetRate(hz);
}

void AnalyzerSession::OnDataRecord()
{
    if (modelKind == Model4420DS || modelKind == Model4410 || modelKind == Model4420A)
        DeriveRecord();
    if (integrationRunning)
        IntegrateRecord();
    // On the run's first record, Integral and Peak are set to zero after any integration step.
    if (run.TakeFirstRecord()) {
        dataNode->FindChild("Integral")->SetValue("0", true);
        dataNode->FindChild("Peak")->SetValue("0", true);
    }
}

void AnalyzerSession::DeriveRecord()
{
    static constexpr const char* DerivedNames[] = {"H2OMF", "CO2MF", "H2OMFd", "CO2MFd", "DewPt"};
    // The nodes are looked up once per tree; a null co2d means they have not been looked up yet.
    if (!recordNodes.co2d) {
        recordNodes.co2d = dataNode->FindChild("CO2D");
        recordNodes.h2od = dataNode->FindChild("H2OD");
        for (std::size_t i = 0; i < recordNodes.derived.size(); ++i)
            recordNodes.derived[i] = dataNode->FindChild(DerivedNames[i]);
    }
    const float co2d = float(recordNodes.co2d->GetDouble());
    const float h2od = float(recordNodes.h2od->GetDouble());
    const float pressure = GetPressure();
    const float temperature = GetTemperature();
    const float h2omf = MilliMoleFractionFromDensity(h2od, pressure, temperature);
    const float co2mf = MoleFractionFromDensity(co2d, pressure, temperature);
    // h2omf is scaled by 0.001 to form the dry fraction. For example, h2omf 20 gives dry 0.98, so
    // a co2mf of 400 becomes 408.16 on a dry basis.
    const float dry = 1.0f - h2omf * 0.001f;
    const float results[] = {h2omf, co2mf, h2omf / dry, co2mf / dry, DewPointFromMoleFraction(h2omf, pressure)};
    static_assert(std::size(results) == std::size(DerivedNames));
    for (std::size_t i = 0; i < recordNodes.derived.size(); ++i) {
        // The results are stored in the same order as DerivedNames, and the static_assert checks
        // that the counts match.
        try {
            recordNodes.derived[i]->SetNumber(results[i], true);
        } catch (const std::exception&) {
            // One failed store leaves the others to go on.
        }
    }
}

void AnalyzerSession::IntegrateRecord()
{
    const double value = integrationSetup->channel->GetDouble();
    if (!integrationStarted) {
        // The record that first reaches startValue only starts the integration; it is not added to
        // the sum.
        if (value >= integrationSetup->startValue) {
            integrationStarted = true;
            ArmDurationTimer();
        }
        return;
    }
    // In stop mode 1, the first value below stopValue ends the integration; so does a NaN, because
    // the test is negated.
    if (integrationSetup->stopMode == 1 && !(value >= integrationSetup->stopValue)) {
        SetIntegrationRunning(false);
        return;
    }
    integrator.Add(float(value));
    // The sum is written with 9 significant digits.
    dataNode->FindChild("Integral")->SetValue(GeneralText(integrator.GetSum(), 9), true);
    dataNode->FindChild("Peak")->SetNumber(integrator.GetPeak(), true);
}

void AnalyzerSession::ArmDurationTimer()
{
    if (integrationSetup->stopMode != 2)
        return;
    // The duration in seconds is truncated, so a stopValue of 12.7 runs the timer for 12 s.
    integral_timer->Start(std::chrono::seconds(int(integrationSetup->stopValue)));
}

void AnalyzerSession::StartIntegration()
{
    integrator.Reset();
    // With no page or no channel, integration does not start, though integrationSetup may still be
    // set.
    integrationSetup = integrationPage ? integrationPage->StartIntegration() : nullptr;
    if (!integrationSetup || !integrationSetup->channel)
        return;
    // A startWhenReached of 0 starts at once; any other value waits for startValue in
    // IntegrateRecord.
    if (integrationSetup->startWhenReached == 0) {
        integrationStarted = true;
        ArmDurationTimer();
    }
    SetIntegrationRunning(true);
}

void AnalyzerSession::StopIntegration()
{
    SetIntegrationRunning(false);
}

void AnalyzerSession::SetIntegrationRunning(bool on)
{
    integrationRunning = on;
    // The host is told on every call, including when the value is unchanged.
    host->IntegrationRunningChanged(on);
    if (!on) {
        integrationStarted = false;
        if (integrationPage)
            integrationPage->EndIntegration();
    }
}
