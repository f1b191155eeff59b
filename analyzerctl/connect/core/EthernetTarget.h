#pragma once

#include <optional>
#include <string>

#include "BonjourResolver.h"
#include "IPV4Socket.h"
#include "IPV6Socket.h"

class WinSocket;

// Where the Connect window's Ethernet connection goes: the listed
// instrument's addresses or a typed address, and the socket for it.
class EthernetTarget {
public:
    // The listed instrument's addresses (none when host is null).
    void Select(const BonjourResolver::HostInfo* host);
    // Takes the typed address: one without "." is a numeric IPv6 address,
    // else an IPv4 address or a host name, resolved; the IPv6 field serves
    // when no IPv6 address was typed. The error box's text, "" when ready.
    std::string Prepare(const std::string& address, const std::string& port, const std::string& ipv6Field);
    // The socket for the prepared address, its port set (a listed IPv6
    // address keeps its own); null with the error box's text.
    WinSocket* Socket(std::optional<long long> port, std::string& error);
    void Clear();

    // The IPv6 address when there is one, else the IPv4 address.
    const std::string& AddressText() const { return ipv6Text.empty() ? ipv4Text : ipv6Text; }
    const std::string& Ipv4Text() const { return ipv4Text; }
    const std::string& Ipv6Text() const { return ipv6Text; }

private:
    IPV4Socket ipv4Socket;
    IPV6Socket ipv6Socket;
    std::string ipv4Text;
    std::string ipv6Text;
    // The IPv6 address came from the instrument list, with its port.
    bool ipv6Listed = false;
};
