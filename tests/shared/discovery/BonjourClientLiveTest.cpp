/*
 * Runs BonjourClient and BonjourResolver against a real avahi-daemon inside an AvahiSandbox. Each
 * test publishes services with avahi-publish and pumps events until the resolver or a
 * RecordingListener reaches the expected state, printing the sandbox log on failure. SetUp skips
 * every test unless the process is root, since the daemon needs its own network namespace. The
 * tests cover TXT parsing and lookup that ignores case, keeping two service types apart, repeated
 * publish and withdraw cycles, the browse-slot limit, and that no callback arrives after a client
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AvahiSandbox.h"
#include "BonjourClient.h"
#include "BonjourResolver.h"
#include "EventPump.h"
#include "RecordingListener.h"

namespace {

const std::string kAnalyzers = "_orvan-kv4410._tcp";
const std::string kFluxComputers = "_orvan-glendor2._tcp";
const std::string kLogging = "_orvan-stationd._tcp";
// A host with an A record only: the AAAA query for it never gets an answer.
const std::string kIPv4OnlyHost = "kvhost4.local";

// Upper bound for each WaitFor; PumpUntil may return sooner once the condition holds.
constexpr int kWaitMs = 20000;

bool HasAddress(const BonjourResolver::HostInfo* host, const std::string& text)
{
    if (!host)
        return false;
    for (const SocketAddress& address : host->Addresses())
        if (address.ToString() == text)
            return true;
    return false;
}

int Port(const SocketAddress& address)
{
    // Reads sin_port as IPv4 and converts it from network byte order. The test calls this only
    // after checking the address family is AF_INET.
    return ntohs(reinterpret_cast<const sockaddr_in*>(address.Address())->sin_port);
}

class BonjourClientLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestCoreApplication();
        if (!AvahiSandbox::CanMakeNamespace())
            GTEST_SKIP() << "not root: cannot make the network namespace avahi-daemon runs in, "
                            "so the tests against the real daemon are skipped";
        sandbox = std::make_unique<AvahiSandbox>();
        sandbox->StartDaemon();
    }

    bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs)
    {
        return PumpUntil(done, ms);
    }

    std::unique_ptr<AvahiSandbox> sandbox;
};

TEST_F(BonjourClientLive, AnalyzerAppearsWithItsKeysAndGoesAway)
{
    BonjourResolver resolver;
    BonjourClient client(&resolver);
    client.Browse(kAnalyzers);
    // The entry without '=' is expected to be left out of Txt, as checked below.
    const int analyzer = sandbox->Publish("KV4410-A123", kAnalyzers, 4410,
                                          {"model=KV-4410", "ver=8.9.5", "no-equals-sign"});

    ASSERT_TRUE(WaitFor([&] { return HasAddress(resolver.FindHost("KV4410-A123"), "127.0.0.1"); }))
        << sandbox->Log();
    EXPECT_TRUE(resolver.IsChanged());
    // Looked up in lower case: the match must ignore case.
    const BonjourResolver::HostInfo* host = resolver.FindHost("kv4410-a123");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->Name(), "KV4410-A123");
    EXPECT_EQ(host->Txt(), (std::map<std::string, std::string>{{"model", "KV-4410"}, {"ver", "8.9.5"}}));
    // Without -H the service lives on the daemon's host name, kvsandbox.
    EXPECT_EQ(host->HostTarget().rfind("kvsandbox.local", 0), 0u) << host->HostTarget();
    EXPECT_EQ(host->Type().rfind(kAnalyzers, 0), 0u) << host->Type();
    const SocketAddress& first = *host->Addresses().begin();
    EXPECT_EQ(first.Family(), AF_INET);
    EXPECT_EQ(first.ToString(), "127.0.0.1");
    EXPECT_EQ(Port(first), 4410);

    // Cleared so that IsChanged below reflects only the withdrawal.
    resolver.ClearChanged();
    sandbox->Withdraw(analyzer);
    ASSERT_TRUE(WaitFor([&] { return resolver.FindHost("KV4410-A123") == nullptr; })) << sandbox->Log();
    EXPECT_TRUE(resolver.IsChanged());
    EXPECT_EQ(resolver.Begin(), resolver.End());
}

TEST_F(BonjourClientLive, AnalyzersAndFluxComputersFeedTheirResolvers)
{
    // The download program's list: analyzers and flux computers in one resolver.
    BonjourResolver instruments;
    BonjourClient instrumentClient(&instruments);
    instrumentClient.Browse(kAnalyzers);
    instrumentClient.Browse(kFluxComputers);
    // The flux-computer window's list of logging services.
    BonjourResolver logging;
    BonjourClient loggingClient(&logging);
    loggingClient.Browse(kLogging);

    sandbox->Publish("KV4410-B7", kAnalyzers, 4410, {"model=KV-4410", "ver=8.9.5"});
    sandbox->Publish("Glendor-9", kFluxComputers, 22, {"ver=2.1.0"});
    sandbox->Publish("Glendor-9 logging", kLogging, 5050, {"sn=GL-0009", "macaddress=00:11:22:33:44:55"});

    ASSERT_TRUE(WaitFor([&] {
        return HasAddress(instruments.FindHost("KV4410-B7"), "127.0.0.1")
               && HasAddress(instruments.FindHost("Glendor-9"), "127.0.0.1")
               && HasAddress(logging.FindHost("Glendor-9 logging"), "127.0.0.1");
    })) << sandbox->Log();
    EXPECT_EQ(instruments.FindHost("Glendor-9")->Txt().at("ver"), "2.1.0");
    // Each resolver receives only the types its own client browses.
    EXPECT_EQ(instruments.FindHost("Glendor-9 logging"), nullptr);
    const BonjourResolver::HostInfo* station = logging.FindHost("Glendor-9 logging");
    EXPECT_EQ(station->Txt().at("sn"), "GL-0009");
    EXPECT_EQ(station->Txt().at("macaddress"), "00:11:22:33:44:55");
    EXPECT_EQ(logging.FindHost("KV4410-B7"), nullptr);
}

TEST_F(BonjourClientLive, ManyPublishWithdrawCyclesDoNotExhaustDiscovery)
{
    // 200 services in all, each on the IPv4-only host, so each leaves an AAAA query unanswered.
    constexpr int kBatches = 10;
    constexpr int kPerBatch = 20;
    sandbox->PublishAddress(kIPv4OnlyHost, "127.0.0.1");
    BonjourResolver resolver;
    BonjourClient client(&resolver);
    client.Browse(kAnalyzers);

    for (int batch = 0; batch < kBatches; ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        std::vector<std::string> names;
        std::vector<int> handles;
        for (int k = 0; k < kPerBatch; ++k) {
            names.push_back("Cycle-" + std::to_string(batch) + "-" + std::to_string(k));
            handles.push_back(sandbox->Publish(names.back(), kAnalyzers, 4410, {"ver=1"}, kIPv4OnlyHost));
        }
        ASSERT_TRUE(WaitFor([&] {
            for (const std::string& name : names)
                if (!HasAddress(resolver.FindHost(name), "127.0.0.1"))
                    return false;
            return true;
        })) << sandbox->Log();
        for (int handle : handles)
            sandbox->Withdraw(handle);
        // Every batch must be fully withdrawn before the next starts.
        ASSERT_TRUE(WaitFor([&] { return resolver.Begin() == resolver.End(); })) << sandbox->Log();
    }

    // A service on the daemon's own host must still resolve after the cycles.
    sandbox->Publish("KV4410-Last", kAnalyzers, 4410, {"model=KV-4410", "ver=8.9.5"});
    EXPECT_TRUE(WaitFor([&] { return HasAddress(resolver.FindHost("KV4410-Last"), "127.0.0.1"); }))
        << sandbox->Log();
}

TEST_F(BonjourClientLive, BrowseBeyondTheHundredSlotsIsReported)
{
    RecordingListener listener;
    BonjourClient client(&listener);
    // Fills 100 browse slots; the 101st must fail with "Out of resources".
    for (int i = 0; i < 100; ++i)
        client.Browse("_kvslot" + std::to_string(i) + "._tcp");
    ASSERT_TRUE(listener.errors.empty()) << listener.errors.front();

    const std::string type = "_kvslot100._tcp";
    const std::string message = "Unable to browse for service: " + type + ": Out of resources";
    // By default the failure goes to the listener's errors, not out as an exception.
    EXPECT_NO_THROW(client.Browse(type));
    EXPECT_EQ(listener.errors, std::vector<std::string>{message});

    // With raise set, the same message arrives as a BonjourClient::Error.
    listener.raise = true;
    try {
        client.Browse(type);
        FAIL() << "no BonjourClient::Error";
    } catch (const BonjourClient::Error& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

TEST_F(BonjourClientLive, NoCallbackAfterTheClientIsDestroyed)
{
    sandbox->PublishAddress(kIPv4OnlyHost, "127.0.0.1");
    RecordingListener listener;
    auto client = std::make_unique<BonjourClient>(&listener);
    client->Browse(kAnalyzers);
    // Published on the IPv4-only host, so the client keeps an AAAA query open when destroyed.
    const int first = sandbox->Publish("KV4410-Gone-1", kAnalyzers, 4410, {"ver=1"}, kIPv4OnlyHost);
    // Its AAAA query stays open: there is no such record.
    ASSERT_TRUE(WaitFor([&] { return !listener.events.empty(); })) << sandbox->Log();

    // Destroyed while that query is still open. The later withdrawal and new service, pumped for 2
    // s, must add no event or error.
    client.reset();
    const std::vector<std::string> seen = listener.events;
    sandbox->Withdraw(first);
    sandbox->Publish("KV4410-Gone-2", kAnalyzers, 4410, {"ver=1"});
    PumpFor(2000);
    EXPECT_EQ(listener.events, seen);
    EXPECT_TRUE(listener.errors.empty());
}

} // namespace
