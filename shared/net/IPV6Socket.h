#pragma once

#include "WinSocket.h"

// TCP client socket for IPv6 (address set with SetAddress). Connect always
// blocks until connected or failed, whatever its argument.
class IPV6Socket : public WinSocket {
public:
    IPV6Socket();

    int Connect(int nonBlocking) override;
};
