#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <string>

// One IPv4 or IPv6 socket address (address, port and IPv6 scope id) in the
// form the socket calls take. Ordered for std::set: family first, then the
// stored bytes (port before address). Operations that depend on the family
// throw SocketError when it is neither AF_INET nor AF_INET6.
class SocketAddress {
public:
    explicit SocketAddress(const std::array<unsigned char, 4>& ipv4);
    explicit SocketAddress(const std::array<unsigned char, 16>& ipv6);

    int Family() const;
    const sockaddr* Address() const;
    sockaddr* Address();
    int Length() const;

    bool operator<(const SocketAddress& other) const;

    // 169.254.0.0/16 or fe80::/64.
    bool IsLinkLocal() const;
    void SetPort(int port);
    // Stored for IPv6 only; ignored for IPv4.
    void SetScopeId(int id);
    // The address alone, without port or scope id.
    std::string ToString() const;

private:
    sockaddr_in AsIPv4() const;
    [[noreturn]] static void UnknownFamily();

    sockaddr_in6 storage{};
};

// Four bytes as dotted decimal.
std::string IPv4ToString(const unsigned char* bytes);
// Sixteen bytes in the compressed text form (longest zero run as "::",
// dotted tail for IPv4-compatible and IPv4-mapped addresses).
std::string IPv6ToString(const unsigned char* bytes);
