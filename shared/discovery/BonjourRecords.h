#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "SocketAddress.h"

// The key=value entries of a DNS TXT record (length byte, then that many
// bytes, repeated). Entries without "=" and empty entries are skipped; a later
// entry replaces an earlier one with the same key. An entry whose length runs
// past the record ends the parse, so nothing past length is read.
std::map<std::string, std::string> ParseTxtRecord(const unsigned char* data, std::size_t length);

// The address of an A (type 1, at least 4 bytes) or AAAA (type 28, at least
// 16 bytes) record with the given port; none for any other record. An AAAA
// record needs the IPv6 index of the interface it came on (0: the interface
// has no IPv6, nothing is built); a link-local IPv6 address takes it as scope.
std::optional<SocketAddress> AddressFromRecord(int recordType, std::size_t length,
                                               const unsigned char* data, int port,
                                               unsigned ipv6InterfaceIndex);

// The IPv6 index of the interface a DNS-SD reply names: indexes from
// 10,000,000 up are IPv6 indexes offset by that much; otherwise the interface
// with that index gives its own index when it has an IPv6 address and 0 when
// it has none; an index no interface has is returned unchanged.
unsigned GetIPv6InterfaceIndex(unsigned index);
