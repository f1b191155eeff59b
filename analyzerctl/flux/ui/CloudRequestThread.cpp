/*
 * Runs one status-server request on a worker thread and hands its result to the window on the
 * user-interface thread. run calls the subclass's Execute, which uses Exchange to connect, send
 * and receive, then blocks until ShowResult has run on the thread this object belongs to. Stop and
 * Exchange share socketLock and the stopping flag, so a stop either comes before the connect and
 * skips it, or finds a socket that Shutdown can wake.
 */
#include "CloudRequestThread.h"

#include "StatusExchange.h"
#include "WinSocket.h"
#include "socketException.h"

#include <QCoreApplication>

CloudRequestThread::CloudRequestThread(TfrmGlendor* form, int port, std::string host, int receiveTimeoutMs,
                                       int connectTimeoutMs)
    : form(form), port(port), host(std::move(host)), receiveTimeoutMs(receiveTimeoutMs),
      connectTimeoutMs(connectTimeoutMs)
{
}

void CloudRequestThread::Stop()
{
    // Emptied first, so a report that is already queued finds no form and does nothing.
    form = nullptr;
    requestInterruption();
    std::lock_guard<std::mutex> hold(socketLock);
    stopping = true;
    socket.Shutdown();
}

void CloudRequestThread::StopAndWait()
{
    Stop();
    // The worker may be waiting for its report to run here: let it run (it
    // does nothing now) so that the worker can end.
    while (!wait(10))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CloudRequestThread::run()
{
    Execute();
    if (isInterruptionRequested())
        return;
    // A blocking queued call: the worker waits here until the lambda has run in this object's
    // thread, so ShowResult never runs beside the window's own code.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (form)
                ShowResult();
        },
        Qt::BlockingQueuedConnection);
}

std::string CloudRequestThread::Exchange(const std::string& request)
{
    try {
        std::lock_guard<std::mutex> hold(socketLock);
        if (stopping)
            return {};
        StatusExchange::StartConnect(socket, host, port);
    } catch (const socketException&) {
        return {};
    }
    std::string reply;
    // Outside the lock, so that Stop can shut the socket down while the connect or receive waits.
    connected = StatusExchange::FinishConnect(socket, connectTimeoutMs, receiveTimeoutMs);
    if (connected)
        reply = StatusExchange::SendAndReceive(socket, request);
    // Closing under the lock keeps Stop from shutting down a descriptor that has just been closed.
    std::lock_guard<std::mutex> hold(socketLock);
    socket.Close();
    return reply;
}
