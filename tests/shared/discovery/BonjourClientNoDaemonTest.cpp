/*
 * Checks that browsing without a DNS-SD daemon fails softly, once with no system bus and once with
 * a bus on which no daemon runs. A resolver listener stays empty and nothing is thrown. A
 * recording listener gets one failure message per browse, and an exception comes only when that
 * listener's ErrorOccurred returns true. SetUp makes the application object and the sandbox before
 * each test body creates its client.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AvahiSandbox.h"
#include "BonjourClient.h"
#include "BonjourResolver.h"
#include "EventPump.h"
#include "RecordingListener.h"

namespace {

const std::string kType = "_orvan-kv4410._tcp";
// Every failure message must start with this text followed by ": "; the rest of the message is not
// checked.
const std::string kFailure = "Unable to browse for service: " + kType;

// Without a DNS-SD daemon: either no system bus at all, or a bus on which no
// daemon runs.
enum class Missing { Bus, Daemon };

class NoDaemon : public ::testing::TestWithParam<Missing> {
protected:
    void SetUp() override
    {
        TestCoreApplication();
        sandbox = std::make_unique<AvahiSandbox>();
        // Only the Daemon case starts a bus; the Bus case leaves none at all.
        if (GetParam() == Missing::Daemon)
            sandbox->StartBus();
    }

    std::unique_ptr<AvahiSandbox> sandbox;
};

TEST_P(NoDaemon, ResolverListStaysEmptyAndNothingIsRaised)
{
    BonjourResolver resolver;
    BonjourClient client(&resolver);
    EXPECT_NO_THROW(client.Browse(kType));
    // A second type browsed on the same client must also fail without throwing.
    EXPECT_NO_THROW(client.Browse("_orvan-glendor2._tcp"));
    // The program goes on: its event loop runs, the list stays empty.
    bool ticked = false;
    QTimer::singleShot(100, [&ticked] { ticked = true; });
    // PumpUntil waits at most 5000 ms for the 100 ms timer to fire.
    EXPECT_TRUE(PumpUntil([&ticked] { return ticked; }, 5000));
    EXPECT_EQ(resolver.Begin(), resolver.End());
    EXPECT_FALSE(resolver.IsChanged());
}

TEST_P(NoDaemon, ListenerHearsTheFailureAndMayHaveItRaised)
{
    RecordingListener listener;
    {
        // The scope ends this client before errors is counted, so the count covers this one browse
        // only.
        BonjourClient client(&listener);
        client.Browse(kType);
    }
    ASSERT_EQ(listener.errors.size(), 1u);
    // rfind from position 0 tests a prefix: it returns 0 only when the message starts with the
    // failure text.
    EXPECT_EQ(listener.errors[0].rfind(kFailure + ": ", 0), 0u) << listener.errors[0];

    listener.raise = true;
    BonjourClient client(&listener);
    try {
        client.Browse(kType);
        FAIL() << "no BonjourClient::Error";
    } catch (const BonjourClient::Error& error) {
        // The exception carries the same text the listener last received.
        EXPECT_EQ(std::string(error.what()), listener.errors.back());
    }
}

TEST_P(NoDaemon, ClientWithoutListenerIsQuiet)
{
    // A null listener is allowed, and browsing with it still must not throw.
    BonjourClient client(nullptr);
    EXPECT_NO_THROW(client.Browse(kType));
}

INSTANTIATE_TEST_SUITE_P(Missing, NoDaemon, ::testing::Values(Missing::Bus, Missing::Daemon),
                         [](const ::testing::TestParamInfo<Missing>& info) {
                             return info.param == Missing::Bus ? "NoBus" : "BusWithoutDaemon";
                         });

} // namespace
