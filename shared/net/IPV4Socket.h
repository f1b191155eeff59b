#pragma once

#include <string>

#include "WinSocket.h"

// TCP client socket for IPv4; Connect honours the non-blocking argument.
class IPV4Socket : public WinSocket {
public:
    IPV4Socket();

    // A text that is not a dotted address stores 255.255.255.255, to which
    // the connect then fails.
    void SetHost(const std::string& dottedAddress);
    void SetPort(int port);

    // Non-blocking: a connect in progress counts as success; wait until the
    // descriptor is writable, then read ConnectError().
    int Connect(int nonBlocking) override;
};
