/*
 * Turns the pieces of DNS-SD replies into values: TXT record bytes into a key/value map, A and
 * AAAA record data into a SocketAddress carrying the port and, for link-local IPv6, a scope, and a
 * reply's interface index into the index used as that scope. The result of GetIPv6InterfaceIndex
 * is meant as the last argument of AddressFromRecord, where 0 stops an AAAA address from being
 * built.
 */
#include "BonjourRecords.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <cstring>

namespace {

constexpr int kRecordTypeA = 1;
constexpr int kRecordTypeAAAA = 28;
constexpr unsigned kIPv6IndexBase = 10000000;

template <std::size_t N>
std::array<unsigned char, N> Bytes(const unsigned char* data)
{
    std::array<unsigned char, N> bytes;
    std::memcpy(bytes.data(), data, N);
    return bytes;
}

} // namespace

std::map<std::string, std::string> ParseTxtRecord(const unsigned char* data, std::size_t length)
{
    std::map<std::string, std::string> txt;
    std::size_t at = 0;
    while (at < length) {
        // The length byte is consumed before the check, so at <= length holds and length - at
        // cannot wrap. Example: length 5, bytes {4,'a','=','1','x'} gives entryLength 4 with 4
        // bytes left, so the entry is "a=1x".
        const std::size_t entryLength = data[at++];
        if (entryLength > length - at)
            break;
        const std::string entry(reinterpret_cast<const char*>(data + at), entryLength);
        at += entryLength;
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos)
            txt[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return txt;
}

std::optional<SocketAddress> AddressFromRecord(int recordType, std::size_t length,
                                               const unsigned char* data, int port,
                                               unsigned ipv6InterfaceIndex)
{
    if (recordType == kRecordTypeA && length >= 4) {
        SocketAddress address(Bytes<4>(data));
        address.SetPort(port);
        return address;
    }
    // A zero interface index drops the AAAA record even when its data is complete.
    if (recordType == kRecordTypeAAAA && length >= 16 && ipv6InterfaceIndex != 0) {
        SocketAddress address(Bytes<16>(data));
        address.SetPort(port);
        if (address.IsLinkLocal())
            address.SetScopeId(static_cast<int>(ipv6InterfaceIndex));
        return address;
    }
    return std::nullopt;
}

unsigned GetIPv6InterfaceIndex(unsigned index)
{
    // Example: 10000003 gives IPv6 index 3 with no interface lookup.
    if (index >= kIPv6IndexBase)
        return index - kIPv6IndexBase;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return index;
    bool found = false;
    bool hasIPv6 = false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs lists an interface once per address, so several entries can match one index;
        // any one of them with an IPv6 address is enough.
        if (if_nametoindex(entry->ifa_name) != index)
            continue;
        found = true;
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET6)
            hasIPv6 = true;
    }
    freeifaddrs(list);
    if (!found)
        return index;
    // An interface found with only IPv4 addresses gives 0, so AAAA records reported on it are
    // ignored.
    return hasIPv6 ? index : 0;
}
