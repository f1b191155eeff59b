#include "AvahiSandbox.h"
#include "GlendorFixture.h"

// A flux computer's logging service announced through the sandbox's
// avahi-daemon gives the chosen unit's MAC address.
class GlendorDiscovery : public GlendorTest {
protected:
    void SetUp() override
    {
        if (!AvahiSandbox::CanMakeNamespace())
            GTEST_SKIP() << "not root: cannot make the network namespace avahi-daemon runs in";
        // Before the window: its browser finds the sandbox's bus.
        sandbox = std::make_unique<AvahiSandbox>();
        sandbox->StartDaemon();
        GlendorTest::SetUp();
    }
    void TearDown() override
    {
        GlendorTest::TearDown();
        sandbox.reset();
    }

    std::unique_ptr<AvahiSandbox> sandbox;
};

TEST_F(GlendorDiscovery, PublishedServiceGivesTheChosenUnitsMac)
{
    sandbox->Publish("stationd-gd1", "_orvan-stationd._tcp", 5050, {"sn=gd1", "macaddress=00:aa:bb:cc:dd:ee"});
    sandbox->Publish("stationd-gd2", "_orvan-stationd._tcp", 5051, {"sn=gd2", "macaddress=00:11:11:11:11:11"});
    ASSERT_TRUE(PumpUntil([&] { return form->Resolver().FindHost("stationd-gd1") && form->Resolver().FindHost("stationd-gd2"); },
                          30000))
        << sandbox->Log();
    ReportDevices("gd1:10.0.0.5:x:2.2.60,gd2:10.0.0.6:x:2.2.60", "gd1");
    Deliver(link, "(Fluxes(Status(Glendor(Model GD2))))");
    EXPECT_TRUE(Shown("lblMACAddressLabel"));
    EXPECT_TRUE(Shown("lblMACAddressValue"));
    EXPECT_EQ(Text("lblMACAddressValue"), "00:aa:bb:cc:dd:ee");

    ReportDevices("gd1:10.0.0.5:x:2.2.60,gd2:10.0.0.6:x:2.2.60", "None");
    Deliver(link, "(Fluxes(Status(Glendor(Model None))))");
    EXPECT_FALSE(Shown("lblMACAddressValue"));
    EXPECT_TRUE(Text("lblMACAddressValue").isEmpty());
}
