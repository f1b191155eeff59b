/*
 * Runs one Ethernet connection in two stages. ConnectionAttempt first makes the TCP connect, then
 * the shared LinkHandshake runs on the connected socket. Each started connection reports its end
 * once through ended. The socket pointer is kept only after a handshake that produced a link, so
 * Reconnect can reuse it. CountdownTick paces that reconnection one second at a time.
 */
#include "EthernetConnection.h"

#include <cstdlib>

#include "ConnectHost.h"
#include "FluxComputerState.h"
#include "StoredAddress.h"
#include "WinSocket.h"

EthernetConnection::EthernetConnection(LinkHandshake& handshake, std::function<void(const std::string&)> status,
                                       std::function<std::string()> rateHz,
                                       std::function<void(LinkHandshake::Result)> ended)
    : handshake(handshake), status(std::move(status)), rateHz(std::move(rateHz)), ended(std::move(ended))
{
}

void EthernetConnection::Select(const BonjourResolver::HostInfo* host)
{
    target.Select(host);
    // Without a host, the listed address is kept only in the target.
    if (handshake.Host())
        handshake.Host()->GetFluxState().SetAnalyzerAddress(target.Ipv4Text());
}

bool EthernetConnection::Connect(const EthernetFields& fields, std::string& error)
{
    FluxComputerState* flux = handshake.Host() ? &handshake.Host()->GetFluxState() : nullptr;
    if (flux) {
        // A status port that is not a number is stored as 0, alongside its text.
        flux->SetStatusPort(static_cast<int>(ReadInteger(fields.statusPort).value_or(0)), fields.statusPort);
        flux->SetModemConnection(fields.modem);
    }
    error = target.Prepare(fields.address, fields.port, fields.ipv6Address);
    // The analyzer address is stored whenever the target has IPv4 text, even when Prepare returned
    // an error.
    if (flux && !target.Ipv4Text().empty())
        flux->SetAnalyzerAddress(target.Ipv4Text());
    return error.empty() && Start(ReadInteger(fields.port), error);
}

bool EthernetConnection::Start(std::optional<long long> port, std::string& error)
{
    WinSocket* chosen = target.Socket(port, error);
    if (!chosen)
        return false;
    // The socket is kept from the start, so HandOver can close it if the main window refuses the
    // link.
    socket = chosen;
    status("Contacting instrument...");
    // Replacing the attempt destroys any previous one; per its destructor, a previous attempt
    // still running closes its socket and never reports.
    attempt = std::make_unique<ConnectionAttempt>(
        *chosen, [this](ConnectionAttempt::Result result) { AttemptEnded(result); });
    attempt->Start();
    return true;
}

void EthernetConnection::Cancel()
{
    if (attempt)
        attempt->Cancel();
    // The handshake is told to cancel even when no attempt was made.
    handshake.Cancel(ConnectionEthernet);
}

void EthernetConnection::AttemptEnded(ConnectionAttempt::Result result)
{
    if (result != ConnectionAttempt::Result::Connected) {
        socket = nullptr;
        LinkHandshake::Result failed;
        // A cancelled connect ends with no error text; both failed and cancelled ends clear the
        // status.
        if (result == ConnectionAttempt::Result::Failed)
            failed.error = "Could not connect to the instrument.";
        failed.clearStatus = true;
        ended(std::move(failed));
        return;
    }
    // The rate text is parsed as a number: "20" gives 20.0f, and unparsable text gives 0.
    const float rate = static_cast<float>(std::strtod(rateHz().c_str(), nullptr));
    handshake.Ethernet(attempt->Socket(), rate, [this](LinkHandshake::Result made) {
        // A failed or cancelled handshake leaves no socket to reconnect over.
        if (!made.link)
            socket = nullptr;
        ended(std::move(made));
    });
}

bool EthernetConnection::HandOver(LinkHandshake::Result result)
{
    if (!handshake.Host())
        return false;
    if (handshake.HandOver(ConnectionEthernet, std::move(result)))
        return true;
    // The main window refused the link, so the socket is closed here.
    if (socket)
        socket->Close();
    socket = nullptr;
    return false;
}

std::string EthernetConnection::CountdownText() const
{
    return "Reconnecting to instrument in " + std::to_string(countdown) + " seconds.";
}

bool EthernetConnection::CountdownTick()
{
    // After RestartCountdown, ticks count 10 down to 1. The tenth tick returns true with the count
    // left at 1. A count never started (0) is due at once.
    if (countdown <= 1)
        return true;
    --countdown;
    return false;
}
