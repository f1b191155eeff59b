#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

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

// Whether this machine can listen on ::1.
inline bool HasIPv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A test run once over IPv4 and once over IPv6 (the family is the parameter);
// the IPv6 run is skipped where ::1 is missing. Instantiate with
// INSTANTIATE_TEST_SUITE_P(Loopback, <suite>, LoopbackFamilies(), FamilyName).
class LoopbackFamilyTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (GetParam() == AF_INET6 && !HasIPv6Loopback())
            GTEST_SKIP() << "::1 is not available on this machine; IPv6 case skipped";
    }
};

inline auto LoopbackFamilies()
{
    return ::testing::Values(AF_INET, AF_INET6);
}

inline std::string FamilyName(const ::testing::TestParamInfo<int>& info)
{
    return info.param == AF_INET ? "IPv4" : "IPv6";
}
