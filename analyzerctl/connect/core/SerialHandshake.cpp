/*
 * Runs the serial handshake on the SerialCom's port: a break, a wake-up that answers the
 * instrument's Enq with Ack, reading the current configuration line, sending the new one until
 * acknowledged, then switching the port to the chosen baud. Every wait is cut into slices with
 * goOn asked between them, so a stop is seen within one slice. Broken turns a failure into
 * Cancelled when a stop was seen, Closed when the port hung up, else Failed.
 */
#include "SerialHandshake.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "ConnectionKind.h"
#include "DataExchange.h"
#include "EthernetHandshake.h"
#include "SerialCom.h"

namespace {

constexpr char Enq = 0x05;
constexpr char Ack = 0x06;
constexpr int BufferSize = 8192;
// Slice of a wait between two questions to goOn.
constexpr int SliceMs = 50;

using Clock = std::chrono::steady_clock;

} // namespace

bool IsRateAllowed(int baud, float rateHz)
{
    struct Limit {
        int baud;
        float highestHz;
    };
    // Only the listed bauds limit the rate: 19200 baud with 10 Hz is refused, its limit being 5
    // Hz, while any other baud such as 115200 allows every rate.
    for (const Limit& limit : {Limit{9600, 2.0f}, Limit{19200, 5.0f}, Limit{38400, 10.0f}, Limit{57600, 15.0f}})
        if (baud == limit.baud)
            return rateHz <= limit.highestHz;
    return true;
}

SerialHandshake::SerialHandshake(SerialCom& link, std::function<void(const std::string&)> status,
                                 std::function<bool()> goOn, SerialHandshakeTiming timing)
    : link(link), status(std::move(status)), goOn(std::move(goOn)), timing(timing)
{
}

SerialHandshake::Outcome SerialHandshake::Run(int baud, float rateHz)
{
    port = link.Port();
    if (!port || !port->IsOpen())
        return Outcome::Failed;
    if (!SendBreak())
        return Outcome::Cancelled;
    link.FlushRx();
    link.FlushTx();
    if (!Step("Contacting instrument"))
        return Outcome::Cancelled;
    Outcome outcome = WakeUp();
    if (outcome != Outcome::Done)
        return outcome;

    if (!Step("Receiving current configuration"))
        return Outcome::Cancelled;
    outcome = ReadConfiguration();
    if (outcome != Outcome::Done)
        return outcome;
    model = DetectModel(configText, rsVariant);

    if (!Step("Sending new configuration"))
        return Outcome::Cancelled;
    // The bare LF has left once drained, so only the receive side is purged: a
    // transmit purge on a pseudo-terminal drops what the far end has not read.
    if (!WriteLine(""))
        return Broken();
    link.FlushRx();
    std::ostringstream command;
    dsOutputSet = BuildOutputsCommand(ConnectionSerial, model, rateHz, baud, command);
    outcome = SendConfiguration(command.str());
    if (outcome != Outcome::Done)
        return outcome;

    if (!Step("Changing baud rates"))
        return Outcome::Cancelled;
    link.FlushTx();
    link.FlushRx();
    // A refused rate would leave the port at 9600 while the analyzer moved on.
    if (!port->SetBaud(static_cast<unsigned>(baud)))
        return Outcome::Failed;
    link.FlushRx();
    link.FlushTx();
    if (!WriteLine("\n"))
        return Broken();
    status("");
    return Outcome::Done;
}

SerialHandshake::Outcome SerialHandshake::WakeUp()
{
    // Each cycle is up to enqWaits waits of enqWaitMs for an Enq, then a break; with enqWaits 3
    // and cycles 2, six silent waits and two breaks end in Failed. A byte other than Enq counts as
    // a silent wait.
    int tries = 0;
    int cycles = 0;
    for (;;) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timing.enqWaitMs);
        int byte = -1;
        while (byte < 0 && Clock::now() < deadline) {
            if (!goOn())
                return Outcome::Cancelled;
            byte = port->ReadByte(SliceMs);
            if (port->HungUp())
                return Outcome::Closed;
        }
        if (byte == Enq)
            return port->WriteByte(Ack) == 0 ? Outcome::Done : Broken();
        if (++tries < timing.enqWaits)
            continue;
        tries = 0;
        ++cycles;
        if (!SendBreak())
            return Outcome::Cancelled;
        if (cycles >= timing.cycles)
            return Outcome::Failed;
    }
}

SerialHandshake::Outcome SerialHandshake::ReadConfiguration()
{
    // Lines without "(Out" and empty reads are counted apart, and either reaching its limit ends
    // in Failed.
    int lines = 0;
    int empties = 0;
    for (;;) {
        std::string line;
        const Read read = ReadFor(line, true, timing.configReadMs);
        if (read == Read::Cancelled || read == Read::Closed)
            return Broken();
        if (read == Read::Data) {
            if (line.find("(Out") != std::string::npos) {
                configText = line;
                return Outcome::Done;
            }
            if (++lines >= timing.configLines)
                return Outcome::Failed;
        } else if (++empties >= timing.configEmpties) {
            return Outcome::Failed;
        }
    }
}

SerialHandshake::Outcome SerialHandshake::SendConfiguration(const std::string& command)
{
    if (!WriteLine(command))
        return Broken();
    // Every read counts, whether empty, an "(Err" that causes a resend, or other text, so at most
    // ackReads replies are looked at in all.
    for (int count = 0; count < timing.ackReads; ++count) {
        std::string reply;
        const Read read = ReadFor(reply, false, timing.ackReadMs);
        if (read == Read::Cancelled || read == Read::Closed)
            return Broken();
        if (reply.find("(Ack") != std::string::npos)
            return Outcome::Done;
        if (reply.find("(Err") != std::string::npos && !WriteLine(command))
            return Broken();
    }
    return Outcome::Failed;
}

SerialHandshake::Read SerialHandshake::ReadFor(std::string& text, bool lf, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    char buffer[BufferSize + 1];
    std::size_t bytes = 0;
    for (;;) {
        if (!goOn()) {
            cancelled = true;
            return Read::Cancelled;
        }
        // bytes counts everything read in this call, so left shrinks each slice and the total
        // never passes BufferSize, while the buffer is refilled from its start each slice.
        const int left = static_cast<int>(BufferSize - bytes);
        const int count = port->ReadLine(buffer, static_cast<unsigned>(left), lf ? '\n' : Serial::TermNone, SliceMs);
        bytes += static_cast<std::size_t>(count);
        DataExchange::AppendReceived(text, buffer, buffer + count);
        // A line ends only when LF matching is on and the slice's last byte is LF; without it the
        // read runs to the deadline or a full buffer.
        const bool ended = lf && count > 0 && buffer[count - 1] == '\n';
        if (ended || bytes >= BufferSize || Clock::now() >= deadline)
            return bytes > 0 ? Read::Data : Read::Nothing;
        if (port->HungUp())
            return Read::Closed;
    }
}

bool SerialHandshake::WriteLine(const std::string& text)
{
    // Write appends the LF, so success needs the text's size plus one byte; a short write fails
    // before draining.
    if (port->Write(text.c_str(), Serial::TermLf) < static_cast<int>(text.size()) + 1)
        return false;
    return Drain();
}

bool SerialHandshake::Drain()
{
    // A drain that times out returns false without marking cancelled, so Broken reports Closed or
    // Failed.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timing.drainMs);
    while (port->TxCount() > 0) {
        if (!goOn()) {
            cancelled = true;
            return false;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

SerialHandshake::Outcome SerialHandshake::Broken() const
{
    if (cancelled)
        return Outcome::Cancelled;
    return port->HungUp() ? Outcome::Closed : Outcome::Failed;
}

bool SerialHandshake::Step(const char* text)
{
    status(text);
    return goOn();
}

bool SerialHandshake::SendBreak()
{
    port->SetBreak(true);
    // The break is held for breakMs in sleeps of at most 10 ms with goOn asked between them; it is
    // released even when stopped, and a stop seen after the wait still makes the result false.
    const auto end = Clock::now() + std::chrono::milliseconds(timing.breakMs);
    bool going = true;
    while (going && Clock::now() < end) {
        going = goOn();
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), end - Clock::now()));
    }
    port->SetBreak(false);
    return going && goOn();
}
