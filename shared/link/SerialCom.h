#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "DataExchange.h"
#include "Serial.h"
#include "WaitTicket.h"

// Instrument link over a serial port. The worker thread writes the queued
// lines, reads what arrives and splits it into lines. When nothing has been
// received for the time-out it tells the user (a box on the GUI thread) and
// ends. Before the thread runs, the handshake uses Port() directly.
class SerialCom : public DataExchange {
public:
    // Shows one box with an OK button on the GUI thread and waits until it is
    // closed or the ticket is cancelled; the program wires it to its
    // message-box service once at start-up.
    using Reporter = std::function<void(const std::string& text, const std::string& caption,
                                        const std::shared_ptr<WaitTicket>& ticket)>;
    static void SetReporter(Reporter reporter);

    // comPort is the COM number the user chose (for messages); devicePath is
    // the device behind it.
    SerialCom(int comPort, std::string devicePath, int rxHandshake, int txHandshake,
              QObject* notifyWindow, int baud, int timeoutSeconds);
    ~SerialCom() override;

    // Opens the port at the link's baud rate, watching for LF, and purges it.
    bool Open() override;
    // Writes every line still queued, then ends the thread.
    void Stop() override;
    // Queues the line for the thread, which writes it with LF.
    bool Send(const std::string& line) override;
    bool Resend() override;

    void FlushTx();
    void FlushRx();
    // The port itself, for the handshake before the thread runs.
    Serial* Port();

protected:
    void Execute() override;

private:
    void Wake();
    void WriteQueued();
    void ReadWaiting();
    // Shows the time-out box through the reporter and waits until it is
    // closed or the link is stopped or destroyed.
    void ReportSilence(bool received);
    void CancelBox();

    const int comPort;
    const std::string devicePath;
    const int baud;
    Serial port;
    int wakeFd = -1;
    std::atomic<bool> stopAsked{false};
    const std::shared_ptr<WaitTicket> box = std::make_shared<WaitTicket>();
};
