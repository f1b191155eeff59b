#pragma once

#include "IPV4Socket.h"
#include "WinSocket.h"

#include <QThread>

#include <mutex>
#include <string>

class TfrmGlendor;

// A worker that asks the flux computer's status server one cloud request,
// which may take minutes, over a connection of its own and reports
// to its window on the user-interface thread, which waits for nothing
// meanwhile. The window owns its workers: at
// its end it empties form and calls Stop, which wakes a blocked connect or
// receive, and waits for them.
class CloudRequestThread : public QThread {
    Q_OBJECT
public:
    static constexpr int ReceiveTimeoutMs = 120000;

    CloudRequestThread(TfrmGlendor* form, int port, std::string host, int receiveTimeoutMs,
                       int connectTimeoutMs = WinSocket::ConnectTimeoutMs);

    // User-interface thread: stop, then wait for the worker to end.
    void StopAndWait();

protected:
    void run() override;
    // Worker thread: the request's exchange.
    virtual void Execute() = 0;
    // User-interface thread, with form set.
    virtual void ShowResult() = 0;
    // The reply to request; empty after any failure.
    std::string Exchange(const std::string& request);
    // Whether the last Exchange connected.
    bool Connected() const { return connected; }

    TfrmGlendor* form;
    const int port;
    const std::string host;

private:
    // User-interface thread: the window is going; nothing is reported.
    void Stop();

    const int receiveTimeoutMs;
    const int connectTimeoutMs;
    bool connected = false;
    std::mutex socketLock; // the descriptor changes only under it
    bool stopping = false;
    IPV4Socket socket;
};
