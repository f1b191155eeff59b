#include "AvahiFixture.h"
#include "GlendorFixture.h"

// A flux computer's logging service announced through the sandbox's
// avahi-daemon gives the chosen unit's MAC address.
using GlendorDiscovery = WithAvahiDaemon<GlendorTest>;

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
