/*
 * Drives BonjourResolver directly through its listener calls, ServiceResolved and ServiceRemoved,
 * with fixed IPv4 and link-local IPv6 addresses, and checks the host list it keeps. Reports gather
 * by exact name into hosts kept in first-seen order. Each address is held once, with IPv4 first,
 * and the first report's TXT and details stay. Removal matches the exact name only. IsChanged
 * turns true on every resolve and on every removal that hits a host, and stays true until
 * ClearChanged.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <array>
#include <string>
#include <vector>

#include "BonjourResolver.h"

namespace {

using Txt = std::map<std::string, std::string>;

SocketAddress V4(unsigned char last, int port = 4410)
{
    // Gives 192.168.1.last; the port parameter lets a test make the same IP on another port.
    SocketAddress address(std::array<unsigned char, 4>{192, 168, 1, last});
    address.SetPort(port);
    return address;
}

SocketAddress V6(unsigned char last)
{
    // Gives fe80::last, a link-local address, always on port 4410.
    SocketAddress address(std::array<unsigned char, 16>{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last});
    address.SetPort(4410);
    return address;
}

const std::string kType = "_orvan-kv4410._tcp.";
const std::string kDomain = "local.";

void Resolve(BonjourResolver& resolver, const std::string& name, const SocketAddress& address,
             const Txt& txt = {{"model", "KV-4410"}, {"ver", "8.9.5"}}, const std::string& type = kType)
{
    // Every report uses interface index 2 and a host target of name plus ".local."; TXT and type
    // default, so most tests pass only a name and an address.
    resolver.ServiceResolved(name, type, kDomain, 2, name + ".local.", address, txt);
}

std::vector<std::string> Names(const BonjourResolver& resolver)
{
    std::vector<std::string> names;
    // Names come in the resolver's iteration order, which the ordering and removal tests compare.
    for (auto host = resolver.Begin(); host != resolver.End(); ++host)
        names.push_back((*host)->Name());
    return names;
}

std::vector<std::string> Texts(const BonjourResolver::HostInfo& host)
{
    std::vector<std::string> texts;
    for (const SocketAddress& address : host.Addresses())
        texts.push_back(address.ToString());
    return texts;
}

TEST(BonjourResolver, StartsEmptyAndUnchanged)
{
    BonjourResolver resolver;
    EXPECT_EQ(resolver.Begin(), resolver.End());
    EXPECT_FALSE(resolver.IsChanged());
    EXPECT_EQ(resolver.FindHost("anything"), nullptr);
}

TEST(BonjourResolver, AddressesOfOneServiceGatherInOneHost)
{
    BonjourResolver resolver;
    Resolve(resolver, "KV-1", V6(1));
    // This second report adds an address, but its TXT is not taken.
    Resolve(resolver, "KV-1", V4(20), {{"ver", "other"}});
    ASSERT_EQ(Names(resolver), std::vector<std::string>{"KV-1"});
    const BonjourResolver::HostInfo& host = **resolver.Begin();
    // IPv4 sorts before IPv6.
    EXPECT_EQ(Texts(host), (std::vector<std::string>{"192.168.1.20", "fe80::1"}));
    // What came with the first address stays.
    EXPECT_EQ(host.Txt(), (Txt{{"model", "KV-4410"}, {"ver", "8.9.5"}}));
    EXPECT_EQ(host.Type(), kType);
    EXPECT_EQ(host.Domain(), kDomain);
    EXPECT_EQ(host.HostTarget(), "KV-1.local.");
    // The interface index 2 that Resolve passes.
    EXPECT_EQ(host.InterfaceIndex(), 2);
    EXPECT_TRUE(resolver.IsChanged());
}

TEST(BonjourResolver, KnownAddressIsHeldOnceButStillSetsChanged)
{
    BonjourResolver resolver;
    Resolve(resolver, "KV-1", V4(20));
    resolver.ClearChanged();
    EXPECT_FALSE(resolver.IsChanged());
    // The same IP and port again: no new entry, yet IsChanged turns true.
    Resolve(resolver, "KV-1", V4(20));
    EXPECT_EQ((*resolver.Begin())->Addresses().size(), 1u);
    EXPECT_TRUE(resolver.IsChanged());
    // Another port is another address.
    Resolve(resolver, "KV-1", V4(20, 22));
    EXPECT_EQ((*resolver.Begin())->Addresses().size(), 2u);
}

TEST(BonjourResolver, HostsKeepTheOrderTheyWereFirstResolved)
{
    BonjourResolver resolver;
    Resolve(resolver, "B", V4(2));
    Resolve(resolver, "A", V4(1));
    // B is already known, so its new address leaves B in front of A.
    Resolve(resolver, "B", V4(3));
    Resolve(resolver, "C", V4(4));
    EXPECT_EQ(Names(resolver), (std::vector<std::string>{"B", "A", "C"}));
}

TEST(BonjourResolver, SameNameOfAnotherTypeSharesTheHost)
{
    BonjourResolver resolver;
    Resolve(resolver, "Site-7", V4(1, 4410), {{"ver", "8.9.5"}}, "_orvan-kv4410._tcp.");
    Resolve(resolver, "Site-7", V4(2, 22), {{"ver", "2.0"}}, "_orvan-glendor2._tcp.");
    ASSERT_EQ(Names(resolver), std::vector<std::string>{"Site-7"});
    EXPECT_EQ(Texts(**resolver.Begin()), (std::vector<std::string>{"192.168.1.2", "192.168.1.1"}));
    EXPECT_EQ((*resolver.Begin())->Txt().at("ver"), "8.9.5");
}

TEST(BonjourResolver, RemovalMatchesExactNameAndSetsChanged)
{
    BonjourResolver resolver;
    Resolve(resolver, "KV-1", V4(1));
    Resolve(resolver, "KV-2", V4(2));
    resolver.ClearChanged();

    // Lower-case kv-1 does not match KV-1, so nothing is removed and IsChanged stays false.
    resolver.ServiceRemoved("kv-1", kType, kDomain);
    EXPECT_EQ(Names(resolver), (std::vector<std::string>{"KV-1", "KV-2"}));
    EXPECT_FALSE(resolver.IsChanged());
    resolver.ServiceRemoved("unknown", kType, kDomain);
    EXPECT_FALSE(resolver.IsChanged());

    // Type and domain are not compared.
    resolver.ServiceRemoved("KV-1", "_other._tcp.", "elsewhere.");
    // The other host stays in place, and the removal sets IsChanged.
    EXPECT_EQ(Names(resolver), std::vector<std::string>{"KV-2"});
    EXPECT_TRUE(resolver.IsChanged());
}

TEST(BonjourResolver, ServiceThatComesBackIsResolvedAgain)
{
    BonjourResolver resolver;
    Resolve(resolver, "KV-1", V4(1));
    resolver.ServiceRemoved("KV-1", kType, kDomain);
    EXPECT_EQ(resolver.Begin(), resolver.End());
    // The new report starts a fresh host holding only the new address.
    Resolve(resolver, "KV-1", V4(5));
    ASSERT_EQ(Names(resolver), std::vector<std::string>{"KV-1"});
    EXPECT_EQ(Texts(**resolver.Begin()), std::vector<std::string>{"192.168.1.5"});
}

TEST(BonjourResolver, FindHostIgnoresLetterCase)
{
    BonjourResolver resolver;
    Resolve(resolver, "Analyzer-One", V4(1));
    Resolve(resolver, "analyzer-one", V4(2));
    // FindHost compares without case and returns the first match in list order.
    const BonjourResolver::HostInfo* host = resolver.FindHost("ANALYZER-ONE");
    ASSERT_NE(host, nullptr);
    // The first of the two, which differ only in case and so are two hosts.
    EXPECT_EQ(host->Name(), "Analyzer-One");
    EXPECT_EQ(Names(resolver).size(), 2u);
    // No host of that name gives a null pointer.
    EXPECT_EQ(resolver.FindHost("Analyzer-Two"), nullptr);
}

TEST(BonjourResolver, ErrorsAreNotAskedFor)
{
    BonjourResolver resolver;
    // Returning false matches the NoDaemon test, where a client using this resolver as its
    // listener does not throw; an error also does not count as a change.
    EXPECT_FALSE(resolver.ErrorOccurred("Unable to browse for service: x: Unknown Error"));
    EXPECT_FALSE(resolver.IsChanged());
}

} // namespace
