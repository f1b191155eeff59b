/*
 * Keeps either address family inside one sockaddr_in6, whose size also covers a sockaddr_in. IPv4
 * fields are read and written through a copied sockaddr_in, so the shared bytes stay where a cast
 * expects them. Family() reads the family field, and each family-dependent method switches on it,
 * throwing SocketError for any other value. The two free functions produce the text forms that
 * ToString returns.
 */
#include "SocketAddress.h"

#include <cstdio>
#include <cstring>

#include "SocketError.h"

SocketAddress::SocketAddress(const std::array<unsigned char, 4>& ipv4)
{
    // Built in a separate zeroed sockaddr_in and copied over the start of storage, so the IPv4
    // layout sits where a sockaddr_in cast reads it; the port stays 0 until SetPort.
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    std::memcpy(&v4.sin_addr, ipv4.data(), ipv4.size());
    std::memcpy(&storage, &v4, sizeof v4);
}

SocketAddress::SocketAddress(const std::array<unsigned char, 16>& ipv6)
{
    storage.sin6_family = AF_INET6;
    std::memcpy(&storage.sin6_addr, ipv6.data(), ipv6.size());
}

void SocketAddress::UnknownFamily()
{
    throw SocketError("SocketAddress: unknown socket family");
}

sockaddr_in SocketAddress::AsIPv4() const
{
    sockaddr_in v4;
    std::memcpy(&v4, &storage, sizeof v4);
    return v4;
}

int SocketAddress::Family() const
{
    // The family field sits at the same offset in sockaddr_in and sockaddr_in6, so one read serves
    // both families.
    return static_cast<unsigned short>(storage.sin6_family);
}

const sockaddr* SocketAddress::Address() const
{
    return reinterpret_cast<const sockaddr*>(&storage);
}

sockaddr* SocketAddress::Address()
{
    return reinterpret_cast<sockaddr*>(&storage);
}

int SocketAddress::Length() const
{
    switch (Family()) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    default:
        UnknownFamily();
    }
}

bool SocketAddress::operator<(const SocketAddress& other) const
{
    if (Family() != other.Family())
        return Family() < other.Family();
    // Only the bytes of the family's own structure are compared, so for IPv4 the trailing bytes of
    // storage take no part in the ordering.
    const std::size_t length = Family() == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    return std::memcmp(&storage, &other.storage, length) < 0;
}

bool SocketAddress::IsLinkLocal() const
{
    switch (Family()) {
    case AF_INET: {
        const sockaddr_in v4 = AsIPv4();
        const auto* bytes = reinterpret_cast<const unsigned char*>(&v4.sin_addr);
        return bytes[0] == 169 && bytes[1] == 254;
    }
    case AF_INET6:
        return storage.sin6_addr.s6_addr[0] == 0xfe && storage.sin6_addr.s6_addr[1] == 0x80;
    default:
        UnknownFamily();
    }
}

void SocketAddress::SetPort(int port)
{
    // Masked to 16 bits, so 65536 stores port 0.
    const in_port_t networkPort = htons(static_cast<uint16_t>(port & 0xffff));
    switch (Family()) {
    case AF_INET: {
        sockaddr_in v4 = AsIPv4();
        v4.sin_port = networkPort;
        std::memcpy(&storage, &v4, sizeof v4);
        return;
    }
    case AF_INET6:
        storage.sin6_port = networkPort;
        return;
    default:
        UnknownFamily();
    }
}

void SocketAddress::SetScopeId(int id)
{
    switch (Family()) {
    case AF_INET:
        return;
    case AF_INET6:
        storage.sin6_scope_id = static_cast<uint32_t>(id);
        return;
    default:
        UnknownFamily();
    }
}

std::string SocketAddress::ToString() const
{
    switch (Family()) {
    case AF_INET: {
        const sockaddr_in v4 = AsIPv4();
        return IPv4ToString(reinterpret_cast<const unsigned char*>(&v4.sin_addr));
    }
    case AF_INET6:
        return IPv6ToString(storage.sin6_addr.s6_addr);
    default:
        UnknownFamily();
    }
}

std::string IPv4ToString(const unsigned char* bytes)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::string IPv6ToString(const unsigned char* bytes)
{
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];

    // Finds the longest run of zero groups; on a tie the first run wins, because only a strictly
    // longer run replaces it.
    int runStart = -1;
    int runLength = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > runLength) {
            runStart = i;
            runLength = j - i;
        }
        i = j;
    }
    // A single zero group is written as 0, not compressed to "::".
    if (runLength < 2) {
        runStart = -1;
        runLength = 0;
    }

    std::string text;
    for (int i = 0; i < 8; ++i) {
        const bool inRun = runStart >= 0 && i >= runStart && i < runStart + runLength;
        if (!inRun) {
            if (i > 0)
                text += ':';
            // Dotted tail when the first six groups are zero, or five zero groups are followed by
            // ffff. For example, bytes ending c0 00 02 01 with ffff before them give
            // ::ffff:192.0.2.1.
            if (i == 6 && runStart == 0 && (runLength == 6 || (runLength == 5 && groups[5] == 0xffff))) {
                text += IPv4ToString(bytes + 12);
                break;
            }
            char group[5];
            std::snprintf(group, sizeof group, "%x", groups[i]);
            text += group;
        } else if (i == runStart) {
            // A run writes one colon of its own; the colon before the next group supplies the
            // second.
            text += ':';
        }
    }
    // A run that reaches the end still needs its second colon: all zeros gives "::" and fe80
    // followed by zeros gives "fe80::".
    if (runStart >= 0 && runStart + runLength == 8)
        text += ':';
    return text;
}
