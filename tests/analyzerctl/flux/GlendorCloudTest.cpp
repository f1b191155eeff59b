#include "GlendorFixture.h"
#include "StatusServerLink.h"
#include "EventLoopGap.h"
#include "StatusServerProcess.h"

#include <QElapsedTimer>
#include <QMouseEvent>

namespace {

using Requests = std::vector<std::pair<int, std::string>>;

} // namespace

// The poll and the cloud requests of a window whose chosen unit's status
// server is status-server-sim.
class GlendorCloud : public GlendorTest {
protected:
    // Each call replaces the previous process object, so server->Lines() then holds only this
    // server's requests.
    void StartServer(const QStringList& options)
    {
        server = std::make_unique<StatusServerProcess>(options);
        main->GetFluxState().SetStatusPort(server->Port(), std::to_string(server->Port()));
        ReportDevices("gd1:127.0.0.1:x:2.2.60", "gd1");
    }
    QString Status() const { return Text("lblStatusValue"); }
    QCheckBox* CloudBox() const { return Control<QCheckBox>("cbEnableCloud"); }
    QPushButton* ProvisionButton() const { return Control<QPushButton>("btnProvisionCloud"); }
    // The user's click on Enable Cloud.
    void ClickCloudBox()
    {
        // The press before the toggle marks the change as the user's. In CloudSwitchAnswers, a
        // setChecked alone sends no request.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(CloudBox(), &press);
        CloudBox()->setChecked(!CloudBox()->isChecked());
    }

    std::unique_ptr<StatusServerProcess> server;
};

// Whatever the status server does, the poll's exchange runs on its worker:
// the event loop keeps turning, and the result comes once the exchange ends.
TEST_F(GlendorCloud, ThePollNeverHoldsTheEventLoop)
{
    struct Case {
        const char* fault;
        bool labels; // the reply's labels show
    };
    main->GetFluxState().SetPollingAllowed(true);
    for (const Case& c : {Case{"none", true}, Case{"no-reply", false}, Case{"partial", true},
                          Case{"processing", true}, Case{"oversized", true}, Case{"close", false},
                          Case{"reset", false}, Case{"no-bar", false}}) {
        SCOPED_TRACE(c.fault);
        // Every reply is held back 200 ms, so an exchange run on the event loop would stall it for
        // the whole wait.
        StartServer({"--fault", c.fault, "--delay", "200"});
        // Hiding the sonic status label first means its shown state afterwards comes only from
        // this reply.
        Control<QLabel>("lblSonicStatus")->hide();
        const EventLoopGap gap;
        // seen captures the answer count before the tick, so the wait ends on this tick's answer.
        // The wait is bounded by three reply waits.
        ASSERT_TRUE(RunFromEventLoop([this] { Tick(); }, [this, seen = answers] { return answers > seen; },
                                     3 * StatusServerLink::OwnReplyWaitMs));
        EXPECT_LT(gap.Longest(), StatusServerLink::OwnReplyWaitMs * 2 / 3) << "only a blocking exchange stops the loop this long";
        EXPECT_EQ(server->Lines(), (Requests{{1, "status"}}));
        EXPECT_EQ(Shown("lblSonicStatus"), c.labels);
        EXPECT_TRUE(boxes->Shown().empty()) << "a time-out or a lost connection is an empty reply";
    }
}

TEST_F(GlendorCloud, WithoutAnAddressNothingStarts)
{
    // No server was started, so there is no address. Provisioning and the cloud box each show the
    // same error box, two in all.
    Press("btnProvisionCloud");
    CloudBox()->setChecked(true);
    ASSERT_EQ(boxes->Shown().size(), 2u);
    for (const MessageBoxRequest& box : boxes->Shown()) {
        EXPECT_EQ(box.text, "No Glendor IP address available.");
        EXPECT_EQ(box.caption, "Error");
    }
    EXPECT_TRUE(ProvisionButton()->isEnabled());
    EXPECT_TRUE(CloudBox()->isChecked()) << "the box keeps the state the click gave it";
}

TEST_F(GlendorCloud, ProvisioningShowsTheServersAnswer)
{
    // A good answer leaves the button off, so it comes last.
    for (const auto& [answer, enabled] : {std::pair<const char*, bool>{"already registered", true}, {"ok", false}}) {
        StartServer({"--provision", QString("cloud_provision_result|") + answer});
        Press("btnProvisionCloud");
        // The status text and the disabled button are set on the press, before any reply.
        EXPECT_EQ(Status(), "Provisioning...");
        EXPECT_FALSE(ProvisionButton()->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return Status() == answer; })) << answer;
        EXPECT_EQ(ProvisionButton()->isEnabled(), enabled) << answer;
        EXPECT_EQ(server->Lines(), (Requests{{1, "orvan_cloud_provision"}}));
    }
}

TEST_F(GlendorCloud, ClosingOrSilentServerGivesCommsError)
{
    // A 300 ms receive time-out lets the no-reply case fail quickly.
    form->SetCloudReceiveTimeout(300);
    for (const char* fault : {"close", "no-reply"}) {
        StartServer({"--provision", "cloud_provision_result|ok", "--fault", fault});
        Press("btnProvisionCloud");
        ASSERT_TRUE(PumpUntil([&] { return Status() == "Comms error"; })) << fault;
        EXPECT_TRUE(ProvisionButton()->isEnabled());
    }
}

TEST_F(GlendorCloud, CloudSwitchAnswers)
{
    StartServer({"--enable", "cloud_enabled|false"});
    ClickCloudBox();
    // The box is disabled while its request is pending and enabled again on the answer.
    EXPECT_FALSE(CloudBox()->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return CloudBox()->isEnabled(); }));
    EXPECT_TRUE(CloudBox()->isChecked()) << "answered: the box keeps the user's state";
    EXPECT_TRUE(boxes->Shown().empty());

    CloudBox()->setChecked(false); // the program's change: no request
    // Under the no-bar fault the answer counts as a failure: the box is turned back to unchecked
    // and an error box is shown.
    StartServer({"--enable", "cloud_enabled|true", "--fault", "no-bar"});
    ClickCloudBox();
    ASSERT_TRUE(PumpUntil([&] { return CloudBox()->isEnabled(); }));
    EXPECT_FALSE(CloudBox()->isChecked());
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Failed to enable cloud connection.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    // Gives any request from the turn-back time to arrive; only the one enable request may be
    // logged.
    PumpFor(200);
    EXPECT_EQ(server->Lines(), (Requests{{1, "orvan_cloud_enable"}})) << "turning back sends nothing";
}

TEST_F(GlendorCloud, DisconnectDuringADelayedProvisioning)
{
    // A 20 s delay keeps the request pending through the disconnect.
    StartServer({"--provision", "cloud_provision_result|ok", "--delay", "20000"});
    Press("btnProvisionCloud");
    ASSERT_TRUE(PumpUntil([&] { return !server->Lines().empty(); }));
    // The QPointer becomes null once the form is deleted.
    QPointer<TfrmGlendor> held = form;
    QElapsedTimer elapsed;
    elapsed.start();
    main->RequestDisconnect();
    main->AbandonConnection();
    // Runs deferred deletes now so the form's deleteLater takes effect. The 5 s bound shows the
    // teardown did not wait out the 20 s reply.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_TRUE(held.isNull());
    PumpFor(200);
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(GlendorCloud, ProgramEndDuringARequest)
{
    StartServer({"--provision", "cloud_provision_result|ok", "--delay", "20000"});
    Press("btnProvisionCloud");
    ASSERT_TRUE(PumpUntil([&] { return !server->Lines().empty(); }));
    QElapsedTimer elapsed;
    elapsed.start();
    // Destroying the main window mid-request must return within 5 s rather than wait out the
    // delayed reply.
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LT(elapsed.elapsed(), 5000);
}
