/*
 * Runs the Ethernet handshake with an analyzer over a connected link. It first asks for the
 * embedded software and detects the model from the reply. It then reads the KV4420DS block and the
 * Outputs block, and keeps all three as configText. Finally it sends an Outputs command built for
 * the model and the rate. Each read is bounded, and between receives it asks goOn whether to
 * continue; the socket's receive time-out is reset to 0 on every exit.
 */
#include "EthernetHandshake.h"

#include <cstdio>
#include <ostream>
#include <sstream>

#include "SocketCom.h"
#include "WinSocket.h"

namespace {

// At most this many receives per read phase before the phase counts as incomplete.
constexpr int MaxReceives = 10;
// Slice of a bounded wait between two questions to goOn.
constexpr int ReceiveSliceMs = 100;

} // namespace

// Matches by substring anywhere in the text. rs is only ever set to true, never cleared.
ModelKind DetectModel(const std::string& text, bool& rs)
{
    const auto has = [&text](const char* name) { return text.find(name) != std::string::npos; };
    // "KV-4410" is a substring of "KV-4410RS", so the RS name has to be checked first; the same
    // holds for the 4420 names.
    if (has("KV-4410RS")) {
        rs = true;
        return Model4410;
    }
    if (has("KV-4410"))
        return Model4410;
    if (has("KV-4420RS")) {
        rs = true;
        return Model4420A;
    }
    if (has("KV-4420A"))
        return Model4420A;
    if (has("KV-4420DS"))
        return Model4420DS;
    return ModelUnrecognised;
}

std::optional<bool> BuildOutputsCommand(ConnectionKind link, ModelKind model, float rateHz, int baud,
                                        std::ostream& out)
{
    // Any link other than Ethernet gets the RS232 group.
    out << "(Outputs" << (link == ConnectionEthernet ? "(ENet" : "(RS232");
    // A baud of 0 leaves the serial baud item out; the Ethernet handshake passes 0.
    if (link == ConnectionSerial && baud != 0)
        out << "(Baud " << baud << ")";
    char rate[32];
    // Three significant digits, keeping the point and trailing zeros: 20 gives "20.0", 5 gives
    // "5.00", 0.5 gives "0.500".
    std::snprintf(rate, sizeof rate, "%#.3g", static_cast<double>(rateHz));
    out << "(Freq " << rate << ")";
    out << "(EOL \"0A\")(DiagRec FALSE)(Labels TRUE)(IM TRUE)";
    std::optional<bool> dsOutputSet;
    // An unrecognised model gets only the common items, and the returned flag stays empty.
    if (model == Model4420DS || model == Model4410 || model == Model4420A) {
        out << "(Ndx TRUE)(Time TRUE)(Date TRUE)(CO2Raw TRUE)(H2ORaw TRUE)(DiagVal TRUE)(DiagVal2 TRUE)"
               "(AvgSS TRUE)(CO2SS TRUE)(H2OSS TRUE)(DeltaSS TRUE)(CO2D TRUE)(CO2MG TRUE)(H2OD TRUE)"
               "(H2OG TRUE)(Temp TRUE)"
               "(Pres TRUE)(Cooler TRUE)(ChopperCooler TRUE)(GDVin TRUE)(CO2MF TRUE)(H2OMF TRUE)"
               "(DewPt TRUE)(APres TRUE)(H2OAW TRUE)(H2OAWO TRUE)(CO2AW TRUE)(CO2AWO TRUE)(MinDrift FALSE)"
               "(Drift FALSE)(YZ FALSE)"
               "(SECONDS TRUE)(NANOSECONDS TRUE)(CH4 TRUE)(CH4D TRUE)(RSSI TRUE)(DIAG TRUE)(U TRUE)(V TRUE)"
               "(W TRUE)(TS TRUE)(SOS TRUE)(AnemDiag TRUE)";
        dsOutputSet = model == Model4420DS;
        if (model == Model4420DS)
            out << "(Aux FALSE)(Aux2 FALSE)(Aux3 FALSE)(Aux4 FALSE)(DiagBits TRUE)(DSIVin TRUE)";
        else
            out << "(Aux TRUE)(Aux2 TRUE)(Aux3 TRUE)(Aux4 TRUE)";
        // The flow items are all TRUE for the KV-4410 and all FALSE for the other two models.
        const char* flow = model == Model4410 ? "TRUE" : "FALSE";
        for (const char* item : {"DPres", "AvgTemp", "TempIn", "TempOut", "CO2MFd", "H2OMFd", "MeasFlowRate",
                                 "VolFlowRate", "FlowPressure", "FlowPower", "FlowDrive"})
            out << "(" << item << " " << flow << ")";
    }
    // Closes the link group and the Outputs group.
    out << "))";
    return dsOutputSet;
}

EthernetHandshake::EthernetHandshake(SocketCom& link, WinSocket& socket, std::chrono::milliseconds replyTimeout,
                                     std::function<void(const std::string&)> status, std::function<bool()> goOn)
    : link(link), socket(socket), replyTimeout(replyTimeout), status(std::move(status)), goOn(std::move(goOn))
{
}

EthernetHandshake::Outcome EthernetHandshake::Run(float rateHz)
{
    // Receive now returns after at most a slice, so ReceiveBounded can check its deadline and goOn
    // between slices.
    socket.SetReceiveTimeout(ReceiveSliceMs);
    const auto finish = [this](Outcome outcome) {
        socket.SetReceiveTimeout(0);
        return outcome;
    };
    // Incomplete is not counted as failed; the handshake goes on with the lines it has read.
    const auto failed = [](Read read) { return read == Read::Lost || read == Read::TimedOut || read == Read::Cancelled; };
    const auto outcomeOf = [](Read read) {
        if (read == Read::TimedOut)
            return Outcome::TimedOut;
        return read == Read::Cancelled ? Outcome::Cancelled : Outcome::Lost;
    };
    const auto step = [this](const char* text) {
        status(text);
        return goOn();
    };

    link.Send("(Outputs(ENet(IM TRUE))");
    link.Send("(EmbeddedSW ?)");
    std::string modelBlock;
    // The predicate's DetectModel call also sets rsVariant as the lines arrive.
    Read read = ReadPhase(modelBlock, [this](const std::string& lines) {
        return DetectModel(lines, rsVariant) != ModelUnrecognised;
    });
    if (failed(read))
        return finish(outcomeOf(read));
    // The model is detected again, on the whole block.
    model = DetectModel(modelBlock, rsVariant);

    if (!step("Receiving current configuration"))
        return finish(Outcome::Cancelled);
    link.Send("(KV4420DS ?)");
    std::string dsBlock;
    read = ReadPhase(dsBlock, [](const std::string& lines) { return lines.find("(HostName") != std::string::npos; });
    if (failed(read))
        return finish(outcomeOf(read));

    if (!step("Receiving current configuration"))
        return finish(Outcome::Cancelled);
    link.Send("(Outputs ?)");
    std::string outputsBlock;
    read = ReadPhase(outputsBlock, [](const std::string& lines) { return lines.find("(Outputs") != std::string::npos; });
    if (failed(read))
        return finish(outcomeOf(read));

    // The saved configuration puts the DS block first, then the model block, then the outputs
    // block.
    configText = dsBlock + modelBlock + outputsBlock;

    if (!step("Sending new configuration"))
        return finish(Outcome::Cancelled);
    std::ostringstream command;
    dsOutputSet = BuildOutputsCommand(ConnectionEthernet, model, rateHz, 0, command);
    link.Send(command.str());
    return finish(Outcome::Done);
}

EthernetHandshake::Read EthernetHandshake::ReadPhase(std::string& block,
                                                     const std::function<bool(const std::string&)>& done)
{
    // Each receive gets its own full replyTimeout, so one phase may take up to MaxReceives times
    // that.
    for (int i = 0; i < MaxReceives; ++i) {
        std::string received;
        const Read read = ReceiveBounded(received);
        if (read != Read::Complete)
            return read;
        pending += received;
        // Only whole lines move into the block. With pending "ab\ncd", the block gains "ab\n" and
        // "cd" stays pending, also for the next phase.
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

EthernetHandshake::Read EthernetHandshake::ReceiveBounded(std::string& out)
{
    // A negative count means nothing arrived within the slice, so the loop tries again until the
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() + replyTimeout;
    for (;;) {
        std::string received;
        const int count = link.Receive(received);
        // A count of 0 means the connection was closed.
        if (count == 0)
            return Read::Lost;
        if (count > 0) {
            DataExchange::AppendReceived(out, received.data(), received.data() + received.size());
            return Read::Complete;
        }
        // The deadline is checked before goOn, so a reply time-out is reported even when
        // cancelling was also due.
        if (std::chrono::steady_clock::now() >= deadline)
            return Read::TimedOut;
        if (!goOn())
            return Read::Cancelled;
    }
}
