/*
 * Runs a serial instrument link on a worker thread that sleeps in Serial::WaitEvent on two
 * sources: the port and an eventfd. Send, Resend and Stop on other threads queue or flag work and
 * write the eventfd, so only the thread writes to the port once it runs. Received data reaches
 * ReceiveChunk through ReadWaiting; a silence longer than the time-out shows a box through the
 * shared reporter and ends the link.
 */
#include "SerialCom.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSerial, "analyzerctl.serial")

namespace {

using Clock = std::chrono::steady_clock;

// Bytes that may be in flight when the thread starts are from before the
// link: they are purged twice, this far apart.
constexpr std::chrono::milliseconds StartPurgePause{200};

// One reporter is shared by every link; CurrentReporter copies it under the lock so the blocking
// box runs without holding it.
std::mutex reporterLock;
SerialCom::Reporter reporter;

SerialCom::Reporter CurrentReporter()
{
    std::lock_guard<std::mutex> guard(reporterLock);
    return reporter;
}

}  // namespace

void SerialCom::SetReporter(Reporter newReporter)
{
    std::lock_guard<std::mutex> guard(reporterLock);
    reporter = std::move(newReporter);
}

SerialCom::SerialCom(int comPort, std::string devicePath, int rxHandshake, int txHandshake,
                     QObject* notifyWindow, int baud, int timeoutSeconds)
    : DataExchange(notifyWindow, timeoutSeconds),
      comPort(comPort),
      devicePath(std::move(devicePath)),
      baud(baud),
      port(rxHandshake, txHandshake),
      wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

SerialCom::~SerialCom()
{
    if (isRunning()) {
        Stop();
        Abandon();
    }
    if (wakeFd >= 0)
        ::close(wakeFd);
}

bool SerialCom::Open()
{
    if (wakeFd < 0 || !port.Open(devicePath))
        return false;
    // With LF as event character, WaitEvent reports data only once a chunk holds LF or the receive
    // queue is full; partial lines wait in the port.
    if (!port.SetBaud(static_cast<unsigned>(baud)) || port.SetCommMask(Serial::EvRxFlag) != 0) {
        port.Close();
        return false;
    }
    port.SetEventChar('\n');
    port.FlushRx();
    port.FlushTx();
    return true;
}

void SerialCom::Stop()
{
    // The flag is set before the wake-up so the thread sees it when it wakes; CancelBox releases a
    // time-out box it may be blocked in.
    stopAsked = true;
    CancelBox();
    Wake();
}

bool SerialCom::Send(const std::string& line)
{
    lastCommand = line;
    return Resend();
}

bool SerialCom::Resend()
{
    // Before the thread starts, the line is queued and written once it runs.
    if (isFinished())
        return false;
    outgoing.Push(std::make_unique<DataMessage>(lastCommand));
    Wake();
    return true;
}

void SerialCom::FlushTx()
{
    port.FlushTx();
}

void SerialCom::FlushRx()
{
    port.FlushRx();
}

Serial* SerialCom::Port()
{
    return &port;
}

void SerialCom::Wake()
{
    // Writes to an eventfd add to one counter, so several wake-ups before the thread reads it come
    // out as a single Woken.
    const std::uint64_t one = 1;
    if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) != sizeof one)
        qCWarning(lcSerial) << "Could not wake the serial link thread";
}

void SerialCom::WriteQueued()
{
    while (std::unique_ptr<DataMessage> message = outgoing.Pop()) {
        const std::string text = message->Text();
        const int written = port.Write(text.c_str(), Serial::TermLf);
        // Write adds the LF, so a full write is one byte longer than the text.
        if (written != static_cast<int>(text.size()) + 1)
            qCWarning(lcSerial) << "Wrote" << written << "of" << text.size() + 1 << "bytes to COM" << comPort;
    }
}

void SerialCom::ReadWaiting()
{
    char buffer[Serial::QueueSize + 1];
    while (!StopRequested() && !stopAsked) {
        // RxCount includes bytes still in the driver; the cap keeps ReadLine inside buffer, whose
        // extra byte takes the closing NUL.
        const int waiting = std::min(port.RxCount(), Serial::QueueSize);
        if (waiting <= 0)
            return;
        const int count = port.ReadLine(buffer, static_cast<unsigned>(waiting), Serial::TermNone, 0);
        if (count <= 0)
            return;
        ReceiveChunk(buffer, static_cast<std::size_t>(count));
    }
}

void SerialCom::ReportSilence(bool received)
{
    const std::string text = received
        ? std::string("Lost communication with the instrument.")
        : "Can not connect to COM " + std::to_string(comPort) +
              ".  Check to make sure the instrument is on and the port is not in use.";
    const Reporter show = CurrentReporter();
    if (!show) {
        qCWarning(lcSerial) << text.c_str();
        return;
    }
    // Blocks this thread until the user closes the box or Stop or the destructor cancels the
    // ticket.
    show(text, "Error", box);
}

void SerialCom::CancelBox()
{
    box->Cancel();
}

void SerialCom::Execute()
{
    // Bytes can still arrive in the pause after the first purge, so the second purge clears those
    // too.
    port.FlushRx();
    port.FlushTx();
    std::this_thread::sleep_for(StartPurgePause);
    port.FlushRx();

    const Clock::time_point started = Clock::now();
    Clock::time_point silenceFrom = started;
    while (!StopRequested()) {
        if (stopAsked) {
            WriteQueued();
            RequestStop();
            break;
        }
        const auto limit = Timeout();
        int waitMs = -1;
        if (limit.count() > 0) {
            // The later of the last byte and silenceFrom plus the time-out: timeout 10 s, start at
            // 0 s, last byte at 3 s gives a deadline at 13 s.
            const Clock::time_point deadline = std::max(silenceFrom, port.LastReceived()) + limit;
            waitMs = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        }
        if (waitMs == 0) {
            if (KeepWaiting()) {
                // Keep-waiting restarts the silence window from now instead of ending the link.
                silenceFrom = Clock::now();
                continue;
            }
            // Any byte since the thread started means the link worked and then went quiet;
            // otherwise the instrument never answered.
            ReportSilence(port.LastReceived() > started);
            RequestStop();
            break;
        }
        switch (port.WaitEvent(wakeFd, waitMs)) {
        case Serial::Event::Woken: {
            std::uint64_t count = 0;
            // Reading resets the counter; EAGAIN only means it was already zero.
            if (::read(wakeFd, &count, sizeof count) < 0 && errno != EAGAIN)
                qCWarning(lcSerial) << "Could not read the wake-up of the serial link thread";
            WriteQueued();
            break;
        }
        case Serial::Event::Received:
            ReadWaiting();
            break;
        case Serial::Event::TimedOut:
            break;
        }
    }
    WaitUntilDrained();
}
