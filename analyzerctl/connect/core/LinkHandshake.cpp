/*
 * Starts an Ethernet or serial handshake on the worker thread and turns its outcome into a Result
 * on the event loop. Each run keeps its link and exchange in a HandshakeRun whose shared pointer
 * is captured by the finishing callback, so both live until that callback has run; the thread's
 * callable holds only a raw pointer into it. On success the link moves into the Result for
 * HandOver; on failure the link is dropped or stopped and the Result carries the box text.
 */
#include "LinkHandshake.h"

#include <cstdlib>

#include "ConnectHost.h"
#include "EthernetHandshake.h"
#include "FluxComputerState.h"
#include "IniFile.h"
#include "SerialCom.h"
#include "SerialPortList.h"
#include "SettingsFolder.h"
#include "SocketCom.h"
#include "WinSocket.h"

namespace {

// One handshake's link and exchange, shared by its thread and its end.
template <typename Link, typename Exchange>
struct HandshakeRun {
    std::unique_ptr<Link> link;
    std::unique_ptr<Exchange> exchange;
    typename Exchange::Outcome outcome = Exchange::Outcome::Cancelled;
};

} // namespace

// The worker's status forwards to this->status when it is called, which happens only once a
// handshake posts a text, long after construction.
LinkHandshake::LinkHandshake(std::function<void(const std::string&)> status)
    : worker([this](const std::string& text) { this->status(text); }), status(std::move(status))
{
}

void LinkHandshake::Cancel(ConnectionKind kind)
{
    // The kind check keeps a Cancel for one kind from stopping a handshake of the other kind.
    if (worker.IsRunning() && runningKind == kind)
        worker.Stop();
}

void LinkHandshake::Ethernet(WinSocket& socket, float rateHz, std::function<void(Result)> done)
{
    socket.SetNonBlocking(0);
    auto run = std::make_shared<HandshakeRun<SocketCom, EthernetHandshake>>();
    run->link = std::make_unique<SocketCom>(&socket, linkTimeoutSeconds, host ? host->LineReceiver() : nullptr,
                                            WM_LINE_RECEIVED);
    run->exchange = std::make_unique<EthernetHandshake>(
        *run->link, socket, replyTimeout, [this](const std::string& text) { worker.Status(text); },
        [this] { return worker.GoOn(); });
    runningKind = ConnectionEthernet;
    HandshakeRun<SocketCom, EthernetHandshake>* exchange = run.get();
    worker.Start([exchange, rateHz] { exchange->outcome = exchange->exchange->Run(rateHz); },
                 [this, run, &socket, rateHz, done = std::move(done)] {
                     Result result;
                     const EthernetHandshake& handshake = *run->exchange;
                     // Every outcome but Done drops the link before closing the socket; a
                     // cancelled handshake leaves error empty, so no box appears, only the cleared
                     // status.
                     if (run->outcome != EthernetHandshake::Outcome::Done) {
                         run->link.reset();
                         socket.Close();
                         if (run->outcome == EthernetHandshake::Outcome::TimedOut)
                             result.error = "The instrument did not answer.";
                         else if (run->outcome == EthernetHandshake::Outcome::Lost)
                             result.error = InstrumentClosedText;
                         result.clearStatus = true;
                         done(std::move(result));
                         return;
                     }
                     // Polling is allowed only here, after a successful Ethernet handshake; the
                     // serial path sets just the DS output flag.
                     if (host) {
                         FluxComputerState& flux = host->GetFluxState();
                         if (handshake.DsOutputSet())
                             flux.SetDsOutputSet(*handshake.DsOutputSet());
                         flux.SetPollingAllowed(true);
                     }
                     result.rateHz = rateHz;
                     result.model = handshake.Model();
                     result.rsVariant = handshake.RsVariant();
                     result.configText = handshake.ConfigText();
                     result.link = std::move(run->link);
                     done(std::move(result));
                 });
}

bool LinkHandshake::HandOver(ConnectionKind kind, Result result)
{
    return host
           && host->BeginConnection(kind, std::move(result.link), result.model, result.rateHz, result.configText,
                                    result.rsVariant);
}

// A fresh SocketCom on the same socket, with no handshake, resumes a lost connection; without a
// main window nothing is made.
bool LinkHandshake::Reconnect(WinSocket& socket)
{
    return host
           && host->Reconnect(
               std::make_unique<SocketCom>(&socket, linkTimeoutSeconds, host->LineReceiver(), WM_LINE_RECEIVED));
}

std::string LinkHandshake::SerialDevicePath(int comNumber)
{
    // A non-empty Ports entry in connect.ini replaces the machine scan, so the device for a COM
    // number follows that list.
    const std::string ports = IniFile(GetSettingsDir() + IniName).ReadString("Serial", "Ports", "");
    const SerialPortList list = ports.empty() ? SerialPortList::Scan() : SerialPortList::Parse(ports);
    return list.Path(comNumber);
}

void LinkHandshake::Serial(int comNumber, int baud, float rateHz, std::function<void(Result)> done)
{
    Result result;
    // Checked before the port opens: 9600 baud with 5 Hz is refused, since that baud allows at
    // most 2 Hz, and done runs at once.
    if (!IsRateAllowed(baud, rateHz)) {
        result.error = "Please choose a faster baud rate for the selected Update Rate";
        done(std::move(result));
        return;
    }
    auto run = std::make_shared<HandshakeRun<SerialCom, SerialHandshake>>();
    // The port opens at 9600; the handshake moves it to the chosen baud only after the new
    // configuration is acknowledged.
    run->link = std::make_unique<SerialCom>(comNumber, SerialDevicePath(comNumber), 0, 0,
                                            host ? host->LineReceiver() : nullptr, 9600, linkTimeoutSeconds);
    status("Opening serial port");
    if (!run->link->Open()) {
        result.error = "Could not open serial port.";
        done(std::move(result));
        return;
    }
    run->exchange = std::make_unique<SerialHandshake>(
        *run->link, [this](const std::string& text) { worker.Status(text); }, [this] { return worker.GoOn(); },
        serialTiming);
    runningKind = ConnectionSerial;
    HandshakeRun<SerialCom, SerialHandshake>* exchange = run.get();
    worker.Start([exchange, baud, rateHz] { exchange->outcome = exchange->exchange->Run(baud, rateHz); },
                 [this, run, rateHz, done = std::move(done)] {
                     Result result;
                     const SerialHandshake& handshake = *run->exchange;
                     // Only Closed gets the instrument-closed text; any other failure gets the
                     // communication text unless a stop was requested, and then no box appears.
                     if (run->outcome != SerialHandshake::Outcome::Done) {
                         if (run->outcome == SerialHandshake::Outcome::Closed)
                             result.error = InstrumentClosedText;
                         else if (!worker.StopRequested())
                             result.error = "Could not communicate with instrument.";
                         result.clearStatus = true;
                         run->link->Stop();
                         done(std::move(result));
                         return;
                     }
                     if (host && handshake.DsOutputSet())
                         host->GetFluxState().SetDsOutputSet(*handshake.DsOutputSet());
                     // Bytes left over from the handshake are dropped before the main window takes
                     // the link.
                     run->link->FlushRx();
                     result.model = handshake.Model();
                     result.rsVariant = handshake.RsVariant();
                     result.rateHz = rateHz;
                     result.configText = handshake.ConfigText();
                     result.link = std::move(run->link);
                     done(std::move(result));
                 });
}
