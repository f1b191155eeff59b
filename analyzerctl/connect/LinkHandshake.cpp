/*
 * Runs the Ethernet or serial handshake and packs the outcome into a Result: on success the ready
 * link with model, variant, rate and configuration text; on failure an error text and clearStatus.
 * Both paths give the link the host's line receiver when a host is set, and none otherwise. While
 * replies are awaited, the window's events run through IdleUntil. Reconnect wraps an already
 * connected socket in a fresh link for the host.
 */
#include "LinkHandshake.h"

#include <QCoreApplication>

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

// Events run while a handshake waits; false ends the wait.
std::function<bool()> IdleUntil(const std::function<bool()>& cancelled)
{
    // The callable holds a reference to cancelled, so cancelled must outlive it; here each
    // handshake ends within the call that received cancelled.
    return [&cancelled] {
        QCoreApplication::processEvents();
        return !cancelled();
    };
}

} // namespace

LinkHandshake::LinkHandshake(std::function<void(const std::string&)> status) : status(std::move(status)) {}

LinkHandshake::Result LinkHandshake::Ethernet(WinSocket& socket, float rateHz, const std::function<bool()>& cancelled)
{
    // Without a host there is no flux state to update and the link gets no line receiver.
    FluxComputerState* flux = host ? &host->GetFluxState() : nullptr;
    socket.SetNonBlocking(0);
    auto link = std::make_unique<SocketCom>(&socket, linkTimeoutSeconds, host ? host->LineReceiver() : nullptr,
                                            WM_LINE_RECEIVED);
    EthernetHandshake handshake(*link, socket, replyTimeout, status, IdleUntil(cancelled));
    const EthernetHandshake::Outcome outcome = handshake.Run(rateHz);
    Result result;
    if (outcome != EthernetHandshake::Outcome::Done) {
        // The link was built on this socket, so it is dropped before the socket is closed.
        link.reset();
        socket.Close();
        if (outcome == EthernetHandshake::Outcome::TimedOut)
            result.error = "The instrument did not answer.";
        else if (outcome == EthernetHandshake::Outcome::Lost)
            result.error = InstrumentClosedText;
        result.clearStatus = true;
        return result;
    }
    if (flux) {
        if (handshake.DsOutputSet())
            flux->SetDsOutputSet(*handshake.DsOutputSet());
        // Polling is allowed only after a completed handshake.
        flux->SetPollingAllowed(true);
    }
    result.link = std::move(link);
    result.rateHz = rateHz;
    result.model = handshake.Model();
    result.rsVariant = handshake.RsVariant();
    result.configText = handshake.ConfigText();
    return result;
}

bool LinkHandshake::Reconnect(WinSocket& socket)
{
    return host
           && host->Reconnect(
               std::make_unique<SocketCom>(&socket, linkTimeoutSeconds, host->LineReceiver(), WM_LINE_RECEIVED));
}

std::string LinkHandshake::SerialDevicePath(int comNumber)
{
    const std::string ports = IniFile(GetSettingsDir() + IniName).ReadString("Serial", "Ports", "");
    // An empty stored Ports list means the ports are scanned; otherwise the stored list is parsed
    // and comNumber is looked up in it.
    const SerialPortList list = ports.empty() ? SerialPortList::Scan() : SerialPortList::Parse(ports);
    return list.Path(comNumber);
}

LinkHandshake::Result LinkHandshake::Serial(int comNumber, int baud, float rateHz,
                                           const std::function<bool()>& cancelled)
{
    Result result;
    // The rate check comes before the port is opened, so a refused rate leaves no port open.
    if (!IsRateAllowed(baud, rateHz)) {
        result.error = "Please choose a faster baud rate for the selected Update Rate";
        return result;
    }
    auto link = std::make_unique<SerialCom>(comNumber, SerialDevicePath(comNumber), 0, 0,
                                            host ? host->LineReceiver() : nullptr, 9600, linkTimeoutSeconds);
    status("Opening serial port");
    if (!link->Open()) {
        result.error = "Could not open serial port.";
        return result;
    }
    SerialHandshake handshake(*link, status, IdleUntil(cancelled), serialTiming);
    const SerialHandshake::Outcome outcome = handshake.Run(baud, rateHz);
    // A cancelled attempt that did not end with Closed leaves error empty, so the caller has no
    // message to show.
    if (outcome != SerialHandshake::Outcome::Done) {
        if (outcome == SerialHandshake::Outcome::Closed)
            result.error = InstrumentClosedText;
        else if (!cancelled())
            result.error = "Could not communicate with instrument.";
        result.clearStatus = true;
        link->Stop();
        return result;
    }
    if (host && handshake.DsOutputSet())
        host->GetFluxState().SetDsOutputSet(*handshake.DsOutputSet());
    // The link is handed over only on Done, and only after FlushRx.
    link->FlushRx();
    result.model = handshake.Model();
    result.rsVariant = handshake.RsVariant();
    result.rateHz = rateHz;
    result.configText = handshake.ConfigText();
    result.link = std::move(link);
    return result;
}
