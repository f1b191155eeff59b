/*
 * Tests the digital-head window against a FakeMainServices that records commands instead of
 * sending them. SetUp builds a fresh window for each test and counts its Closed signals. Show
 * mirrors how the main window displays it, then clears the record so assertions see only what the
 * test's own presses cause. Interface lists arrive either by writing the DevList node of the
 * fake's tree or through Deliver, and are read back as text rows. Connect, Disconnect and Close
 * are checked for the HostName command, the later repeat query, and how often the window closes.
 */
#include "EventPump.h"
#include "FakeMainServices.h"
#include "MessageService.h"
#include "TestApplication.h"
#include "TfrmDigitalHead.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class DigitalHeadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        // The window has no parent widget and reaches the instrument only through the fake
        // services.
        window = std::make_unique<TfrmDigitalHead>(nullptr, &services);
        // Tests compare this count with 1 or 2 to tell a single close from a repeated one.
        QObject::connect(window.get(), &TfrmDigitalHead::Closed, [this] { ++closes; });
    }
    // Resetting here destroys the window before the services and responder it uses are destroyed.
    void TearDown() override { window.reset(); }

    template <typename W>
    W* Get(const char* name)
    {
        // findChild matches both the object name and the widget type, and yields null when none
        // matches.
        return window->findChild<W*>(name);
    }
    void Press(const char* button) { Get<QPushButton>(button)->click(); }
    // Returns every top-level item of lvDSI as its first three column texts, in display order.
    std::vector<Strings> Rows()
    {
        std::vector<Strings> rows;
        auto* list = Get<QTreeWidget>("lvDSI");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
        }
        return rows;
    }
    // Shows the window as the main window does; the query it sends is dropped.
    void Show()
    {
        window->showNormal();
        ASSERT_EQ(services.Commands(), Strings{"(KV4420DS ?)"});
        services.sent.clear();
    }

    // Captures message boxes so tests can read them through boxes->Shown() instead of blocking on
    // a dialog.
    ScopedScriptedResponder boxes;
    // Model4420DS is the kind the window gets back from GetModelKind.
    FakeMainServices services{Model4420DS};
    std::unique_ptr<TfrmDigitalHead> window;
    int closes = 0;
};

TEST_F(DigitalHeadTest, InterfaceListsBecomeRows)
{
    const struct {
        const char* list;
        std::vector<Strings> rows;
    } cases[] = {
        {"dsi-a:192.168.1.20:x:1.2.3,bad:entry", {{"None", "-", "-"}, {"dsi-a", "1.2.3", "192.168.1.20"}}},
        {"", {{"None", "-", "-"}}},
        {"a:10.0.0.1:x:1,b:10.0.0.2:y:2", {{"None", "-", "-"}, {"a", "1", "10.0.0.1"}, {"b", "2", "10.0.0.2"}}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.list);
        // Each case overwrites the same node, so the rows must be rebuilt rather than added to.
        // They are checked only after the completion listeners are notified.
        xnode* list = services.tree->Query("(KV4420DS(DevList)");
        list->SetValueSilently(one.list);
        list->NotifyCompletionListeners();
        EXPECT_EQ(Rows(), one.rows);
    }
}

TEST_F(DigitalHeadTest, HostNameAndHeadShowInTheirLabels)
{
    // Deliver wraps the line under the tree's root, as a reply from the instrument would be.
    services.Deliver("(KV4420DS(HostName c)(DevList a:10.0.0.1:x:1))");
    EXPECT_EQ(Get<QLabel>("lblDSIName")->text().toStdString(), "c");
    // One line carries two top-level groups: the state comes from KV4420DS(State) and the head
    // name from Coef(Current(SerialNo)).
    services.Deliver("(KV4420DS(State Connected))(Coef(Current(SerialNo 75H-2210)))");
    EXPECT_EQ(Get<QLabel>("lblHeadState")->text().toStdString(), "Connected");
    EXPECT_EQ(Get<QLabel>("lblHeadName")->text().toStdString(), "75H-2210");
}

TEST_F(DigitalHeadTest, ConnectSendsTheHostNameRawThenAsksAgainAndCloses)
{
    const struct {
        const char* typed;
        const char* sent;
    } cases[] = {{"dsi-1234", "dsi-1234"}, {"", "None"}, {"-", "None"}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.typed);
        // The previous iteration ended with the window hidden, so each case shows it again.
        Show();
        closes = 0;
        Get<QLineEdit>("txtIPV4")->setText(one.typed);
        Press("btnConnect");
        ASSERT_EQ(services.sent.size(), 1u);
        EXPECT_EQ(services.sent[0].command, std::string("(KV4420DS(HostName ") + one.sent + "))");
        // The HostName command goes out raw; the repeat query at index 1 does not.
        EXPECT_TRUE(services.sent[0].raw);
        // The window stays open until the delayed repeat query has gone out.
        EXPECT_TRUE(window->isVisible()) << "the query waits";
        // Pumps the event loop for up to 3000 ms while the delayed query and close happen.
        ASSERT_TRUE(PumpUntil([&] { return closes == 1; }, 3000));
        EXPECT_EQ(services.Commands(), (Strings{services.sent[0].command, "(KV4420DS ?)"}));
        EXPECT_FALSE(services.sent[1].raw);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->GetHostName(), one.sent);
        services.sent.clear();
    }
}

// Selecting row 1 copies its name into the text box, and selecting row 0 puts "None" there.
// Disconnect sends None whatever was typed.
TEST_F(DigitalHeadTest, PickingTheNoneRowAndDisconnectBothSendNone)
{
    services.Deliver("(KV4420DS(DevList dsi-a:192.168.1.20:x:1.2.3))");
    Show();
    auto* list = Get<QTreeWidget>("lvDSI");
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(Get<QLineEdit>("txtIPV4")->text().toStdString(), "dsi-a");
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_EQ(Get<QLineEdit>("txtIPV4")->text().toStdString(), "None");
    Press("btnConnect");
    EXPECT_EQ(window->GetHostName(), "None");

    // The first close must finish before the window is shown again for the Disconnect half.
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }, 3000));
    services.sent.clear();
    Show();
    Get<QLineEdit>("txtIPV4")->setText("dsi-a");
    Press("btnDisconnect");
    EXPECT_EQ(services.sent.at(0).command, "(KV4420DS(HostName None))");
    ASSERT_TRUE(PumpUntil([&] { return closes == 2; }, 3000));
}

// Close pressed while the connect is pending hides the window at once. The delayed query still
// goes out, and the hidden window does not emit Closed a second time.
TEST_F(DigitalHeadTest, ClosedRightAfterConnectItStillAsksAgain)
{
    Show();
    Get<QLineEdit>("txtIPV4")->setText("dsi-1234");
    Press("btnConnect");
    Press("btnClose");
    EXPECT_EQ(closes, 1);
    // Waits for the second command, the repeat query, to be recorded.
    ASSERT_TRUE(PumpUntil([&] { return services.sent.size() == 2; }, 3000));
    EXPECT_EQ(services.Commands(), (Strings{"(KV4420DS(HostName dsi-1234))", "(KV4420DS ?)"}));
    EXPECT_EQ(closes, 1) << "the hidden window is not closed again";
    EXPECT_EQ(window->GetHostName(), "dsi-1234");
}

// Closing without connecting sends nothing and leaves GetHostName empty, even with text typed in
// the box.
TEST_F(DigitalHeadTest, CloseSendsNothingAndLeavesTheHostNameEmpty)
{
    Show();
    Get<QLineEdit>("txtIPV4")->setText("dsi-1234");
    Press("btnClose");
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(services.sent.empty());
    EXPECT_EQ(window->GetHostName(), "");
}

// Parentheses in the name would change the structure of the "(KV4420DS(HostName ...))" text, so
// the name is refused. An error box is shown, and the window stays open with no host name set.
TEST_F(DigitalHeadTest, AHostNameThatWouldChangeTheCommandIsRefused)
{
    Show();
    Get<QLineEdit>("txtIPV4")->setText("dsi(1)");
    Press("btnConnect");
    EXPECT_TRUE(services.sent.empty());
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    // rfind with position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(boxes->Shown()[0].text.rfind("DSI Hostname: ", 0), 0u);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->GetHostName(), "");
}

} // namespace
