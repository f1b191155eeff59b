#include "AvahiFixture.h"
#include "GlendorFixture.h"

// A flux computer's logging service announced through the sandbox's
// avahi-daemon gives the chosen unit's MAC address.
using GlendorDiscovery = WithAvahiDaemon<GlendorTest>;

TEST_F(GlendorDiscovery, PublishedServiceGivesTheChosenUnitsMac)
{
    sandbox->Publish("stationd-gd1", "_orvan-stationd._tcp", 5050, {"sn=gd1", "macaddress=00:aa:bb:cc:dd:ee"});
    sandbox->Publish("stationd-gd2", "_orvan-stationd._tcp", 5051, {"sn=gd2", "macaddress=00:11:11:11:11:11"});
    // The look-up runs with each status; the daemon resolves in its own time.
    auto macOf = [&](const char* unit, const char* mac) {
        ReportDevices("gd1:10.0.0.5:x:2.2.60,gd2:10.0.0.6:x:2.2.60", unit);
        return PumpUntil(
            [&] {
                Deliver(link, "(Fluxes(Status(Glendor(Model GD2))))");
                return Text("lblMACAddressValue") == mac;
            },
            30000);
    };
    ASSERT_TRUE(macOf("gd2", "00:11:11:11:11:11")) << sandbox->Log();
    ASSERT_TRUE(macOf("gd1", "00:aa:bb:cc:dd:ee")) << sandbox->Log();
    EXPECT_TRUE(Shown("lblMACAddressLabel"));
    EXPECT_TRUE(Shown("lblMACAddressValue"));

    ReportDevices("gd1:10.0.0.5:x:2.2.60,gd2:10.0.0.6:x:2.2.60", "None");
    Deliver(link, "(Fluxes(Status(Glendor(Model None))))");
    EXPECT_FALSE(Shown("lblMACAddressValue"));
    EXPECT_TRUE(Text("lblMACAddressValue").isEmpty());
}
