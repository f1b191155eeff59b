#pragma once

#include <mutex>
#include <string>

#include "DataExchange.h"

class WinSocket;

// Instrument link over a TCP connection. The worker thread waits on the
// socket and splits what arrives into lines; Send writes on the calling
// thread. The socket belongs to the caller and is reused across reconnects;
// once the thread has run, only the thread closes its descriptor.
class SocketCom : public DataExchange {
public:
    SocketCom(WinSocket* socket, int timeoutSeconds, QObject* notifyWindow, int messageId = WM_LINE_RECEIVED);
    ~SocketCom() override;

    // A new blocking connection to the address the socket holds.
    bool Open() override;
    // Shuts the connection down, which wakes the thread; the thread then
    // waits until every posted line was taken, closes the socket and ends.
    void Stop() override;
    // Writes line + LF whole; false when the connection failed.
    bool Send(const std::string& line) override;
    bool Resend() override;
    // One receive on the calling thread (for the handshake before the thread
    // runs): the count, -1 when nothing arrived in time, 0 when the connection
    // was lost. Not split into lines.
    virtual int Receive(std::string& out);

protected:
    void Execute() override;

private:
    bool Write(const std::string& text);

    WinSocket* socket;
    // Serialises the GUI thread's sends and shutdown with the thread's close,
    // so no call reaches a descriptor number the system has handed out again.
    std::mutex socketLock;
};
