#pragma once

#include <array>
#include <memory>

#include "IPV4Socket.h"
#include "IPV6Socket.h"
#include "SocketAddress.h"

// A client socket addressed to 127.0.0.1 or ::1 at port; the address it was
// given is gone by the time the caller connects.
inline std::unique_ptr<WinSocket> LoopbackSocket(int family, int port)
{
    if (family == AF_INET) {
        auto socket = std::make_unique<IPV4Socket>();
        socket->SetHost("127.0.0.1");
        socket->SetPort(port);
        return socket;
    }
    std::array<unsigned char, 16> loopback{};
    loopback[15] = 1;
    SocketAddress address(loopback);
    address.SetPort(port);
    auto socket = std::make_unique<IPV6Socket>();
    socket->SetAddress(address.Address(), address.Length());
    return socket;
}

inline const char* FamilyName(int family)
{
    return family == AF_INET ? "IPv4" : "IPv6";
}
