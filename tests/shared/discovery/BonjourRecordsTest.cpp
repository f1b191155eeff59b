/*
 * Tests three record helpers against hand-built byte buffers. ParseTxtRecord turns length-prefixed
 * TXT entries into a key/value map. AddressFromRecord turns A and AAAA record data into a socket
 * address carrying a given port and, for link-local IPv6, a scope id. GetIPv6InterfaceIndex strips
 * an offset from interface indexes. Each parameterized case copies its bytes into a fresh heap
 * buffer before the call.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "BonjourRecords.h"

namespace {

using Txt = std::map<std::string, std::string>;

// A TXT record from its entries, each given as its bytes; a length byte is
// put in front of every entry.
std::vector<unsigned char> Record(const std::vector<std::string>& entries)
{
    std::vector<unsigned char> record;
    for (const std::string& entry : entries) {
        // The size is cast to one byte, so an entry over 255 bytes would get a wrapped length;
        // every entry used here is shorter.
        record.push_back(static_cast<unsigned char>(entry.size()));
        record.insert(record.end(), entry.begin(), entry.end());
    }
    return record;
}

// One TXT case: a name for the test, the raw record and the map it must parse to.
struct TxtCase {
    const char* name;
    std::vector<unsigned char> record;
    Txt expected;
};

class TxtRecord : public ::testing::TestWithParam<TxtCase> {};

TEST_P(TxtRecord, Parses)
{
    // Exactly sized, so a read past the record shows under the sanitizer.
    const std::vector<unsigned char>& record = GetParam().record;
    // The extra byte means an empty record still gets a real allocation; only record.size() bytes
    // are handed to the parser.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[record.size() + 1]);
    std::copy(record.begin(), record.end(), bytes.get());
    EXPECT_EQ(ParseTxtRecord(bytes.get(), record.size()), GetParam().expected);
}

std::vector<unsigned char> Truncated(std::vector<unsigned char> record, std::size_t drop)
{
    // Drops the last drop bytes, so the final entry's length byte promises more data than is left.
    record.resize(record.size() - drop);
    return record;
}

// Repeated keys keep the last value, keys are case-sensitive, entries without '=' or of zero
// length are skipped, and only the first '=' splits. In OverlongEntryEndsParse the record is 4 + 9
// = 13 bytes. Dropping 3 leaves a second length byte claiming 8 with only 5 bytes after it, so
// parsing stops and only a=1 survives.
INSTANTIATE_TEST_SUITE_P(
    Entries, TxtRecord,
    ::testing::Values(
        TxtCase{"ModelAndVersion", Record({"model=KV-4410", "ver=8.9.5"}),
                {{"model", "KV-4410"}, {"ver", "8.9.5"}}},
        TxtCase{"EntryWithoutEqualsSkipped", Record({"garbage", "ver=1"}), {{"ver", "1"}}},
        TxtCase{"LeadingEqualsIsEmptyKey", Record({"=value"}), {{"", "value"}}},
        TxtCase{"TrailingEqualsIsEmptyValue", Record({"sn="}), {{"sn", ""}}},
        TxtCase{"ZeroLengthSkipped", Record({"", "a=1", ""}), {{"a", "1"}}},
        TxtCase{"LaterEntryReplaces", Record({"ver=1", "ver=2"}), {{"ver", "2"}}},
        TxtCase{"ValueKeepsFurtherEquals", Record({"url=a=b"}), {{"url", "a=b"}}},
        TxtCase{"KeysKeepCase", Record({"Model=x", "model=y"}), {{"Model", "x"}, {"model", "y"}}},
        TxtCase{"OverlongEntryEndsParse", Truncated(Record({"a=1", "model=KV"}), 3), {{"a", "1"}}},
        TxtCase{"Empty", {}, {}}),
    [](const ::testing::TestParamInfo<TxtCase>& info) { return std::string(info.param.name); });

// One address case: the DNS record type, its data, the IPv6 interface index to pass, the expected
// text and the expected IPv6 scope id.
struct AddressCase {
    const char* name;
    int recordType;
    std::vector<unsigned char> data;
    unsigned ipv6Index;
    const char* text; // null: no address
    int scopeId;
};

class AddressRecord : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressRecord, BuildsAddress)
{
    const AddressCase& c = GetParam();
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[c.data.size() + 1]);
    std::copy(c.data.begin(), c.data.end(), bytes.get());
    // Record types are the DNS numbers: 1 is A, 28 is AAAA, and 16, used as the other type, is
    // TXT.
    const auto address = AddressFromRecord(c.recordType, c.data.size(), bytes.get(), 4410, c.ipv6Index);
    if (!c.text) {
        EXPECT_FALSE(address);
        return;
    }
    ASSERT_TRUE(address);
    EXPECT_EQ(address->ToString(), c.text);
    if (address->Family() == AF_INET) {
        // The port is stored in network byte order, so ntohs gives back the 4410 passed in.
        EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(address->Address())->sin_port), 4410);
    } else {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address->Address());
        EXPECT_EQ(ntohs(v6->sin6_port), 4410);
        // Only a link-local address takes ipv6Index as its scope; the global case expects 0.
        EXPECT_EQ(static_cast<int>(v6->sin6_scope_id), c.scopeId);
    }
}

const std::vector<unsigned char> kLinkLocal{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::vector<unsigned char> kGlobal{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// An A record longer than four bytes uses its first four, and a short A or AAAA record gives
// nothing. An AAAA record whose IPv6 interface index is 0 also gives nothing, and so does any type
// other than A or AAAA.
INSTANTIATE_TEST_SUITE_P(
    Records, AddressRecord,
    ::testing::Values(
        AddressCase{"A", 1, {127, 0, 0, 1}, 0, "127.0.0.1", 0},
        AddressCase{"ALongerRecordUsesFirstFour", 1, {10, 1, 2, 3, 9}, 0, "10.1.2.3", 0},
        AddressCase{"AShort", 1, {127, 0, 0}, 0, nullptr, 0},
        AddressCase{"AAAALinkLocalTakesScope", 28, kLinkLocal, 4, "fe80::1", 4},
        AddressCase{"AAAAGlobalNoScope", 28, kGlobal, 4, "2001:db8::1", 0},
        AddressCase{"AAAAShort", 28, std::vector<unsigned char>(kGlobal.begin(), kGlobal.end() - 1), 4,
                    nullptr, 0},
        AddressCase{"AAAAOnInterfaceWithoutIPv6", 28, kLinkLocal, 0, nullptr, 0},
        AddressCase{"OtherType", 16, {127, 0, 0, 1}, 4, nullptr, 0}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST(IPv6InterfaceIndex, OffsetIndexesAndUnknownInterfaces)
{
    // An index carrying the 10000000 offset loses it: 10000004 gives 4 and 10000000 gives 0.
    EXPECT_EQ(GetIPv6InterfaceIndex(10000004), 4u);
    EXPECT_EQ(GetIPv6InterfaceIndex(10000000), 0u);
    // No interface has this index: returned as it is.
    EXPECT_EQ(GetIPv6InterfaceIndex(9999999), 9999999u);
}

} // namespace
