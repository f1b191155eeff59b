/*
 * Runs the Ethernet handshake as request-and-reply steps on one link: interactive mode and the
 * software query, the DS query, the output query, then the new output command built from the
 * detected model and rate. ReadPhase gathers text into whole lines through pending, which can
 * carry a partial line into the next phase. ReceiveBounded turns the short socket time-out into
 * one bounded wait that runs idle between slices. The accessors keep their defaults until Run has
 * set them.
 */
#include "EthernetHandshake.h"

#include <sstream>

#include "SocketCom.h"
#include "TfrmConnect.h"
#include "WinSocket.h"

namespace {

// Most receives one phase may make before it returns Incomplete.
constexpr int MaxReceives = 10;
// Slice of a bounded wait between two runs of the idle callback.
constexpr int ReceiveSliceMs = 100;

} // namespace

EthernetHandshake::EthernetHandshake(SocketCom& link, WinSocket& socket, std::chrono::milliseconds replyTimeout,
                                     std::function<void(const std::string&)> status, std::function<void()> idle)
    : link(link), socket(socket), replyTimeout(replyTimeout), status(std::move(status)), idle(std::move(idle))
{
}

EthernetHandshake::Outcome EthernetHandshake::Run(float rateHz)
{
    // The short socket time-out makes each Receive come back about every 100 ms, so ReceiveBounded
    // can check its deadline; finish sets it back to 0 on every return from Run.
    socket.SetReceiveTimeout(ReceiveSliceMs);
    const auto finish = [this](Outcome outcome) {
        socket.SetReceiveTimeout(0);
        return outcome;
    };
    const auto failed = [](Read read) { return read == Read::Lost || read == Read::TimedOut; };
    const auto outcomeOf = [](Read read) { return read == Read::TimedOut ? Outcome::TimedOut : Outcome::Lost; };

    link.Send("(Outputs(ENet(IM TRUE))");
    link.Send("(EmbeddedSW ?)");
    std::string modelBlock;
    Read read = ReadPhase(modelBlock, [this](const std::string& lines) {
        return TfrmConnect::DetectModel(lines, rsVariant) != 0;
    }, false);
    // An Incomplete model phase is not a failure: the handshake goes on and DetectModel runs on
    // whatever text arrived.
    if (failed(read))
        return finish(outcomeOf(read));
    modelKind = TfrmConnect::DetectModel(modelBlock, rsVariant);

    status("Receiving current configuration");
    idle();
    link.Send("(KV4420DS ?)");
    std::string dsBlock;
    read = ReadPhase(dsBlock, [](const std::string& lines) { return lines.find("(HostName") != std::string::npos; },
                     true);
    // Only a time-out ends the DS step; with lostCounts set, ReadPhase never returns Lost, and an
    // Incomplete reply still goes on.
    if (read == Read::TimedOut)
        return finish(Outcome::TimedOut);

    status("Receiving current configuration");
    idle();
    link.Send("(Outputs ?)");
    std::string outputsBlock;
    read = ReadPhase(outputsBlock, [](const std::string& lines) { return lines.find("(Outputs") != std::string::npos; },
                     false);
    if (failed(read))
        return finish(outcomeOf(read));

    configText = dsBlock + modelBlock + outputsBlock;

    status("Sending new configuration");
    idle();
    std::ostringstream command;
    dsOutputSet = TfrmConnect::BuildOutputsCommand(2, modelKind, rateHz, 0, command);
    link.Send(command.str());
    return finish(Outcome::Done);
}

EthernetHandshake::Read EthernetHandshake::ReadPhase(std::string& block,
                                                     const std::function<bool(const std::string&)>& done,
                                                     bool lostCounts)
{
    for (int i = 0; i < MaxReceives; ++i) {
        std::string received;
        const int count = ReceiveBounded(received);
        if (count < 0)
            return Read::TimedOut;
        if (count == 0) {
            if (lostCounts)
                continue;
            return Read::Lost;
        }
        pending += received;
        // Only text up to the last newline moves into block; e.g. pending "A\nB" adds "A\n" and
        // keeps "B" for the next receive.
        const std::size_t lineEnd = pending.rfind('\n');
        if (lineEnd == std::string::npos)
            continue;
        block += pending.substr(0, lineEnd + 1);
        pending.erase(0, lineEnd + 1);
        if (done(block))
            return Read::Complete;
    }
    return Read::Incomplete;
}

int EthernetHandshake::ReceiveBounded(std::string& out)
{
    const auto deadline = std::chrono::steady_clock::now() + replyTimeout;
    for (;;) {
        const int count = link.Receive(out);
        // A negative count means nothing arrived within the socket slice; retries go on until
        // replyTimeout has passed since this call began.
        if (count >= 0)
            return count;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        idle();
    }
}
