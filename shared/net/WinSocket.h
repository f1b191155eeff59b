#pragma once

#include <sys/socket.h>

#include <string>

// TCP client socket over one descriptor. Connect failures and lost
// connections throw socketException; Send and Close report by their result.
// The object owns its descriptor and closes it when it connects again or is
// destroyed.
class WinSocket {
public:
    // Bytes a Receive reads at most.
    static constexpr int ReceiveSize = 8096;
    // Bound of a blocking connect and of a Send waiting for buffer space.
    static constexpr int ConnectTimeoutMs = 20000;
    static constexpr int SendTimeoutMs = 10000;

    explicit WinSocket(int family);
    virtual ~WinSocket();

    WinSocket(const WinSocket&) = delete;
    WinSocket& operator=(const WinSocket&) = delete;

    // Makes a new descriptor and connects it to the stored address; returns it.
    virtual int Connect(int nonBlocking) = 0;
    // Copies the address.
    virtual void SetAddress(const sockaddr* address, int length);
    virtual std::string AddressText();

    // Stores the mode and applies it to the current descriptor.
    int SetNonBlocking(int on);
    int GetHandle() const;
    // After a non-blocking connect has become writable: 0 when connected,
    // else the error of the connect.
    int ConnectError() const;
    int SetReceiveTimeout(int milliseconds);

    // Shuts the sending side down and closes the descriptor; a second call
    // does nothing and returns -1.
    int Close();
    // Shuts both directions down without closing, which wakes a thread
    // blocked on the descriptor.
    int Shutdown();

    // Writes all of data; returns its size, or -1 when the connection failed
    // or no buffer space came free within SendTimeoutMs.
    int Send(const std::string& data);
    // One receive of at most size bytes; the buffer holds size + 1 bytes and
    // a NUL is stored after the received ones. Returns the count, or -1 when
    // nothing has arrived on a non-blocking socket or within the receive
    // time-out. Throws "Connection lost" when the peer closed or the
    // connection failed.
    int ReceiveBuffer(char* buffer, int size);
    // ReceiveBuffer of up to ReceiveSize bytes; out holds the received bytes.
    int Receive(std::string& out);

protected:
    // Makes a new stream descriptor (closing any earlier one) and connects it
    // to the stored address; a blocking connect waits ConnectTimeoutMs at most.
    int ConnectTo(bool nonBlocking);

    int family;
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    int handle = -1;
    int nonBlocking = 0;

private:
    bool WaitWritable(int timeoutMs) const;
};
