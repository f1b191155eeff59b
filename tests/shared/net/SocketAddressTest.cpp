/*
 * Checks SocketAddress built from 4 or 16 address bytes: its text form under the compressed IPv6
 * rules, the sockaddr layout it hands to socket calls, link-local detection, the ordering std::set
 * uses, and the SocketError raised for a family other than IPv4 or IPv6. Groups turns up to eight
 * 16-bit groups into the 16 network-order bytes that the IPv6 constructor takes. The IPv6Text
 * cases run both IPv6ToString and SocketAddress::ToString over the same table.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <set>

#include "SocketAddress.h"
#include "SocketError.h"

namespace {

// Writes each group high byte first, so 0xfe80 becomes bytes 0xfe, 0x80. Callers pass at most
// eight groups, and any groups not given stay zero.
std::array<unsigned char, 16> Groups(std::initializer_list<unsigned> groups)
{
    std::array<unsigned char, 16> bytes{};
    int i = 0;
    for (unsigned g : groups) {
        bytes[i++] = static_cast<unsigned char>(g >> 8);
        bytes[i++] = static_cast<unsigned char>(g & 0xff);
    }
    return bytes;
}

struct TextCase {
    const char* name;
    std::array<unsigned char, 16> bytes;
    const char* text;
};

class IPv6Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(IPv6Text, MatchesCompressedForm)
{
    // The free function and the member must give the same text for every case.
    EXPECT_EQ(IPv6ToString(GetParam().bytes.data()), GetParam().text);
    EXPECT_EQ(SocketAddress(GetParam().bytes).ToString(), GetParam().text);
}

// The longest run of zero groups becomes ::, and the first run wins a tie. A lone zero group is
// written as 0, hex is lower case with no leading zeros, and the mapped and compatible forms print
// their last four bytes as dotted IPv4.
INSTANTIATE_TEST_SUITE_P(
    Groups, IPv6Text,
    ::testing::Values(TextCase{"AllZero", Groups({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
                      TextCase{"Loopback", Groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
                      TextCase{"RunAtEnd", Groups({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
                      TextCase{"LinkLocal", Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1"},
                      TextCase{"FirstOfEqualRuns", Groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
                      TextCase{"LongerRunWins", Groups({0, 0, 1, 0, 0, 0, 0, 0}), "0:0:1::"},
                      TextCase{"SingleZeroKept", Groups({1, 0, 2, 3, 4, 5, 6, 7}), "1:0:2:3:4:5:6:7"},
                      TextCase{"Mapped", Groups({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x201}), "::ffff:192.0.2.1"},
                      TextCase{"Compatible", Groups({0, 0, 0, 0, 0, 0, 0xc000, 0x201}), "::192.0.2.1"},
                      TextCase{"MappedZero", Groups({0, 0, 0, 0, 0, 0xffff, 0, 0}), "::ffff:0.0.0.0"},
                      TextCase{"LowerCaseNoLeadingZeros", Groups({0xabcd, 0xa0, 0, 0, 0, 0, 0, 0}), "abcd:a0::"},
                      TextCase{"NoRun", Groups({0x2001, 0xdb8, 1, 2, 3, 4, 5, 0xffff}), "2001:db8:1:2:3:4:5:ffff"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(SocketAddress, IPv4FormMatchesSocketCalls)
{
    SocketAddress address(std::array<unsigned char, 4>{192, 168, 1, 20});
    address.SetPort(4410);
    address.SetScopeId(7);
    EXPECT_EQ(address.Family(), AF_INET);
    // An IPv4 address reports the 16-byte sockaddr_in length, and the scope id set above does not
    // change its text.
    EXPECT_EQ(address.Length(), 16);
    EXPECT_EQ(address.ToString(), "192.168.1.20");
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address.Address());
    // The port is stored in network byte order, as ntohs confirms.
    EXPECT_EQ(ntohs(v4->sin_port), 4410);
    EXPECT_EQ(v4->sin_addr.s_addr, inet_addr("192.168.1.20"));
}

TEST(SocketAddress, IPv6FormMatchesSocketCalls)
{
    SocketAddress address(Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}));
    // Only the low 16 bits of the port are kept, so 0x14410 becomes 0x4410.
    address.SetPort(0x14410);
    address.SetScopeId(3);
    EXPECT_EQ(address.Family(), AF_INET6);
    // 28 bytes is the sockaddr_in6 size; the scope id is stored and the flow label stays zero.
    EXPECT_EQ(address.Length(), 28);
    EXPECT_EQ(address.ToString(), "fe80::1");
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address.Address());
    EXPECT_EQ(ntohs(v6->sin6_port), 0x4410);
    EXPECT_EQ(v6->sin6_scope_id, 3u);
    EXPECT_EQ(v6->sin6_flowinfo, 0u);
}

TEST(SocketAddress, LinkLocal)
{
    // For IPv4 the first two bytes decide: 169.254 counts as link-local and 169.253 does not.
    EXPECT_TRUE(SocketAddress(std::array<unsigned char, 4>{169, 254, 3, 4}).IsLinkLocal());
    EXPECT_FALSE(SocketAddress(std::array<unsigned char, 4>{169, 253, 0, 1}).IsLinkLocal());
    EXPECT_TRUE(SocketAddress(Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1})).IsLinkLocal());
    // Only a first group of exactly fe80 counts; fe81 and febf do not.
    EXPECT_FALSE(SocketAddress(Groups({0xfe81, 0, 0, 0, 0, 0, 0, 1})).IsLinkLocal());
    EXPECT_FALSE(SocketAddress(Groups({0xfebf, 0, 0, 0, 0, 0, 0, 1})).IsLinkLocal());
}

TEST(SocketAddress, OrderingFamilyThenPortThenAddress)
{
    SocketAddress v4High(std::array<unsigned char, 4>{255, 255, 255, 255});
    SocketAddress v6Low(Groups({0, 0, 0, 0, 0, 0, 0, 0}));
    // Family is compared first, so any IPv4 address sorts before any IPv6 address.
    EXPECT_TRUE(v4High < v6Low);
    EXPECT_FALSE(v6Low < v4High);

    SocketAddress lowAddressHighPort(std::array<unsigned char, 4>{10, 0, 0, 1});
    lowAddressHighPort.SetPort(5000);
    SocketAddress highAddressLowPort(std::array<unsigned char, 4>{10, 0, 0, 9});
    highAddressLowPort.SetPort(4000);
    // Port is compared before address, so port 4000 sorts first despite its higher address.
    EXPECT_TRUE(highAddressLowPort < lowAddressHighPort);

    SocketAddress scope1(Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}));
    SocketAddress scope2 = scope1;
    scope1.SetScopeId(1);
    scope2.SetScopeId(2);
    SocketAddress port1(std::array<unsigned char, 4>{10, 0, 0, 1});
    SocketAddress port2 = port1;
    port2.SetPort(2);
    // Copies that differ only in scope id or port stay distinct, while exact duplicates collapse:
    // six inserts give four elements, and the smallest is an IPv4 one.
    std::set<SocketAddress> set{scope1, scope2, scope1, port1, port2, port1};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(set.begin()->Family(), AF_INET);
}

TEST(SocketAddress, UnknownFamilyThrowsAndLeavesValue)
{
    SocketAddress address(std::array<unsigned char, 4>{10, 0, 0, 1});
    // Overwriting the family through the raw sockaddr puts the object in a state that the members
    // below reject.
    address.Address()->sa_family = AF_UNIX;
    EXPECT_EQ(address.Family(), AF_UNIX);
    const auto expectError = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no SocketError";
        } catch (const SocketError& e) {
            EXPECT_STREQ(e.what(), "SocketAddress: unknown socket family");
        }
    };
    // Each family-dependent member throws the same SocketError message, and the family is left as
    // it was.
    expectError([&] { (void)address.Length(); });
    expectError([&] { (void)address.IsLinkLocal(); });
    expectError([&] { address.SetPort(1); });
    expectError([&] { address.SetScopeId(1); });
    expectError([&] { (void)address.ToString(); });
    EXPECT_EQ(address.Family(), AF_UNIX);
    // Comparison still works with the unknown family, unlike the members above.
    EXPECT_NO_THROW((void)(address < SocketAddress(std::array<unsigned char, 4>{1, 1, 1, 1})));
}

} // namespace
