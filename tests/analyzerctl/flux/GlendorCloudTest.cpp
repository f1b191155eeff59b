#include "FakeStatusServer.h"
#include "GlendorFixture.h"

#include <QElapsedTimer>

namespace {

using Lines = std::vector<std::string>;

} // namespace

// The cloud requests of a window whose chosen unit's status server is on loopback.
class GlendorCloud : public GlendorTest {
protected:
    // Chooses the unit at 127.0.0.1 with the status server on port.
    void ChooseServer(int port)
    {
        main->fluxState.statusPort = port;
        ReportDevices("gd1:127.0.0.1:x:2.2.60", "gd1");
    }
    QString Status() const { return Text("lblStatusValue"); }
    QCheckBox* CloudBox() const { return Control<QCheckBox>("cbEnableCloud"); }
};

TEST_F(GlendorCloud, WithoutAnAddressNothingStarts)
{
    form->btnProvisionCloudClick();
    CloudBox()->setChecked(true);
    ASSERT_EQ(boxes->Shown().size(), 2u);
    for (const MessageBoxRequest& box : boxes->Shown()) {
        EXPECT_EQ(box.text, "No Glendor IP address available.");
        EXPECT_EQ(box.caption, "Error");
    }
    EXPECT_TRUE(Control<QPushButton>("btnProvisionCloud")->isEnabled());
    EXPECT_TRUE(CloudBox()->isChecked()) << "the box keeps the state the click gave it";
}

TEST_F(GlendorCloud, SilentServerGivesCommsErrorAndTurnsTheSwitchBack)
{
    FakeStatusServer server("unused");
    ChooseServer(server.Port());
    form->SetCloudReceiveTimeout(300);
    form->btnProvisionCloudClick();
    EXPECT_EQ(Status(), "Provisioning...");
    EXPECT_FALSE(Control<QPushButton>("btnProvisionCloud")->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Comms error"; }));
    EXPECT_TRUE(Control<QPushButton>("btnProvisionCloud")->isEnabled());

    CloudBox()->setChecked(true);
    EXPECT_FALSE(CloudBox()->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return CloudBox()->isEnabled(); }));
    EXPECT_FALSE(CloudBox()->isChecked());
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Failed to enable cloud connection.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    PumpFor(100);
    EXPECT_EQ(server.Lines(), (Lines{"orvan_cloud_provision", "orvan_cloud_enable"})) << "turning back sends nothing";
}

TEST_F(GlendorCloud, ConnectionEndCutsOffARunningRequest)
{
    FakeStatusServer server("unused");
    ChooseServer(server.Port());
    form->btnProvisionCloudClick();
    ASSERT_TRUE(PumpUntil([&] { return !server.Lines().empty(); }));
    QPointer<TfrmGlendor> held = form;
    QElapsedTimer elapsed;
    elapsed.start();
    main->AbandonConnection();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_TRUE(held.isNull());
    PumpFor(100);
    EXPECT_TRUE(boxes->Shown().empty());
}
