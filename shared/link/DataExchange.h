#pragma once

#include <QThread>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "MessageQueue.h"

class QObject;

// Event type (in Qt's user range) posted to the notify object once per received line.
constexpr int WM_LINE_RECEIVED = 33178;

// Base of the instrument link: one worker thread per connection that cuts the
// received byte stream into lines at LF and hands each line to the notify
// object: the line goes on the incoming queue, then one event is posted.
// While the incoming queue is full the thread reads nothing more, so a peer
// that sends faster than the notify object takes lines is held back by the
// transport instead of filling memory.
// The thread is created idle; start() runs Execute().
class DataExchange : public QThread {
public:
    // Longest line kept while its LF has not arrived; a longer one is dropped.
    static constexpr std::size_t MaxLineBytes = 4 * 1024 * 1024;
    // Received lines the notify object may fall behind by.
    static constexpr int IncomingLimit = 4096;

    // notifyWindow receives one event of type messageId per line; it is not
    // owned and may be null. A timeoutSeconds of 0 waits without limit.
    DataExchange(QObject* notifyWindow, int timeoutSeconds, int messageId = WM_LINE_RECEIVED);
    ~DataExchange() override;

    DataExchange(const DataExchange&) = delete;
    DataExchange& operator=(const DataExchange&) = delete;

    // Makes the transport ready; false when it cannot.
    virtual bool Open() = 0;
    // Asks the link to end; the thread then ends on its own.
    virtual void Stop() = 0;
    // Sends one line given without LF (the link adds it); the line becomes the
    // last command. False when the line could not be sent or queued.
    virtual bool Send(const std::string& line) = 0;
    // Sends the last command again.
    virtual bool Resend() = 0;

    // Appends received bytes as the link keeps them: NUL bytes dropped.
    static void AppendReceived(std::string& text, const char* first, const char* last);

    // Takes one received line off the incoming queue; empty when there is none.
    std::string PopLine();

    // While set, a receive time-out does not end the link.
    void SetKeepWaiting();
    void ClearKeepWaiting();
    // True when the thread ended because nothing arrived within the time-out.
    bool TimedOut() const;

    std::chrono::milliseconds Timeout() const;
    void SetTimeout(std::chrono::milliseconds timeout);

protected:
    // Thread body; empty here.
    virtual void Execute() {}

    // Worker thread: splits a received chunk into lines, with whatever was
    // pending in front of it. NUL bytes are dropped; a CR before LF stays.
    void ReceiveChunk(const char* data, std::size_t count);
    // Worker thread: queues the line and posts the event, unless the thread
    // was asked to end. Waits while the incoming queue is full.
    void DeliverLine(std::string line);

    // Asks the thread to end; the thread body checks StopRequested().
    void RequestStop();
    bool StopRequested() const;

    bool KeepWaiting() const;
    void SetTimedOut();

    // Worker thread: waits until the notify object has taken every posted line,
    // or the link is abandoned.
    void WaitUntilDrained();
    // For destructors of derived links: stops waiting for the notify object and
    // waits for the thread to end. Stop() must have been called first.
    void Abandon();

    MessageQueue outgoing;
    MessageQueue incoming{IncomingLimit};
    std::string lastCommand;

private:
    void run() override;
    void AppendPending(const char* first, const char* last);

    QObject* notifyWindow;
    int messageId;
    std::atomic<long long> timeoutMs;
    std::atomic<bool> keepWaiting{false};
    std::atomic<bool> timedOut{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> abandoned{false};
    std::string pending;
    bool discardingLine = false;
};
