/*
 * Runs the exchange on a std::thread and posts its end to receiver as a queued call, so finished
 * runs on the thread that owns receiver; Abandon joins the thread and removes those posted calls
 * instead.
 */
#include "HandshakeThread.h"

#include <QCoreApplication>
#include <QEvent>

HandshakeThread::HandshakeThread(std::function<void(const std::string&)> status) : status(std::move(status)) {}

HandshakeThread::~HandshakeThread()
{
    Abandon();
}

void HandshakeThread::Start(std::function<void()> exchange, std::function<void()> whenDone)
{
    stopRequested = false;
    finished = std::move(whenDone);
    thread = std::thread([this, exchange = std::move(exchange)] {
        exchange();
        QMetaObject::invokeMethod(
            &receiver,
            [this] {
                thread.join();
                // finished is moved out and cleared before it runs, so report may call Start again
                // without overwriting the callable that is running.
                const std::function<void()> report = std::move(finished);
                finished = nullptr;
                report();
            },
            Qt::QueuedConnection);
    });
}

void HandshakeThread::Abandon()
{
    if (!thread.joinable())
        return;
    Stop();
    thread.join();
    QCoreApplication::removePostedEvents(&receiver, QEvent::MetaCall);
    finished = nullptr;
}

void HandshakeThread::Status(const std::string& text)
{
    QMetaObject::invokeMethod(&receiver, [this, text] { status(text); }, Qt::QueuedConnection);
}
