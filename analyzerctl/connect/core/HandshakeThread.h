#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// Runs a handshake's blocking exchange on a thread of its own, so the
// interface thread's event loop keeps turning while it waits. The exchange's
// progress texts and its end reach the interface thread from its event loop,
// in the order they were given. One exchange at a time.
class HandshakeThread {
public:
    // status shows a progress text on the interface thread.
    explicit HandshakeThread(std::function<void(const std::string&)> status);
    // Abandons an exchange under way.
    ~HandshakeThread();

    HandshakeThread(const HandshakeThread&) = delete;
    HandshakeThread& operator=(const HandshakeThread&) = delete;

    // Runs exchange on the thread, then finished on the interface thread.
    void Start(std::function<void()> exchange, std::function<void()> finished);
    // The exchange's waits end at their next slice; finished still follows.
    void Stop() { stopRequested = true; }
    // Stops the exchange and waits for its thread (at most one slice of its
    // waits); neither its progress nor its end is reported.
    void Abandon();
    bool IsRunning() const { return thread.joinable(); }
    bool StopRequested() const { return stopRequested; }

    // For the exchange, on its thread: false once stopped.
    bool GoOn() const { return !stopRequested; }
    // For the exchange, on its thread: shows text on the interface thread.
    void Status(const std::string& text);

private:
    QObject receiver;
    std::function<void(const std::string&)> status;
    std::function<void()> finished;
    std::atomic<bool> stopRequested{false};
    std::thread thread;
};
