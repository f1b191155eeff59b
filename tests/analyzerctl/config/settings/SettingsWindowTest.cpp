/*
 * Exercises the settings window of a connected instrument through its widgets, the test timers and
 * the link that the fixture provides. Each test connects as a model, opens a page by number,
 * drives controls by object name, and then checks two things: the lines written to the link,
 * counted from a mark on link->Sent(), and the message boxes recorded in boxes. Replies are fed in
 * with Deliver, so the order of Deliver calls, clicks and timer advances decides which change
 * flags are up when Apply runs. An acknowledgement reply clears the page's flags, and a flagged
 * page keeps the user's edits against later records. The fixture class adds helpers for visible
 * tabs, user clock edits, polling by advancing timers, and starting an integration from the page.
 */
#include "SettingsFixture.h"

#include "DataItems.h"
#include "IniFile.h"
#include "Item.h"
#include "SettingsFolder.h"
#include "TfrmMetadata.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <QFile>

namespace {

using namespace std::chrono_literals;

// The queries sent on opening after the model's own ones, in the order the link must see them;
// Join appends them so each expected list keeps the model part first.
const Sent CommonQueries = {"(Network ?)", "(FlowBox ?)", "(Clock ?)", "(CH4 ?)", "(MeteoDevices ?)", "(Info ?)"};

// Takes first by value, so the caller's list is untouched, and appends second behind it; for
// example {"(Reg ?)", "(Tube ?)"} joined with CommonQueries gives eight lines with the two model
// queries first.
Sent Join(Sent first, const Sent& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

// Helpers used by every test below; each finds widgets through Control<T> by object name. The
// polling and apply helpers take a mark before they act, so earlier traffic never appears in what
// they return.
class SettingsWindow : public SettingsTest {
protected:
    // Returns the captions the user can see: an empty list when the whole tab bar is hidden,
    // otherwise only the tabs whose isTabVisible is true, in tab order.
    std::vector<std::string> VisibleTabs() const
    {
        auto* pages = Control<QTabWidget>("pcSettings");
        std::vector<std::string> tabs;
        // A hidden bar means one page is shown alone; listing its hidden tabs here would make a
        // single-page open look like the general view.
        if (!pages->tabBar()->isVisible())
            return tabs;
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->isTabVisible(i))
                tabs.push_back(pages->tabText(i).toStdString());
        }
        return tabs;
    }
    // The page on top of pcSettings; tests compare its objectName with the page they asked for.
    QWidget* Current() const { return Control<QTabWidget>("pcSettings")->currentWidget(); }

    // The instrument's clock arrives, then the user steps the seconds up.
    void UserSetsClock(const char* time, const char* date)
    {
        // The record fills both pickers first. Activate then gives the window focus so the key
        // press reaches the picker.
        Deliver(link, std::string("(Data(Time ") + time + ")(Date " + date + "))");
        Activate();
        auto* picker = Control<QTimeEdit>("timePicker");
        picker->setFocus();
        // Selecting the seconds section makes Up add exactly one second, for example 09:05:06
        // becomes 09:05:07, which later tests expect as Time 090507; the key press is a user edit
        // and flags the Time page.
        picker->setCurrentSection(QDateTimeEdit::SecondSection);
        QTest::keyClick(picker, Qt::Key_Up);
    }
    // The lines sent while the clock moves on by step.
    Sent Polls(std::chrono::milliseconds step)
    {
        // The count before the advance is the mark, so every line the timers trigger during step
        // is returned and nothing sent earlier is.
        const size_t mark = link->Sent().size();
        timers->Advance(step);
        return SentSince(mark);
    }
    // The meteorological query 10 s after the window's construction, answered.
    void SkipConstructionQuery()
    {
        // The window sends this query once, 10 s after it is built; answering it here keeps it out
        // of the polls a test measures next.
        EXPECT_EQ(Polls(10s), Sent{"(MeteoDevices ?)"});
        Deliver(link, "(Ack(Received TRUE))");
    }
    // Apply pressed; the lines it sent.
    Sent Apply()
    {
        // Clicking btnApply takes the same path as the user; a page that fails its checks sends
        // nothing and shows a box instead, so tests read an empty result together with
        // boxes->Shown().
        const size_t mark = link->Sent().size();
        Control<QPushButton>("btnApply")->click();
        return SentSince(mark);
    }
    // The set-up the page hands the main window as an integration starts;
    // null when the page refused. The page then takes its idle look again.
    IntegrationSetup* StartFromPage()
    {
        // StartIntegration returns null when a field is refused; IntegrationRecordFromThePage
        // shows that integration.ini exists only when a set-up comes back. Calling EndIntegration
        // at once puts the page back into its idle button states before the next case.
        IntegrationPage& page = *settings;
        IntegrationSetup* setup = page.StartIntegration();
        page.EndIntegration();
        return setup;
    }
};

// Model4410 asks for its registers and the tube before the common queries. Replies are not user
// edits, so Apply stays disabled after the answered open, and this model shows the PTP row.
TEST_F(SettingsWindow, OpeningQueriesFollowTheModel)
{
    ConnectAs(Model4410);
    EXPECT_EQ(OpenAnswered(TfrmSettings::General), Join({"(Reg ?)", "(Tube ?)"}, CommonQueries));
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle().toStdString(), "Settings");
    EXPECT_FALSE(Control<QLabel>("lblPTP")->isHidden());
}

// The DS head queries register 7 only and no tube, then the common six; it hides both the PTP
// label and its combo box.
TEST_F(SettingsWindow, OpeningQueriesOfTheDsHead)
{
    ConnectAs(Model4420DS);
    EXPECT_EQ(OpenAnswered(TfrmSettings::General), Join({"(Reg(Reg7 ?)"}, CommonQueries));
    EXPECT_TRUE(Control<QLabel>("lblPTP")->isHidden());
    EXPECT_TRUE(Control<QComboBox>("cmbPTP")->isHidden());
}

TEST_F(SettingsWindow, PagesCaptionsAndWidth)
{
    ConnectAs(Model4410);
    // Pages 0, 9 and 11 all open the general view with these five tabs and the plain caption.
    const std::vector<std::string> general = {"Time", "Network", "Manual", "Advanced", "Integration"};
    for (unsigned page : {0u, 9u, 11u}) {
        SCOPED_TRACE(page);
        settings->Open(page);
        EXPECT_EQ(VisibleTabs(), general);
        EXPECT_EQ(settings->windowTitle().toStdString(), "Settings");
    }
    // Page number, the object name the tab widget must have on top, and the caption the window
    // must carry.
    struct Case {
        unsigned page;
        const char* pageName;
        const char* caption;
    };
    for (const Case& c : {Case{1, "tsTime", "Settings"}, Case{2, "tsNetwork", "Settings"},
                          Case{3, "tsManual", "Settings"}, Case{4, "tsAdvanced", "Settings"},
                          Case{5, "ts4470", "KV-4470"}, Case{7, "tsFlow", "Flow Module"},
                          Case{8, "tsIntegration", "Settings"}, Case{10, "tsHIT", "Heated Intake Tube"}}) {
        SCOPED_TRACE(c.page);
        settings->Open(c.page);
        EXPECT_TRUE(VisibleTabs().empty()) << "the page is shown alone";
        EXPECT_EQ(Current()->objectName().toStdString(), c.pageName);
        EXPECT_EQ(settings->windowTitle().toStdString(), c.caption);
    }
    // After every single page above has been opened, the width is still the standard 987; only the
    // Veldra page widens it, as checked next.
    EXPECT_EQ(settings->width(), 987);

    AnswerAll();
    // Picking the data sub-tab first lets the test see that opening the Veldra page switches back
    // to tsInstrument.
    Control<QTabWidget>("tsVeldraData")->setCurrentWidget(Control<QWidget>("tsData"));
    // Marked after AnswerAll, so only lines sent by the Veldra open are counted.
    const size_t mark = link->Sent().size();
    settings->Open(TfrmSettings::Veldra);
    EXPECT_EQ(settings->windowTitle().toStdString(), "Veldra System");
    EXPECT_EQ(settings->width(), 1350);
    EXPECT_EQ(Control<QTabWidget>("tsVeldraData")->currentWidget()->objectName(), "tsInstrument");
    EXPECT_EQ(SentSince(mark), Sent{"(MeteoDevices(DevList Refresh)"}) << "the list refresh goes first";
    settings->Open(TfrmSettings::Network);
    EXPECT_EQ(settings->width(), 1350) << "the wide window stays wide";
}

// Closed and opened again, the Flow Module dialog stands where it was, also
// after the window system moved it (as the user drags it), where the dialog
// would centre itself over the main window again.
TEST_F(SettingsWindow, TheFlowModuleOpensAgainWhereItWas)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Flow);
    // The top-left corner in screen coordinates is the place the dialog must return to on the next
    // open.
    const QPoint opened = settings->geometry().topLeft();
    Control<QPushButton>("btnCancel")->click();
    OpenAnswered(TfrmSettings::Flow);
    EXPECT_EQ(settings->geometry().topLeft(), opened);

    // Down: the window is as wide as the offscreen screen.
    const QPoint dragged = opened + QPoint(0, 41);
    settings->windowHandle()->setPosition(dragged);
    // The window system moves the window asynchronously; PumpUntil processes events until the
    // widget reports the new place, and the assertion stops the test if it never does, since the
    // next check would mean nothing.
    ASSERT_TRUE(PumpUntil([&] { return settings->geometry().topLeft() == dragged; }));
    Control<QPushButton>("btnCancel")->click();
    OpenAnswered(TfrmSettings::Flow);
    EXPECT_EQ(settings->geometry().topLeft(), dragged);
}

TEST_F(SettingsWindow, EachPageShowsWhenOpenedAgainAndAfterAnother)
{
    ConnectAs(Model4410);
    // Page numbers paired with the object name each must show, one entry for every single page.
    const std::vector<std::pair<unsigned, const char*>> pages = {
        {5, "ts4470"}, {6, "tsVeldra"}, {7, "tsFlow"}, {10, "tsHIT"}, {1, "tsTime"},
        {2, "tsNetwork"}, {3, "tsManual"}, {4, "tsAdvanced"}, {8, "tsIntegration"}};
    // Checks both that the current page is the one asked for and that the page widget itself is
    // visible within the dialog, so a page left hidden from an earlier single-page view is caught.
    auto expectShown = [&](const char* pageName) {
        EXPECT_EQ(Current()->objectName().toStdString(), pageName);
        EXPECT_TRUE(Current()->isVisibleTo(settings)) << "the page itself shows";
    };
    // Cancel hides the dialog between two opens of the same page; the second open must show that
    // page again.
    for (const auto& [page, pageName] : pages) {
        SCOPED_TRACE(pageName);
        settings->Open(page);
        expectShown(pageName);
        Control<QPushButton>("btnCancel")->click();
        settings->Open(page);
        expectShown(pageName);
    }
    // Nine pages give 81 ordered pairs, each page also after itself; after each first page the
    // general view must show its current page again.
    for (const auto& [first, firstName] : pages) {
        for (const auto& [second, secondName] : pages) {
            SCOPED_TRACE(std::string(firstName) + " then " + secondName);
            settings->Open(first);
            settings->Open(second);
            expectShown(secondName);
        }
        settings->Open(TfrmSettings::General);
        EXPECT_TRUE(Current()->isVisibleTo(settings)) << "the general view after " << firstName;
    }
}

TEST_F(SettingsWindow, ToolbarAndMenuOpenTheirPages)
{
    ConnectAs(Model4410);
    // A main-window control that should open the dialog, and the page that must then be on top.
    struct Case {
        std::function<void()> action;
        const char* pageName;
    };
    for (const Case& c : {Case{[&] { main->findChild<QToolButton*>("tb4470")->click(); }, "ts4470"},
                          Case{[&] { main->findChild<QToolButton*>("tbVeldra")->click(); }, "tsVeldra"},
                          Case{[&] { main->findChild<QAction*>("FlowModule1")->trigger(); }, "tsFlow"},
                          Case{[&] { main->findChild<QAction*>("IntakeTube1")->trigger(); }, "tsHIT"}}) {
        SCOPED_TRACE(c.pageName);
        // Hiding first makes the visibility check prove that the action itself showed the window.
        settings->hide();
        c.action();
        EXPECT_TRUE(settings->isVisible());
        EXPECT_EQ(Current()->objectName().toStdString(), c.pageName);
    }
    // The settings button opens the general view, the same five tabs as in PagesCaptionsAndWidth.
    main->findChild<QToolButton*>("tbSettings")->click();
    EXPECT_EQ(VisibleTabs().size(), 5u);
}

TEST_F(SettingsWindow, RecordsMoveTheClockUntilTheUserEditsIt)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Time);
    auto* timePicker = Control<QTimeEdit>("timePicker");
    auto* datePicker = Control<QDateEdit>("datePicker");
    // Data records carry the instrument clock; the milliseconds are dropped, so 13:07:45:120 shows
    // as 13:07:45.
    Deliver(link, "(Data(Time 13:07:45:120)(Date 2024-03-05))");
    EXPECT_EQ(timePicker->time(), QTime(13, 7, 45));
    EXPECT_EQ(datePicker->date(), QDate(2024, 3, 5));
    // Hour 25 and February 30 are no valid time or date; each picker keeps its last value instead
    // of being cleared.
    Deliver(link, "(Data(Time 25:00:00:000)(Date 2024-02-30))");
    EXPECT_EQ(timePicker->time(), QTime(13, 7, 45)) << "no valid time";
    EXPECT_EQ(datePicker->date(), QDate(2024, 3, 5)) << "no valid date";
    // Records are not user changes, so Apply stays disabled.
    EXPECT_FALSE(ApplyEnabled());

    const size_t mark = link->Sent().size();
    // OK with no page flagged sends nothing and only hides the window.
    Control<QPushButton>("btnOK")->click();
    EXPECT_TRUE(SentSince(mark).empty()) << "records alone send nothing";
    EXPECT_FALSE(settings->isVisible());
    Deliver(link, "(Data(Time 14:00:00:000)(Date 2024-04-01))");
    EXPECT_EQ(timePicker->time(), QTime(13, 7, 45)) << "a hidden window waits";

    OpenAnswered(TfrmSettings::Time);
    EXPECT_EQ(timePicker->time(), QTime(14, 0, 0)) << "and shows the latest record's clock when shown";
    EXPECT_EQ(datePicker->date(), QDate(2024, 4, 1));
    EXPECT_FALSE(ApplyEnabled()) << "as no change of the user's";
    // The user edit flags the Time page, which is what enables Apply.
    UserSetsClock("10:00:00:000", "2024-03-05");
    EXPECT_TRUE(ApplyEnabled());
    Deliver(link, "(Data(Time 10:00:05:000)(Date 2024-03-06))");
    // The user's 10:00:01 stays though the record says 10:00:05, while the unedited date follows
    // the record to March 6; time and date are flagged separately.
    EXPECT_EQ(timePicker->time(), QTime(10, 0, 1)) << "the user's entry stays";
    EXPECT_EQ(datePicker->date(), QDate(2024, 3, 6)) << "the date was not edited";
    // Time and date go as digits without separators: 10:00:01 becomes 100001 and 2024-03-06
    // becomes 20240306.
    EXPECT_EQ(Apply(), Sent{"(Clock(Time 100001)(Date 20240306))"});
    Deliver(link, "(Ack(Received TRUE))");
    Deliver(link, "(Data(Time 10:00:09:000)(Date 2024-03-06))");
    EXPECT_EQ(timePicker->time(), QTime(10, 0, 9)) << "the acknowledgement clears the flags";
}

TEST_F(SettingsWindow, ClockAndNetworkGoAsOneLineFromTheNetworkPageOnly)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Network);
    // DHCP mode disables the address fields; the received name and type are what Apply sends,
    // without the address.
    Deliver(link, "(Network(Name lab1)(IP(Type dhcp)(Address 10.0.0.9)))");
    EXPECT_TRUE(Control<QRadioButton>("chkDHCP")->isChecked());
    EXPECT_FALSE(Control<QLineEdit>("txtIP")->isEnabled()) << "DHCP greys the address fields";
    UserSetsClock("09:05:06:000", "2024-03-05");
    // With the Network page on top, the clock edit and the network settings go in one line, clock
    // first; under DHCP the network part holds only the name and IP type.
    EXPECT_EQ(Apply(), Sent{"(Clock(Time 090507)(Date 20240305))(Network(Name lab1)(IP(Type dhcp)))"});
    // AnswerAll acknowledges what was sent, so the next Apply from the same page carries the clock
    // alone.
    AnswerAll();
    UserSetsClock("09:05:06:000", "2024-03-05");
    EXPECT_EQ(Apply(), Sent{"(Clock(Time 090507)(Date 20240305))"}) << "the acknowledgement clears the flags";
    AnswerAll();

    Deliver(link, "(Network(Name lab2))");
    UserSetsClock("09:05:06:000", "2024-03-05");
    // A new network name has arrived, but with the Time page on top Apply leaves the network part
    // out.
    Control<QTabWidget>("pcSettings")->setCurrentWidget(Control<QWidget>("tsTime"));
    EXPECT_EQ(Apply(), Sent{"(Clock(Time 090507)(Date 20240305))"}) << "network edits go only from their page";
}

TEST_F(SettingsWindow, StaticAddressGroup)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Network);
    // Static mode enables the address fields; the MAC is only displayed, and Apply below sends the
    // other fields without it.
    Deliver(link, "(Network(Name lab1)(IP(Type static)(Address 10.0.0.5)(Netmask 255.255.255.0)"
                  "(Gateway 10.0.0.1)(MAC 00:11:22:33:44:55)))");
    EXPECT_TRUE(Control<QRadioButton>("chkStatic")->isChecked());
    EXPECT_TRUE(Control<QLineEdit>("txtIP")->isEnabled());
    EXPECT_EQ(Control<QLabel>("lblMAC")->text().toStdString(), "00:11:22:33:44:55");
    EXPECT_EQ(Apply(), Sent{"(Network(Name lab1)(IP(Type static)(Address 10.0.0.5)(Netmask 255.255.255.0)"
                            "(Gateway 10.0.0.1)))"});

    Activate();
    Control<QLineEdit>("txtIP")->setFocus();
    // A closing parenthesis in the address would split the bracketed command, so Apply refuses and
    // shows an Error box.
    QTest::keyClick(Control<QLineEdit>("txtIP"), Qt::Key_ParenRight);
    EXPECT_TRUE(Apply().empty());
    ASSERT_FALSE(boxes->Shown().empty());
    EXPECT_EQ(boxes->Shown().back().caption, "Error");
    // rfind from position 0 matches only at the start, so this checks that the message begins with
    // the words.
    EXPECT_EQ(boxes->Shown().back().text.rfind("IP address", 0), 0u) << boxes->Shown().back().text;
}

TEST_F(SettingsWindow, NameAndNumberFieldsDropForeignKeys)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::General);
    Activate();
    auto* name = Control<QLineEdit>("txtName");
    name->clear();
    name->setFocus();
    // Space and underscore are dropped while letters, digits, dot and hyphen stay: lab 1_x.b-2
    // becomes lab1x.b-2.
    QTest::keyClicks(name, "lab 1_x.b-2");
    EXPECT_EQ(name->text().toStdString(), "lab1x.b-2");
    // Editing keys still work; Backspace removes the last character.
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(name->text().toStdString(), "lab1x.b-");

    // Choosing the time stop enables txtStopTime so it takes the keys below.
    Control<QRadioButton>("rbTimeStop")->setChecked(true);
    auto* stopTime = Control<QLineEdit>("txtStopTime");
    stopTime->setFocus();
    // The minus sign and the x are dropped while digits and the exponent letter stay, giving 1e3,
    // which the start reads as 1000.
    QTest::keyClicks(stopTime, "-1e3x");
    EXPECT_EQ(stopTime->text().toStdString(), "1e3");
    const IntegrationSetup* setup = StartFromPage();
    ASSERT_NE(setup, nullptr);
    EXPECT_FLOAT_EQ(setup->stopValue, 1000.0f);
}

TEST_F(SettingsWindow, ClockSyncAndZone)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Time);
    Deliver(link, "(Clock(PTP masteronly)(Zone Europe/Berlin))");
    auto* ptp = Control<QComboBox>("cmbPTP");
    // masteronly matches no entry of the combo box, so index 0 is shown.
    EXPECT_EQ(ptp->currentIndex(), 0) << "an unknown mode shows Off";
    EXPECT_EQ(Control<QComboBox>("cmbTimeZone")->currentText().toStdString(), "Europe/Berlin");
    Activate();
    ptp->setFocus();
    // One Down key moves from the first entry to the next, which is sent as automatic together
    // with the unchanged zone.
    QTest::keyClick(ptp, Qt::Key_Down);
    EXPECT_EQ(Apply(), Sent{"(Clock(PTP automatic)(Zone Europe/Berlin))"});
}

TEST_F(SettingsWindow, ChopperRegisterAfterTheWarning)
{
    // reply sets register 7, choose is a radio button that does not match it, and sent is the
    // register line that choice produces; the value depends on the model, so rb30 sends 48 for
    // Model4410.
    struct Case {
        int model;
        const char* reply;
        const char* choose;
        const char* sent;
    };
    for (const Case& c : {Case{Model4420DS, "(Reg(Reg7 30))", "rb5", "(Reg(Reg7 5))"},
                          Case{Model4410, "(Reg(Reg7 188))", "rb30", "(Reg(Reg7 48))"}}) {
        SCOPED_TRACE(c.sent);
        ConnectAs(c.model);
        OpenAnswered(TfrmSettings::Advanced);
        Deliver(link, c.reply);
        EXPECT_FALSE(Control<QRadioButton>(c.choose)->isChecked());
        Control<QRadioButton>(c.choose)->click();
        // Answering No to the warning sends nothing and greys Apply, yet the page stays flagged,
        // so the Yes answer lets OK send the register.
        boxes->PushAnswer(MsgAnswer::No);
        EXPECT_TRUE(Apply().empty());
        EXPECT_EQ(boxes->Shown().back().caption, "Warning");
        EXPECT_FALSE(ApplyEnabled());
        boxes->PushAnswer(MsgAnswer::Yes);
        const size_t mark = link->Sent().size();
        Control<QPushButton>("btnOK")->click();
        EXPECT_EQ(SentSince(mark), Sent{c.sent}) << "No kept the flag";
        // Dropping the connection destroys its settings form, so each case starts with a new
        // window.
        main->AbandonConnection();
        EXPECT_EQ(ConnectionForm<TfrmSettings>(main.get()), nullptr);
    }
    ConnectAs(Model4410);
    Deliver(link, "(Reg(Reg7 188))");
    OpenAnswered(TfrmSettings::Advanced);
    // The value 100 matches no radio button; rb5 stays checked and the page is not flagged.
    Deliver(link, "(Reg(Reg7 100))");
    EXPECT_TRUE(Control<QRadioButton>("rb5")->isChecked()) << "an unknown value changes nothing";
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(SettingsWindow, RebootAsksFirst)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Network);
    size_t mark = link->Sent().size();
    // PushAnswer queues the answer the next box takes; No must leave the link untouched.
    boxes->PushAnswer(MsgAnswer::No);
    Control<QPushButton>("btnRestart")->click();
    EXPECT_TRUE(SentSince(mark).empty());
    EXPECT_EQ(boxes->Shown().back().text, "Are you sure you want to reboot the instrument?");
    EXPECT_EQ(boxes->Shown().back().caption, "Continue");
    // The mark is not moved, so seeing only the reset line proves that the No click sent nothing.
    boxes->PushAnswer(MsgAnswer::Yes);
    Control<QPushButton>("btnRestart")->click();
    EXPECT_EQ(SentSince(mark), Sent{"(Program(Reset TRUE))"});
}

TEST_F(SettingsWindow, ManualCommandClearsTheMemoOnlyForItsModels)
{
    struct Case {
        int model;
        bool cleared;
    };
    for (const Case& c : {Case{Model4410, true}, Case{Model4420DS, false}}) {
        SCOPED_TRACE(c.model);
        ConnectAs(c.model);
        OpenAnswered(TfrmSettings::Manual);
        auto* memo = Control<QPlainTextEdit>("memCommand");
        // The two memo lines go in one write, each ended with CR LF.
        memo->setPlainText("(Outputs(RS232(Freq 10)))\n(Reg(Reg7 5))");
        const size_t mark = link->Sent().size();
        Control<QPushButton>("btnCommand")->click();
        EXPECT_EQ(SentSince(mark), Sent{"(Outputs(RS232(Freq 10)))\r\n(Reg(Reg7 5))\r\n"});
        // The memo is emptied only on the acknowledgement, and only for Model4410; for the DS head
        // the text stays for another send.
        Deliver(link, "(Ack(Received TRUE))");
        EXPECT_EQ(memo->toPlainText().isEmpty(), c.cleared);
        main->AbandonConnection();
    }
}

TEST_F(SettingsWindow, LoggingToUsbGreysTheInstrumentPages)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::General);
    Deliver(link, "(Network(IP(Type dhcp)))");
    // Controls that change the instrument; they grey while the USB state is 1 or 5 and come back
    // at 2.
    const char* instrument[] = {"datePicker", "cmbTimeZone", "txtName", "chkStatic", "memCommand", "rb5", "rbKobu"};
    for (const char* state : {"1", "5"}) {
        SCOPED_TRACE(state);
        Deliver(link, std::string("(Info(USB(State ") + state + ")))");
        for (const char* name : instrument)
            EXPECT_FALSE(Control<QWidget>(name)->isEnabled()) << name;
        // Integration, reboot and the data lists stay usable while logging.
        for (const char* name : {"cmbIntegrator", "btnRestart", "lvVeldraData", "lv9210"})
            EXPECT_TRUE(Control<QWidget>(name)->isEnabled()) << name;
        Deliver(link, "(Info(USB(State 2)))");
        for (const char* name : instrument)
            EXPECT_TRUE(Control<QWidget>(name)->isEnabled()) << name;
        EXPECT_FALSE(Control<QWidget>("txtIP")->isEnabled()) << "DHCP greys the address group again";
    }
    Deliver(link, "(Info(USB(State 1)))");
    Deliver(link, "(Info(USB(State x)))");
    EXPECT_FALSE(Control<QWidget>("txtName")->isEnabled()) << "a state that is no number changes nothing";
}

TEST_F(SettingsWindow, IntegrationRecordFromThePage)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Integration);
    // stopButton picks the stop mode; stopText goes to txtStopChannel for rbChannelStop and to
    // txtStopTime otherwise. The last four fields are the expected set-up and are read only for
    // accepted cases.
    struct Case {
        const char* start; // null: start immediately
        const char* stopButton;
        const char* stopText;
        bool valid;
        const char* message;
        int startWhenReached;
        float startValue;
        int stopMode;
        float stopValue;
    };
    const char* startMessage = "Enter a floating point number for the integration start value.";
    const char* stopMessage = "Enter a floating point number for the integration stop value.";
    const char* timeMessage = "Enter an integer for the integration stop duration.";
    // Threshold 400 with channel stop 410 gives startWhenReached 1 and stopMode 1; a time stop of
    // 1.5 is accepted though the message asks for an integer; 1,5 is refused without any box.
    for (const Case& c : {Case{nullptr, "rbTimeStop", "30", true, nullptr, 0, 0, 2, 30},
                          Case{"400", "rbChannelStop", "410", true, nullptr, 1, 400, 1, 410},
                          Case{nullptr, "rbTimeStop", "1.5", true, nullptr, 0, 0, 2, 1.5f},
                          Case{"1e3", "rbManualStop", "", true, nullptr, 1, 1000, 0, 0},
                          Case{"", "rbManualStop", "", false, startMessage, 0, 0, 0, 0},
                          Case{nullptr, "rbChannelStop", "x", false, stopMessage, 0, 0, 0, 0},
                          Case{nullptr, "rbTimeStop", "", false, timeMessage, 0, 0, 0, 0},
                          Case{nullptr, "rbTimeStop", "1,5", false, nullptr, 0, 0, 0, 0}}) {
        SCOPED_TRACE(std::string(c.stopButton) + " " + c.stopText);
        // Removing the file first lets the exists check show whether this case wrote it.
        QFile::remove(QString::fromStdString(GetSettingsDir() + "integration.ini"));
        boxes->ClearShown();
        Control<QRadioButton>(c.start ? "rbThresholdStart" : "rbManualStart")->setChecked(true);
        Control<QLineEdit>("txtStartChannel")->setText(c.start ? c.start : "");
        Control<QRadioButton>(c.stopButton)->setChecked(true);
        Control<QLineEdit>(c.stopButton == std::string("rbChannelStop") ? "txtStopChannel" : "txtStopTime")
            ->setText(c.stopText);
        const IntegrationSetup* setup = StartFromPage();
        EXPECT_EQ(setup != nullptr, c.valid);
        EXPECT_EQ(QFile::exists(QString::fromStdString(GetSettingsDir() + "integration.ini")), c.valid);
        if (c.message) {
            // A refused case shows exactly one Error box with the field's message.
            ASSERT_EQ(boxes->Shown().size(), 1u);
            EXPECT_EQ(boxes->Shown()[0].text, c.message);
            EXPECT_EQ(boxes->Shown()[0].caption, "Error");
            Apply();
            ASSERT_EQ(boxes->Shown().size(), 2u) << "the page stays flagged, and Apply checks it again";
            EXPECT_EQ(boxes->Shown()[1].text, c.message);
            continue;
        }
        EXPECT_TRUE(boxes->Shown().empty());
        // Here the refusal showed no box, so the set-up fields are read only for accepted cases.
        if (!c.valid)
            continue;
        EXPECT_EQ(setup->startWhenReached, c.startWhenReached);
        EXPECT_FLOAT_EQ(setup->startValue, c.startValue);
        EXPECT_EQ(setup->stopMode, c.stopMode);
        EXPECT_FLOAT_EQ(setup->stopValue, c.stopValue);
    }
}

TEST_F(SettingsWindow, IntegrationChannelsAndStoredPage)
{
    ConnectAs(Model4410);
    DataItems* items = main->GetDataItems();
    std::vector<xnode*> channels;
    // The channels offered are the data items with flag 0x10 set, in item order, and the combo box
    // must list exactly as many.
    for (int i = 0; i < items->Count(); ++i) {
        if (items->GetItem(i)->GetFlags() & 0x10)
            channels.push_back(items->GetItem(i)->GetNode());
    }
    auto* list = Control<QComboBox>("cmbIntegrator");
    ASSERT_EQ(list->count(), int(channels.size()));
    ASSERT_FALSE(channels.empty());
    // Before the page has been opened, a start uses the first channel with manual start and stop,
    // and the start edit stays disabled.
    EXPECT_EQ(StartFromPage()->channel, channels.front());
    EXPECT_TRUE(Control<QRadioButton>("rbManualStart")->isChecked());
    EXPECT_TRUE(Control<QRadioButton>("rbManualStop")->isChecked());
    EXPECT_FALSE(Control<QLineEdit>("txtStartChannel")->isEnabled());

    OpenAnswered(TfrmSettings::Integration);
    // The last entry maps to the last flagged item; the accepted start stores txtStopTime under
    // panIntegration in integration.ini.
    list->setCurrentIndex(list->count() - 1);
    Control<QRadioButton>("rbTimeStop")->setChecked(true);
    Control<QLineEdit>("txtStopTime")->setText("30");
    const IntegrationSetup* setup = StartFromPage();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->channel, channels.back());
    EXPECT_EQ(IniFile(GetSettingsDir() + "integration.ini").ReadString("panIntegration", "txtStopTime", ""), "30");

    settings->close();
    // Edits made while the window is closed are overwritten from integration.ini when it is shown
    // again.
    Control<QRadioButton>("rbManualStop")->setChecked(true);
    Control<QLineEdit>("txtStopTime")->setText("");
    OpenAnswered(TfrmSettings::Integration);
    EXPECT_TRUE(Control<QRadioButton>("rbTimeStop")->isChecked()) << "restored at the next showing";
    EXPECT_EQ(Control<QLineEdit>("txtStopTime")->text().toStdString(), "30");
    EXPECT_TRUE(Control<QLineEdit>("txtStopTime")->isEnabled());
    EXPECT_FALSE(ApplyEnabled()) << "the Info reply cleared what the restore flagged";
}

TEST_F(SettingsWindow, IntegrationOnAndOffDriveTheMainWindow)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Integration);
    auto* on = Control<QToolButton>("sbIntegrationOn");
    auto* off = Control<QToolButton>("sbIntegrationOff");
    auto* mainOff = main->findChild<QToolButton*>("sbOff");
    Control<QRadioButton>("rbTimeStop")->setChecked(true);
    Control<QLineEdit>("txtStopTime")->setText("30");
    // Starting from the page puts the main window into integration, so its Off button enables; the
    // page takes its running look with On grey, Off live and the channel choice locked.
    on->click();
    EXPECT_TRUE(mainOff->isEnabled()) << "the main window integrates";
    EXPECT_FALSE(on->isEnabled());
    EXPECT_TRUE(off->isEnabled());
    EXPECT_FALSE(Control<QWidget>("cmbIntegrator")->isEnabled());
    EXPECT_FALSE(ApplyEnabled());

    // Off reverses all of it; the edit states come from the radio buttons, so with a time stop
    // only the time edit is enabled.
    off->click();
    EXPECT_FALSE(mainOff->isEnabled());
    EXPECT_TRUE(on->isEnabled());
    EXPECT_FALSE(off->isEnabled());
    EXPECT_TRUE(Control<QWidget>("txtStopTime")->isEnabled());
    EXPECT_FALSE(Control<QWidget>("txtStopChannel")->isEnabled()) << "the radio buttons re-grey their edits";
    EXPECT_FALSE(Control<QWidget>("txtStartChannel")->isEnabled());

    // Starting from the main window with a bad stop time shows the page's error and starts
    // nothing.
    Control<QLineEdit>("txtStopTime")->setText("abc");
    main->findChild<QToolButton*>("sbOn")->click();
    EXPECT_FALSE(mainOff->isEnabled()) << "a bad field starts nothing";
    EXPECT_TRUE(off->isEnabled()) << "the page keeps its running look";
    EXPECT_EQ(boxes->Shown().back().text, "Enter an integer for the integration stop duration.");

    main->AbandonConnection();
    EXPECT_EQ(ConnectionForm<TfrmSettings>(main.get()), nullptr);
    // The deferred-delete pass destroys the form that was dropped with the connection, so the main
    // window's start finds no page and does nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main->StartIntegration();
    EXPECT_FALSE(mainOff->isEnabled()) << "the page went with the connection";
}

TEST_F(SettingsWindow, FlowModuleModesAndPart)
{
    ConnectAs(Model4410);
    Deliver(link, "(FlowBox(BusAddress 32)(State 1)(SetFlowRate 160))");
    OpenAnswered(TfrmSettings::Flow);
    auto* slider = Control<QSlider>("trackFlow");
    // A different rate moves the slider to 150, shown as 15.0 in tenths, and flags the page.
    Deliver(link, "(FlowBox(BusAddress 32)(State 1)(SetFlowRate 150))");
    EXPECT_TRUE(Control<QRadioButton>("rbSetFlow")->isChecked());
    EXPECT_EQ(slider->value(), 150);
    EXPECT_EQ(Control<QLabel>("lblSetFlow")->text(), "15.0");
    EXPECT_TRUE(ApplyEnabled()) << "a reply that moves the slider flags the page";
    EXPECT_EQ(Apply(), Sent{"(FlowBox(BusAddress 32)(State 1)(SetFlowRate 150))"});
    Deliver(link, "(Ack(Received TRUE))");

    // State 2 selects motor mode with a slider range of 0 to 100; the combo box shows Off, which
    // Apply sends as state 0 with the same rate.
    Deliver(link, "(FlowBox(BusAddress 40)(State 2)(SetFlowRate 32843))");
    EXPECT_TRUE(Control<QRadioButton>("rbSetMotor")->isChecked()) << "the acknowledgement clears the flags";
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 75);
    EXPECT_EQ(Control<QLabel>("lblSetFlow")->text(), "75.0");
    EXPECT_EQ(Control<QLabel>("lblFlowLabel")->text(), "Flow Rate (%):");
    EXPECT_EQ(Control<QLabel>("lblMid")->text(), "50");
    EXPECT_TRUE(Control<QLabel>("lblNominal")->isHidden());
    EXPECT_EQ(Control<QComboBox>("cbFlowState")->currentText(), "Off");
    EXPECT_EQ(Apply(), Sent{"(FlowBox(BusAddress 40)(State 0)(SetFlowRate 32843))"});

    Deliver(link, "(FlowBox(BusAddress 50)(State 1)(SetFlowRate 120))");
    EXPECT_EQ(Control<QSpinBox>("udFlowAddress")->value(), 40) << "edits stay while the page is flagged";

    // Flow mode sets the range from 100 to 180 in tenths, labelled 10 and 18; the motor value 75
    // lies below it, so the slider clamps to 100, shown as 10.0.
    Control<QRadioButton>("rbSetFlow")->click();
    EXPECT_EQ(slider->minimum(), 100);
    EXPECT_EQ(Control<QLabel>("lblMin")->text(), "10");
    EXPECT_EQ(Control<QLabel>("lblMax")->text(), "18");
    EXPECT_FALSE(Control<QLabel>("lblNominal")->isHidden());
    EXPECT_EQ(Control<QLabel>("lblSetFlow")->text(), "10.0") << "the slider clamps into the flow range";

    // 14.96 shows with one decimal as 15.0 and the pressure with two as 1.23; the volume label
    // keeps its dash placeholder because no value for it arrived.
    Deliver(link, "(Data(MeasFlowRate 14.96)(FlowPressure 1.234))");
    EXPECT_EQ(Control<QLabel>("lblMeasuredFlow")->text(), "15.0");
    EXPECT_EQ(Control<QLabel>("lblFlowPres")->text(), "1.23");
    EXPECT_EQ(Control<QLabel>("lblVolFlow")->text(), "----------");
}

// Each scale label reads under the handle's place for its value, in both modes.
TEST_F(SettingsWindow, FlowScaleLabelsSitUnderTheirValues)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Flow);
    auto* slider = Control<QSlider>("trackFlow");
    // Asks the style where the handle would sit for value with the slider's own range and ticks,
    // and returns its centre x in window coordinates so it can be compared with the labels.
    auto handleCentre = [slider](int value) {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = Qt::Horizontal;
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = value;
        option.sliderValue = value;
        option.tickPosition = slider->tickPosition();
        option.tickInterval = slider->tickInterval();
        const QRect handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        return slider->mapTo(slider->window(), handle.center()).x();
    };
    // A label is under a value when its horizontal span covers the handle's centre and its top
    // lies below the slider's top.
    auto expectUnder = [&](const char* name, int value) {
        const QLabel* label = Control<QLabel>(name);
        const QRect shown(label->mapTo(label->window(), QPoint(0, 0)), label->size());
        EXPECT_LE(shown.left(), handleCentre(value)) << name;
        EXPECT_GE(shown.right(), handleCentre(value)) << name;
        EXPECT_GT(shown.top(), slider->mapTo(slider->window(), QPoint(0, 0)).y()) << name << " lies below";
    };
    // Both the standard and the wide window width, since the labels must follow the slider in
    // each.
    for (const QSize size : {QSize(987, 431), QSize(1350, 431)}) {
        SCOPED_TRACE(size.width());
        settings->setFixedSize(size);
        Control<QRadioButton>("rbSetMotor")->click();
        // processEvents lets the layout finish after the mode switch before positions are read.
        QCoreApplication::processEvents();
        expectUnder("lblMin", 0);
        expectUnder("lblMid", 50);
        expectUnder("lblMax", 100);
        Control<QRadioButton>("rbSetFlow")->click();
        QCoreApplication::processEvents();
        expectUnder("lblMin", 100);
        expectUnder("lblNominal", 150);
        expectUnder("lblMax", 180);
    }
}

TEST_F(SettingsWindow, FlowPollRunsOnTheFlowPageUntilAnEdit)
{
    ConnectAs(Model4410);
    // Done first, so the 10 s construction query does not show up among the flow polls.
    SkipConstructionQuery();
    OpenAnswered(TfrmSettings::Time);
    EXPECT_EQ(Polls(3s), Sent{}) << "only the Flow Module page polls";
    OpenAnswered(TfrmSettings::Flow);
    // The first poll comes 3 s after the Flow page opens, not before.
    EXPECT_EQ(Polls(2900ms), Sent{});
    EXPECT_EQ(Polls(100ms), Sent{"(FlowBox ?)"});
    Deliver(link, "(Ack(Received TRUE))");
    EXPECT_EQ(Polls(3s), Sent{"(FlowBox ?)"}) << "every 3 s";
    Deliver(link, "(Ack(Received TRUE))");
    Deliver(link, "(FlowBox(BusAddress 33)(State 1)(SetFlowRate 160))");
    EXPECT_EQ(Polls(6s), Sent{}) << "a reply that moves the controls stops the poll";
    EXPECT_TRUE(ApplyEnabled());

    OpenAnswered(TfrmSettings::Flow);
    // A user edit on the page stops the poll too.
    Control<QSpinBox>("udFlowAddress")->setValue(100);
    EXPECT_EQ(Polls(6s), Sent{});
    OpenAnswered(TfrmSettings::Flow);
    // Closing the window stops it as well.
    settings->close();
    EXPECT_EQ(Polls(6s), Sent{});
}

TEST_F(SettingsWindow, IntakeTubeStatusPowerAndPart)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::IntakeTube);
    EXPECT_EQ(Control<QLabel>("lblTubeStatus")->text(), "--");
    // 2.56 puts the slider at 25, shown as 2.5; status 65535 reads Application Error, 31.25 shows
    // as 31.2 and 11.96 as 12.0.
    Deliver(link, "(Tube(Status 65535)(SetWatts 2.56)(BoardTemp 31.25)(Vin 11.96))");
    EXPECT_EQ(Control<QSlider>("trackWatts")->value(), 25);
    EXPECT_EQ(Control<QLabel>("lblWatts")->text(), "2.5");
    EXPECT_EQ(Control<QLabel>("lblTubeStatus")->text(), "Application Error");
    EXPECT_EQ(Control<QLabel>("lblBoardTemp")->text(), "31.2");
    EXPECT_EQ(Control<QLabel>("lblVin")->text(), "12.0");
    EXPECT_TRUE(ApplyEnabled());
    // Apply sends the slider value divided by ten with one decimal.
    EXPECT_EQ(Apply(), Sent{"(Tube(SetWatts 2.5))"});
    Deliver(link, "(Ack(Received TRUE))");
    // Moving the slider to 30 flags the page, so the next status record leaves the labels alone;
    // Apply then sends 3.0.
    Control<QSlider>("trackWatts")->setValue(30);

    Deliver(link, "(Tube(Status 1)(SetWatts 4))");
    EXPECT_EQ(Control<QLabel>("lblTubeStatus")->text(), "Application Error") << "edits stay";
    EXPECT_EQ(Apply(), Sent{"(Tube(SetWatts 3.0))"});
    Deliver(link, "(Ack(Received TRUE))");
    // After the acknowledgement, status 7 reads Unknown and the power of 4 shows as 4.0.
    Deliver(link, "(Tube(Status 7)(SetWatts 4))");
    EXPECT_EQ(Control<QLabel>("lblTubeStatus")->text(), "Unknown");
    EXPECT_EQ(Control<QLabel>("lblWatts")->text(), "4.0");
}

TEST_F(SettingsWindow, IntakeTubeAdvancedOptionsAndProgress)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::IntakeTube);
    auto* group = Control<QGroupBox>("gbHIT");
    EXPECT_EQ(group->height(), 220);
    EXPECT_TRUE(Control<QWidget>("panUpdate")->isHidden());
    // The update checkbox grows the group from 220 to 275 pixels to show the update panel, and a
    // second click shrinks it back.
    Control<QCheckBox>("chkTubeUpdate")->click();
    EXPECT_EQ(group->height(), 275);
    EXPECT_FALSE(Control<QWidget>("panUpdate")->isHidden());
    Control<QCheckBox>("chkTubeUpdate")->click();
    EXPECT_EQ(group->height(), 220);

    group->setEnabled(false);
    // Progress is a fraction, so 0.5 shows as 50; the group stays disabled until the end.
    Deliver(link, "(TubeUpdate(Progress 0.5))");
    EXPECT_EQ(Control<QProgressBar>("pbUpdate")->value(), 50);
    EXPECT_FALSE(group->isEnabled());
    size_t mark = link->Sent().size();
    // Progress 1 re-enables the group, queries the tube again and reports success.
    Deliver(link, "(TubeUpdate(Progress 1))");
    EXPECT_EQ(Control<QProgressBar>("pbUpdate")->value(), 100);
    EXPECT_TRUE(group->isEnabled());
    EXPECT_EQ(SentSince(mark), Sent{"(Tube ?)"});
    EXPECT_EQ(boxes->Shown().back().text,
              "The update completed successfully.  Please verify power settings and restart logging.");
    EXPECT_EQ(boxes->Shown().back().caption, "Success");

    Deliver(link, "(Ack(Received TRUE))");
    group->setEnabled(false);
    mark = link->Sent().size();
    // Progress -1 re-enables the group, sends no query and shows the error box.
    Deliver(link, "(TubeUpdate(Progress -1))");
    EXPECT_TRUE(group->isEnabled());
    EXPECT_TRUE(SentSince(mark).empty());
    EXPECT_EQ(boxes->Shown().back().caption, "Error");
    EXPECT_EQ(boxes->Shown().back().text, "An error occurred while updating the intake tube. Cycle power on the "
                                           "intake tube and try the update again.");
}

TEST_F(SettingsWindow, IntakeTubeFirmwareUpdateNeedsTheDriveAndAName)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::IntakeTube);
    Control<QCheckBox>("chkTubeUpdate")->click();
    auto* update = Control<QPushButton>("btnUpdate");
    struct Case {
        const char* state;
        const char* message;
    };
    for (const Case& c :
         {Case{"1", "You must stop logging data before the intake tube can be updated."},
          Case{"0", "Make sure you have the USB drive inserted that contains the intake tube firmware update."}}) {
        SCOPED_TRACE(c.state);
        Deliver(link, std::string("(Info(USB(State ") + c.state + ")))");
        const size_t mark = link->Sent().size();
        emit update->clicked(); // logging greys the button; the handler still refuses
        EXPECT_TRUE(SentSince(mark).empty());
        ASSERT_FALSE(boxes->Shown().empty());
        EXPECT_EQ(boxes->Shown().back().text, c.message);
        EXPECT_EQ(boxes->Shown().back().caption, "Warning");
    }

    Deliver(link, "(Info(USB(State 2)))");
    size_t mark = link->Sent().size();
    // PushText queues the text the next input box returns; an empty name sends nothing.
    boxes->PushText("");
    update->click();
    EXPECT_EQ(boxes->Shown().back().caption, "Enter file name");
    EXPECT_EQ(boxes->Shown().back().text, "Name of firmware file you placed on the USB drive");
    // A name with parentheses would split the bracketed command and is refused with an Error box.
    boxes->PushText("hit(x).hex");
    update->click();
    EXPECT_EQ(boxes->Shown().back().caption, "Error");
    EXPECT_TRUE(SentSince(mark).empty()) << "a cancelled or unsafe name sends nothing";
    EXPECT_TRUE(Control<QGroupBox>("gbHIT")->isEnabled());

    // A plain name is sent; the group greys, the status reads Updating and the bar starts again at
    // 0.
    boxes->PushText("hit.hex");
    update->click();
    EXPECT_EQ(SentSince(mark), Sent{"(TubeUpdate(Name hit.hex))"});
    EXPECT_FALSE(Control<QGroupBox>("gbHIT")->isEnabled());
    EXPECT_EQ(Control<QLabel>("lblTubeStatus")->text(), "Updating");
    EXPECT_EQ(Control<QProgressBar>("pbUpdate")->value(), 0);
    Deliver(link, "(Ack(Received TRUE))");
    Deliver(link, "(TubeUpdate(Progress 1))");
    EXPECT_TRUE(Control<QGroupBox>("gbHIT")->isEnabled());
}

TEST_F(SettingsWindow, HeadListConnectAndApply)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Head4470);
    auto* list = Control<QTreeWidget>("lv4470");
    // Entries are name:address:field:version; one with only three parts is skipped. The first row
    // reads None, and each head's columns are name, version and address.
    Deliver(link, "(CH4(Head head1)(State Connected)(DevList head1:192.168.0.7:x:1.2.3,head2:10.0.0.9:y:1.2.4,"
                  "bad:1.2.3.4:z))");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "None");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "head1");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "1.2.3");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "192.168.0.7");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "head2");
    EXPECT_EQ(Control<QLabel>("lblHeadName")->text(), "head1");
    EXPECT_EQ(Control<QLabel>("lblHeadState")->text(), "Connected");

    // Choosing a row copies its name into txtIPV4 and flags the page.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(Control<QLineEdit>("txtIPV4")->text(), "head1");
    EXPECT_TRUE(ApplyEnabled());
    Control<QLineEdit>("txtIPV4")->setText("typed.host");
    EXPECT_EQ(Apply(), Sent{"(CH4(Head head1))"}) << "Apply sends the chosen row, never the typed host";
    Deliver(link, "(Ack(Received TRUE))");

    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_EQ(Apply(), Sent{"(CH4(Head None))"});
    Deliver(link, "(Ack(Received TRUE))");

    // A list holding only a short entry leaves just the None row.
    Deliver(link, "(CH4(DevList lone:10.0.0.1))");
    EXPECT_EQ(list->topLevelItemCount(), 1) << "short entries leave the row None alone";
    // Connect with parentheses in the host sends nothing, shows an error and keeps the dialog
    // open; the metadata form stays hidden.
    Control<QLineEdit>("txtIPV4")->setText("head(2)");
    size_t mark = link->Sent().size();
    Control<QPushButton>("btnConnect")->click();
    EXPECT_TRUE(SentSince(mark).empty());
    EXPECT_EQ(boxes->Shown().back().caption, "Error");
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(ConnectionForm<TfrmMetadata>(main.get())->isVisible());

    // An empty host connects as None, hides the settings and shows the metadata form, after which
    // Apply is disabled.
    Control<QLineEdit>("txtIPV4")->clear();
    Control<QPushButton>("btnConnect")->click();
    EXPECT_EQ(SentSince(mark), Sent{"(CH4(Head None))"});
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(ConnectionForm<TfrmMetadata>(main.get())->isVisible());
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(SettingsWindow, HeadDisconnectAndConnectBesideOtherEdits)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Head4470);
    UserSetsClock("10:00:00:000", "2024-05-01");
    // Connect sends the typed host at once and leaves the other flagged pages as they are.
    Control<QLineEdit>("txtIPV4")->setText("head9");
    size_t mark = link->Sent().size();
    Control<QPushButton>("btnConnect")->click();
    EXPECT_EQ(SentSince(mark), Sent{"(CH4(Head head9))"});
    EXPECT_TRUE(ApplyEnabled()) << "the clock edit keeps Apply";
    Deliver(link, "(Ack(Received TRUE))");
    // Connect showed the site setup: its four showing queries are answered.
    for (const char* reply : {"(Outputs(Logging(Freq 1.0)))", "(Ack(Received TRUE))", "(Ack(Received TRUE))",
                              "(Ack(Received TRUE))"}) {
        // The timers move 50 ms before each reply is delivered.
        timers->Advance(std::chrono::milliseconds(50));
        Deliver(link, reply);
    }

    OpenAnswered(TfrmSettings::Head4470);
    mark = link->Sent().size();
    // Disconnect sends None and writes None into the host field.
    Control<QPushButton>("btnDisconnect")->click();
    EXPECT_EQ(SentSince(mark), Sent{"(CH4(Head None))"});
    EXPECT_EQ(Control<QLineEdit>("txtIPV4")->text(), "None");
}

namespace {

// Entries read name:type:serial:state:address; met2 lacks the address and met3 has only three
// fields, which the tables below show.
const char* const MeteoList = "met1:SUTRON:123:Ready:10.1.1.2,kb1:KOBU:77:Idle:10.1.1.3,met2:SUTRON:9:Ready,"
                              "met3:SUTRON:9";

// Every cell text, row by row and column by column, so a whole tree can be compared with one table
// literal.
std::vector<std::vector<std::string>> Rows(const QTreeWidget* list)
{
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        std::vector<std::string> row;
        for (int column = 0; column < list->columnCount(); ++column)
            row.push_back(list->topLevelItem(i)->text(column).toStdString());
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST_F(SettingsWindow, MeteoLoggerListsPerTypeAndApply)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Veldra);
    for (const char* name : {"rbKobu", "rbSutron", "rbCSI"})
        EXPECT_FALSE(Control<QRadioButton>(name)->isChecked()) << name << ": none checked at first";
    EXPECT_TRUE(Control<QWidget>("btnPathcraftUtilityLaunch")->isHidden()) << "no utility path in the environment";
    auto* list = Control<QTreeWidget>("lv9210");
    // The reply's Model checks the matching type button, and the list shows only entries of that
    // type after the None row, so kb1 and met3 are absent.
    Deliver(link, std::string("(MeteoDevices(DevList ") + MeteoList + ")(Device met1)(DeviceState Ready)"
                  "(Model SUTRON)(ProdID S9210)(Serial 123)(Version 2.1)(Program p.cr1))");
    EXPECT_TRUE(Control<QRadioButton>("rbSutron")->isChecked()) << "the model's binding";
    using Table = std::vector<std::vector<std::string>>;
    EXPECT_EQ(Rows(list), (Table{{"None", "-", "-", "-"}, {"met1", "10.1.1.2", "123", "Ready"},
                                 {"met2", "", "9", "Ready"}}));
    EXPECT_EQ(Control<QLabel>("lbl9210Name")->text(), "met1");
    EXPECT_EQ(Control<QLabel>("lblVeldraProductID")->text(), "S9210");
    EXPECT_EQ(Control<QLabel>("lblVeldraOS")->text(), "2.1");
    EXPECT_TRUE(Control<QWidget>("lblVeldraProgram")->isHidden());
    EXPECT_TRUE(Control<QWidget>("panCSI")->isHidden());

    // Switching the type refills the list with that type's entries.
    Control<QRadioButton>("rbKobu")->click();
    EXPECT_EQ(Rows(list), (Table{{"None", "-", "-", "-"}, {"kb1", "10.1.1.3", "77", "Idle"}}));
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(Apply(), Sent{"(MeteoDevices(Device kb1)(Model SUTRON))"}) << "a Kobu goes as a Sutron";
    Deliver(link, "(Ack(Received TRUE))");

    // The rbCSI type swaps the panels, shows the program name and sends the typed address as the
    // device.
    Control<QRadioButton>("rbCSI")->click();
    EXPECT_FALSE(Control<QWidget>("panCSI")->isHidden());
    EXPECT_TRUE(Control<QWidget>("panSutron")->isHidden());
    EXPECT_FALSE(Control<QWidget>("lblVeldraProgram")->isHidden());
    EXPECT_EQ(Control<QLabel>("lblVeldraProgram")->text(), "p.cr1");
    Control<QLineEdit>("txt9210Name")->setText("10.0.0.20");
    EXPECT_EQ(Apply(), Sent{"(MeteoDevices(Device 10.0.0.20)(Model CSI))"});
    Deliver(link, "(Ack(Received TRUE))");
    // Parentheses in the address make Apply refuse with an Error box.
    Control<QLineEdit>("txt9210Name")->setText("10.0.0.20)(Model X");
    EXPECT_EQ(Apply(), Sent{});
    EXPECT_EQ(boxes->Shown().back().caption, "Error");
    EXPECT_NE(boxes->Shown().back().text.find("Datalogger IP address"), std::string::npos);

    // Under rbSutron, Apply needs a chosen row; with none chosen it sends nothing and stays silent
    // while the logger is Ready, but shows a message once the state is different.
    Control<QRadioButton>("rbSutron")->click();
    const size_t shown = boxes->Shown().size();
    EXPECT_EQ(Apply(), Sent{}) << "no row chosen";
    EXPECT_EQ(boxes->Shown().size(), shown) << "a logger in state Ready needs no message";
    Deliver(link, "(MeteoDevices(DeviceState Connecting))");
    Control<QLineEdit>("txt9210Name")->setText("10.0.0.21");
    EXPECT_EQ(Apply(), Sent{});
    EXPECT_EQ(boxes->Shown().back().text, "You need to choose a Sutron 9210 from the list");
}

TEST_F(SettingsWindow, MeteoOpeningChecksTheLoggerOfTheModel)
{
    ConnectAs(Model4410);
    // A model that matches no type checks no button.
    Deliver(link, "(MeteoDevices(Model XYZ))");
    OpenAnswered(TfrmSettings::Veldra);
    for (const char* name : {"rbKobu", "rbSutron", "rbCSI"})
        EXPECT_FALSE(Control<QRadioButton>(name)->isChecked()) << name;
    struct Case {
        const char* model;
        const char* button;
    };
    // CR1000, CR3000 and CSI check rbCSI; None, Unknown and KOBU check rbKobu; SUTRON checks
    // rbSutron.
    for (const Case& c : {Case{"CR1000", "rbCSI"}, Case{"None", "rbKobu"}, Case{"CR3000", "rbCSI"},
                          Case{"Unknown", "rbKobu"}, Case{"CSI", "rbCSI"}, Case{"KOBU", "rbKobu"},
                          Case{"SUTRON", "rbSutron"}}) {
        SCOPED_TRACE(c.model);
        Deliver(link, std::string("(MeteoDevices(Model ") + c.model + "))");
        OpenAnswered(TfrmSettings::Veldra);
        EXPECT_TRUE(Control<QRadioButton>(c.button)->isChecked());
        EXPECT_FALSE(ApplyEnabled()) << "the Info reply clears what the check flagged";
    }
}

TEST_F(SettingsWindow, MeteoConnectDisconnectAndTimers)
{
    ConnectAs(Model4410);
    // SinceConnection is subtracted so the 10 s are counted from the window's construction.
    EXPECT_EQ(Polls(9900ms - SinceConnection()), Sent{});
    EXPECT_EQ(Polls(100ms), Sent{"(MeteoDevices ?)"}) << "10 s after construction";
    Deliver(link, "(Ack(Received TRUE))");
    EXPECT_EQ(Polls(20s), Sent{}) << "once";

    Deliver(link, std::string("(MeteoDevices(DevList ") + MeteoList + ")(Model SUTRON)(DeviceState Ready))");
    OpenAnswered(TfrmSettings::Veldra);
    size_t mark = link->Sent().size();
    // Connect with the current row unchanged sends nothing and starts no follow-up query.
    Control<QPushButton>("btn9210Connect")->click();
    EXPECT_EQ(SentSince(mark), Sent{}) << "nothing changed";
    EXPECT_EQ(Polls(10s), Sent{}) << "no query without a change";

    auto* list = Control<QTreeWidget>("lv9210");
    list->setCurrentItem(list->topLevelItem(1));
    Control<QPushButton>("btn9210Connect")->click();
    // After a new row is chosen, Connect sends once; a second click adds nothing, and Apply is not
    // enabled.
    EXPECT_EQ(SentSince(mark), Sent{"(MeteoDevices(Device met1)(Model SUTRON))"});
    EXPECT_FALSE(ApplyEnabled());
    Control<QPushButton>("btn9210Connect")->click();
    EXPECT_EQ(SentSince(mark), Sent{"(MeteoDevices(Device met1)(Model SUTRON))"}) << "sent once";
    Deliver(link, "(Ack(Received TRUE))");
    // 10 s after the acknowledged connect, a device query follows.
    EXPECT_EQ(Polls(10s), Sent{"(MeteoDevices ?)"});
    Deliver(link, "(Ack(Received TRUE))");

    Deliver(link, "(MeteoSensors(Sensor(Name TA)(Type 1)(Units 2)(Value 12.5)))");
    ASSERT_EQ(Control<QTreeWidget>("lvVeldraData")->topLevelItemCount(), 1);
    UserSetsClock("10:00:00:000", "2024-05-01");
    mark = link->Sent().size();
    // Disconnect sends None for device and model and clears the sensor rows, while the clock edit
    // stays flagged.
    Control<QPushButton>("btn9210Disconnect")->click();
    EXPECT_EQ(SentSince(mark), Sent{"(MeteoDevices(Device None)(Model None))"});
    EXPECT_EQ(Control<QTreeWidget>("lvVeldraData")->topLevelItemCount(), 0);
    EXPECT_TRUE(ApplyEnabled()) << "the clock edit keeps Apply";
    Deliver(link, "(Ack(Received TRUE))");
    EXPECT_EQ(Polls(10s), Sent{"(MeteoDevices ?)"});
    Deliver(link, "(Ack(Received TRUE))");

    // A typed name without a chosen row is refused, yet the follow-up query still comes 10 s
    // later.
    Control<QRadioButton>("rbSutron")->click();
    list->clearSelection();
    Control<QLineEdit>("txt9210Name")->setText("met9");
    mark = link->Sent().size();
    Control<QPushButton>("btn9210Connect")->click();
    EXPECT_EQ(SentSince(mark), Sent{});
    EXPECT_EQ(boxes->Shown().back().text, "You need to choose a Sutron 9210 from the list");
    EXPECT_EQ(Polls(10s), Sent{"(MeteoDevices ?)"}) << "a Connect that tried to send queries too";
    Deliver(link, "(Ack(Received TRUE))");

    EXPECT_EQ(Polls(30s), Sent{"(MeteoDevices(DevList Refresh)"}) << "60 s after opening on the page";
    Deliver(link, "(Ack(Received TRUE))");
    Control<QCheckBox>("chkAutoRefresh")->click();
    EXPECT_EQ(Polls(60s), Sent{}) << "the timer ticks and sends nothing";
    mark = link->Sent().size();
    Control<QPushButton>("btnMeteoRefresh")->click();
    EXPECT_EQ(SentSince(mark), Sent{"(MeteoDevices(DevList Refresh)"});
    Deliver(link, "(Ack(Received TRUE))");
    Control<QCheckBox>("chkAutoRefresh")->click();
    // Closing stops the refresh timer although auto refresh was checked again just before.
    settings->close();
    EXPECT_EQ(Polls(120s), Sent{}) << "closing stops the refresh";
}

TEST_F(SettingsWindow, MeteoSensorRowsFromEachReply)
{
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Veldra);
    auto* sensors = Control<QTreeWidget>("lvVeldraData");
    // Type and unit codes map to names, and codes with no name read as other or unknown. 21abc
    // still reads as the PAR type, a value that is no number shows as NAN, and 1e3 is kept as
    // written.
    Deliver(link, "(MeteoSensors(Sensor(Name TA)(Type 1)(Units 2)(Value 12.5))"
                  "(Sensor(Name PAR)(Type 21abc)(Units 7)(Value abc))(Sensor(Name X)(Type 99)(Units 0)(Value 1e3))"
                  "(Sensor(Name Q)(Type x)(Units 99)(Value -4)))");
    using Table = std::vector<std::vector<std::string>>;
    EXPECT_EQ(Rows(sensors), (Table{{"TA", "Air temperature", "C", "12.5"},
                                    {"PAR", "Photosyn. photon flux density (PAR)", "umol/m^2/s^1", "NAN"},
                                    {"X", "other", "unknown", "1e3"},
                                    {"Q", "unknown", "other", "-4"}}));
    Deliver(link, "(MeteoSensors(Sensor(Name RH)(Type 2)(Units 3)(Value 55)))");
    ASSERT_EQ(sensors->topLevelItemCount(), 1) << "a second reply replaces the rows";
    EXPECT_EQ(sensors->topLevelItem(0)->text(0), "RH");
}
