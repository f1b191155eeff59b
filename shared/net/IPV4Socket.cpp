/*
 * Fills the IPv4 fields of the stored address in place and connects through the base class.
 * SetHost and SetPort each rewrite their own fields, so they can be called in either order before
 * Connect.
 */
#include "IPV4Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

IPV4Socket::IPV4Socket() : WinSocket(AF_INET)
{
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    std::memcpy(&address, &v4, sizeof v4);
    addressLength = sizeof v4;
}

void IPV4Socket::SetHost(const std::string& dottedAddress)
{
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = inet_addr(dottedAddress.c_str());
    addressLength = sizeof(sockaddr_in);
}

void IPV4Socket::SetPort(int port)
{
    // Only the low 16 bits are kept, so 70000 becomes port 4464.
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(port & 0xffff));
}

int IPV4Socket::Connect(int nonBlockingConnect)
{
    nonBlocking = nonBlockingConnect ? 1 : 0;
    return ConnectTo(nonBlocking != 0);
}
