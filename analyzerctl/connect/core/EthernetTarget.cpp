/*
 * Keeps one IPv4 and one IPv6 socket, each with its address text. Select fills them from a
 * discovered host and Prepare from the typed address. Socket then gives the IPv6 socket when it
 * has text, else the IPv4 one with its port set. Each filling call clears both texts first, so
 * nothing from an earlier choice survives.
 */
#include "EthernetTarget.h"

#include "ConnectionAttempt.h"
#include "SocketAddress.h"

namespace {

const char* const NoAddressText = "Select an instrument or enter an IP address.";

} // namespace

void EthernetTarget::Select(const BonjourResolver::HostInfo* host)
{
    Clear();
    if (!host)
        return;
    // When the host lists several addresses of one family, the last one wins, since each
    // overwrites the one before.
    for (const SocketAddress& address : host->Addresses()) {
        if (address.Family() == AF_INET) {
            ipv4Text = address.ToString();
            ipv4Socket.SetAddress(address.Address(), address.Length());
        } else if (address.Family() == AF_INET6) {
            ipv6Text = address.ToString();
            ipv6Socket.SetAddress(address.Address(), address.Length());
        }
    }
}

std::string EthernetTarget::Prepare(const std::string& address, const std::string& port,
                                    const std::string& ipv6Field)
{
    Clear();
    // The dot test alone decides the family: text with no dot goes to the IPv6 resolver, anything
    // else to the IPv4 or host name resolver.
    if (address.find('.') == std::string::npos) {
        ipv6Text = address;
        if (!ConnectionAttempt::ResolveIPv6Address(ipv6Text, port, ipv6Socket))
            return "Unable to reach this IP6 Address.";
    } else {
        ipv4Text = address;
        const std::optional<std::string> resolved = ConnectionAttempt::ResolveIPv4Host(ipv4Text, port);
        if (!resolved)
            return "Can not connect to hostname";
        ipv4Text = *resolved;
    }
    // After an IPv4 or host name entry the IPv6 text is empty, so a non-empty IPv6 field fills it
    // and marks it listed, which makes Socket prefer it and skip the port check.
    if (ipv6Text.empty()) {
        ipv6Text = ipv6Field;
        ipv6Listed = !ipv6Text.empty();
    }
    if (ipv4Text.empty() && ipv6Text.empty())
        return NoAddressText;
    return std::string();
}

WinSocket* EthernetTarget::Socket(std::optional<long long> port, std::string& error)
{
    WinSocket* socket = nullptr;
    if (!ipv6Text.empty()) {
        socket = &ipv6Socket;
    } else if (!ipv4Text.empty()) {
        socket = &ipv4Socket;
        ipv4Socket.SetHost(ipv4Text);
    } else {
        error = NoAddressText;
        return nullptr;
    }
    // A listed IPv6 address carries its own port; a typed one took the
    // port field's, which must not wrap past 65535.
    const bool portUsed = socket == &ipv4Socket || !ipv6Listed;
    if (portUsed && (!port || *port < 0 || *port > 65535)) {
        error = "The port number you entered is not valid.";
        return nullptr;
    }
    if (socket == &ipv4Socket)
        ipv4Socket.SetPort(static_cast<int>(*port));
    return socket;
}

void EthernetTarget::Clear()
{
    ipv4Text.clear();
    ipv6Text.clear();
    ipv6Listed = false;
}
