/*
 * Turns received byte chunks into text lines and queues them for a window, on its own thread.
 * ReceiveChunk splits on LF, carries a partial line in pending across calls, drops NUL bytes and
 * discards any line longer than MaxLineBytes; DeliverLine queues each complete line and posts an
 * event of type messageId to notifyWindow, and the receiver takes lines back with PopLine.
 * RequestStop and Abandon set flags and interrupt the queue so that waiting calls can return.
 */
#include "DataExchange.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>

#include <cstring>

namespace {
Q_LOGGING_CATEGORY(lcLink, "analyzerctl.link")
constexpr std::chrono::milliseconds DrainPollInterval{100};
}

DataExchange::DataExchange(QObject* notifyWindow, int timeoutSeconds, int messageId)
    : notifyWindow(notifyWindow), messageId(messageId), timeoutMs(timeoutSeconds * 1000LL)
{
}

DataExchange::~DataExchange() = default;

void DataExchange::run()
{
    Execute();
}

std::string DataExchange::PopLine()
{
    std::unique_ptr<DataMessage> message = incoming.Pop();
    // A null from Pop yields an empty string, which a caller cannot tell apart from an empty
    // received line.
    return message ? message->TakeText() : std::string();
}

void DataExchange::SetKeepWaiting()
{
    keepWaiting = true;
}

void DataExchange::ClearKeepWaiting()
{
    keepWaiting = false;
}

void DataExchange::RequestStop()
{
    stopRequested = true;
    incoming.Interrupt();
}

bool DataExchange::StopRequested() const
{
    return stopRequested;
}

bool DataExchange::KeepWaiting() const
{
    return keepWaiting;
}

bool DataExchange::TimedOut() const
{
    return timedOut;
}

void DataExchange::SetTimedOut()
{
    timedOut = true;
}

std::chrono::milliseconds DataExchange::Timeout() const
{
    return std::chrono::milliseconds(timeoutMs.load());
}

void DataExchange::SetTimeout(std::chrono::milliseconds timeout)
{
    timeoutMs = timeout.count();
}

void DataExchange::ReceiveChunk(const char* data, std::size_t count)
{
    const char* end = data + count;
    while (data != end) {
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', end - data));
        // Example: chunk "ab\ncd" delivers "ab" and keeps "cd"; a next chunk "e\n" then delivers
        // "cde".
        AppendPending(data, lf ? lf : end);
        if (!lf)
            return;
        // An oversized line is dropped whole at its LF, and discarding ends there so the following
        // line is read normally.
        if (!discardingLine)
            DeliverLine(std::move(pending));
        // pending was moved from, so clearing it restores a known empty state.
        pending.clear();
        discardingLine = false;
        data = lf + 1;
    }
}

void DataExchange::AppendReceived(std::string& text, const char* first, const char* last)
{
    while (first != last) {
        const char* zero = static_cast<const char*>(std::memchr(first, '\0', last - first));
        // NUL bytes are skipped, so "a\0b" is appended as "ab".
        text.append(first, zero ? zero : last);
        first = zero ? zero + 1 : last;
    }
}

void DataExchange::AppendPending(const char* first, const char* last)
{
    if (discardingLine)
        return;
    AppendReceived(pending, first, last);
    // The size is checked after appending, so pending can briefly hold MaxLineBytes plus one
    // chunk.
    if (pending.size() > MaxLineBytes) {
        qCWarning(lcLink) << "Dropped a received line longer than" << MaxLineBytes << "bytes";
        pending.clear();
        // Shrinking frees the large buffer at once instead of keeping its capacity for the
        // discarded line's remainder.
        pending.shrink_to_fit();
        discardingLine = true;
    }
}

void DataExchange::DeliverLine(std::string line)
{
    // Once a stop is requested, complete lines are discarded instead of queued.
    if (stopRequested)
        return;
    // No event is posted when the push fails, so the window is notified only for lines actually
    // queued.
    if (!incoming.PushWhenRoom(std::make_unique<DataMessage>(std::move(line))))
        return;
    if (notifyWindow)
        QCoreApplication::postEvent(notifyWindow, new QEvent(static_cast<QEvent::Type>(messageId)));
}

void DataExchange::WaitUntilDrained()
{
    // Polls every 100 ms until the queue is empty or Abandon is called from another thread.
    while (incoming.Size() > 0 && !abandoned)
        QThread::msleep(DrainPollInterval.count());
}

void DataExchange::Abandon()
{
    abandoned = true;
    incoming.Interrupt();
    // wait blocks until run returns, so Abandon must be called from a thread other than this one.
    wait();
}
