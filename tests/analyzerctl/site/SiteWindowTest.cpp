/*
 * Drives the site setup window and the USB, run and PC logging panels of a connected analyzer
 * through their widgets, found by object name. Each test connects a site through the fixture,
 * feeds instrument replies with Reply, and checks both the widgets and the command lines written
 * to the link since a mark taken on its sent log. The SiteWindow helpers press Apply and answer
 * every queued line, or send a focus-out so a field's check runs. The PcLogAtTheEnd fixture starts
 * a PC log, closes the log file's write descriptor under its worker, and checks that the failed
 * last sync is told in one error box, only once the connection or the main window has ended.
 */
#include "SiteFixture.h"

#include "FluxComputerState.h"
#include "TGPSMaskEdit.h"
#include "TempFolder.h"
#include "TfrmLoggingSmall.h"
#include "TfrmPCLogging.h"
#include "TfrmStatus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

class SiteWindow : public SiteTest {
protected:
    // Apply pressed and every queued line answered; the lines sent.
    Sent Apply()
    {
        // The mark is taken before the click, so SentSince returns only the lines that the click
        // and the answers to it produce.
        const size_t start = link->Sent().size();
        Site<QPushButton>("btnApply")->click();
        // Answering every queued line lets commands that are sent only after an earlier reply
        // arrives appear in the result too.
        AnswerAll();
        return SentSince(start);
    }
    // The keyboard focus leaves the field.
    static void Leave(QWidget* field)
    {
        // sendEvent delivers the event synchronously, so the field's focus-out handling has run
        // when Leave returns; the field never needs the real keyboard focus.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field, &out);
    }
    // The keyboard focus leaves the field of that name and its check runs.
    void Leave(const char* name) const
    {
        Leave(Site<QLineEdit>(name));
        // The field's check runs as a queued call on the window, so the window's posted MetaCall
        // events are flushed here, before the caller asserts on its result.
        QCoreApplication::sendPostedEvents(site, QEvent::MetaCall);
    }
    // Reads the shown text, so an index of -1 reads as an empty string rather than as any entry.
    QString Duration() const { return site->findChild<QComboBox*>("cbUSBSplitInterval")->currentText(); }
};

TEST_F(SiteWindow, SiteSetupButtonShowsAndQueriesInOrder)
{
    ConnectSite(Model4410);
    EXPECT_FALSE(site->isVisible());
    const Sent sent = ShowAnswered();
    // Compared as a whole, so both the order and the number of the four queries of the showing are
    // checked.
    EXPECT_EQ(sent, (Sent{"(Outputs ?)", "(Info ?)", "(MeteoDevices ?)", "(Tube (SetWatts ?))"}));
    EXPECT_TRUE(site->isVisible());
    EXPECT_TRUE(ConnectionForm<TfrmMetadata>(main.get())->isVisible());
    EXPECT_EQ(site->windowTitle().toStdString(), "Site Setup");
    EXPECT_EQ(Site<QTabWidget>("pcMetadata")->currentWidget()->objectName(), "tsUSB");
    // Apply starts enabled even though nothing has been edited yet.
    EXPECT_TRUE(Site<QPushButton>("btnApply")->isEnabled()) << "a fresh window sends its metadata";

    Site<QPushButton>("btnCancel")->click();
    EXPECT_FALSE(site->isVisible());
    EXPECT_FALSE(ConnectionForm<TfrmMetadata>(main.get())->isVisible());
}

TEST_F(SiteWindow, SplitAndFreqInEitherOrderShowThirtyMinutes)
{
    ConnectSite(Model4410);
    ShowAnswered();
    for (const char* line : {"(Outputs(Logging(Split 30)(Freq 10.0)))", "(Outputs(Logging(Freq 1.0)(Split 0)))",
                             "(Outputs(Logging(Freq 10.0)(Split 30)))"}) {
        SCOPED_TRACE(line);
        Reply(line);
        // Every line holding 10.0 also holds Split 30 and must show "30 Minutes" whichever element
        // comes first; the middle line, Freq 1.0 with Split 0, shows "Continuous".
        EXPECT_EQ(Duration(), std::string(line).find("10.0") != std::string::npos ? "30 Minutes" : "Continuous");
    }
    Reply("(Outputs(Logging(Freq 5.0)(Split 60)))");
    // At 5 Hz there is no 60-minute entry, so the combo is left with no current item rather than
    // with a neighbouring one.
    EXPECT_EQ(Site<QComboBox>("cbUSBSplitInterval")->currentIndex(), -1) << "no 1 hour files at 5 Hz";
    Reply("(Outputs(Logging(Freq 2.0)(Split 120)))");
    EXPECT_EQ(Duration(), "2 Hours");

    // Set after the replies, so the Apply below sends the user's choice and not the value the
    // instrument reported.
    Site<QRadioButton>("rbDelete")->setChecked(true); // the user's pick
    const Sent sent = Apply();
    ASSERT_EQ(sent.size(), 1u);
    // Checked as a substring of the one line sent: rate, split, full-disk action, zip and metadata
    // logging appear together and in this order.
    EXPECT_NE(sent[0].find("(Freq 2.0)(Split 120)(Full Delete)(Zip TRUE)(Metadata(Log TRUE))"), std::string::npos)
        << sent[0];
}

TEST_F(SiteWindow, DsAnalyzerHasNoContinuousFiles)
{
    ConnectSite(Model4420DS);
    // The DS output flag is set before showing, so the duration list is already built without its
    // continuous entry when the first reply arrives.
    main->GetFluxState().SetDsOutputSet(true);
    ShowAnswered("(Outputs(Logging(Freq 1.0)(Split 30)))");
    const auto* durations = Site<QComboBox>("cbUSBSplitInterval");
    // Five durations with 30 minutes first: there is no "Continuous" entry on this model.
    ASSERT_EQ(durations->count(), 5);
    EXPECT_EQ(durations->itemText(0), "30 Minutes");
    EXPECT_EQ(Duration(), "30 Minutes");
    // With no continuous entry to pick, a Split 0 reply leaves the previous choice in place.
    Reply("(Outputs(Logging(Split 0)))");
    EXPECT_EQ(Duration(), "30 Minutes") << "Split 0 changes nothing";
    EXPECT_TRUE(Site<QPushButton>("btnInputs")->isHidden());
    EXPECT_EQ(Site<QLabel>("lblCO2Analyzer")->text(), "KV-4420DS");
}

TEST_F(SiteWindow, UsbStateAndCh4HeadGateTheGroups)
{
    ConnectSite(Model4410);
    ShowAnswered();
    auto enabled = [this](const char* name) { return Site<QWidget>(name)->isEnabled(); };
    // States 1 and 5 each lock the setup fields; State 2 unlocks them again, so each pass checks
    // the lock and the release.
    for (int state : {1, 5}) {
        SCOPED_TRACE(state);
        Reply("(Info(USB(State " + std::to_string(state) + ")(Size 100)(Free 50)))");
        for (const char* name : {"txtSiteName", "gbAnemometer", "rbDigitalSonic", "txtNorthSep", "gbLogValuesCO2",
                                 "cbLogFreq"})
            EXPECT_FALSE(enabled(name)) << name;
        Reply("(Info(USB(State 2)(Size 100)(Free 50)))");
        // Only these four are checked as unlocked; the anemometer group and the digital sonic
        // radio are checked only in the locked state.
        for (const char* name : {"txtSiteName", "txtNorthSep", "gbLogValuesCO2", "cbLogFreq"})
            EXPECT_TRUE(enabled(name)) << name;
    }
    // The CH4 fields stay disabled until a CH4 head is reported.
    EXPECT_FALSE(enabled("txtCH4NorthSep")) << "no CH4 head yet";
    Reply("(CH4(Head KV-4470-0042))");
    EXPECT_TRUE(enabled("txtCH4NorthSep"));
    EXPECT_TRUE(enabled("chkListCH4"));
    // Head None is followed by a USB report, and after both the CH4 separation and CH4 log group
    // are disabled.
    Reply("(CH4(Head None))");
    Reply("(Info(USB(State 2)(Size 100)(Free 50)))");
    EXPECT_FALSE(enabled("txtCH4NorthSep"));
    EXPECT_FALSE(enabled("gbLogValuesCH4"));
}

TEST_F(SiteWindow, ApplySendsTheMetadataAndClearsTheFlags)
{
    ConnectSite(Model4410);
    ShowAnswered("(Outputs(Logging(Freq 1.0)(Split 0)(Metadata(Site(latitude -33.9)(longitude 151.25))"
                 "(Instruments(instr_1_manufacturer gill)(instr_1_model wm)(instr_1_port 2)(instr_1_connection 1)))))");
    // The negative latitude is shown as a magnitude with S as its direction.
    EXPECT_EQ(Site<QComboBox>("cmbLatDir")->currentText(), "S");
    // The stored latitude goes through a float: 33.9 becomes about 33.90000153, and 0.00000153
    // degrees times 3600 is about 0.0055 seconds, which shows as 0.005.
    EXPECT_EQ(Site<TGPSMaskEdit>("latitudeEdit")->text(), "33\xC2\xB0 54' 0.005\"") << "read in single precision";
    EXPECT_TRUE(Site<QRadioButton>("rbDigitalSonic")->isChecked());
    EXPECT_EQ(Site<QComboBox>("cmbSonicModel")->currentText(), "Windmaster");
    EXPECT_EQ(Site<QComboBox>("cmbSonicPort")->currentText(), "2");

    // The serial number is typed with a space and must be sent as AB12, without it.
    Site<QLineEdit>("txtSonicSerialNumber")->setText("AB 12");
    Sent sent = Apply();
    ASSERT_EQ(sent.size(), 1u);
    // Longitude goes out with an explicit plus sign, and an instrument slot that was never filled
    // is still sent, as manufacturer and model none.
    for (const char* part : {"(latitude -33.9)", "(longitude +151.25)", "(instr_1_serial_no AB12)",
                             "(instr_1_model wm)", "(instr_1_port 2)", "(instr_1_connection 1)",
                             "(instr_3_manufacturer none)(instr_3_model none)"})
        EXPECT_NE(sent[0].find(part), std::string::npos) << part << " in " << sent[0];
    // A successful Apply disables itself, and pressing it again sends no line at all.
    EXPECT_FALSE(Site<QPushButton>("btnApply")->isEnabled());
    EXPECT_TRUE(Apply().empty()) << "nothing changed sends nothing";

    // Changing only the clock sync sends only the MeteoDevices line, not the whole metadata again.
    Site<QCheckBox>("chkSync")->setChecked(true);
    EXPECT_EQ(Apply(), Sent{"(MeteoDevices(SyncClock TRUE))"});
}

TEST_F(SiteWindow, UnsafeTextIsRefusedAndNothingSent)
{
    ConnectSite(Model4410);
    ShowAnswered();
    // The closing parentheses in the name would end the enclosing lists early if sent as typed, so
    // OK must refuse the name.
    Site<QLineEdit>("txtSiteName")->setText("x)))(Full DeleteAll");
    // Cleared first, so the one box counted below is the one the OK press shows.
    boxes->ClearShown();
    Site<QPushButton>("btnOK")->click();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    EXPECT_NE(boxes->Shown()[0].text.find("Site name"), std::string::npos);
    EXPECT_TRUE(SentSince(link->Sent().size()).empty());
    // The local tree holds no site name, so the refused text was not applied locally either.
    EXPECT_EQ(Value("(KV4410(Outputs(Logging(Metadata(Site(site_name)"), "") << "nothing written";
    // A refused OK leaves the window open and Apply still enabled, so the user can correct the
    // name.
    EXPECT_TRUE(site->isVisible()) << "OK keeps the window open";
    EXPECT_TRUE(Site<QPushButton>("btnApply")->isEnabled());
}

TEST_F(SiteWindow, EmptySeparationsReadAsZeroAndNonNumbersAskOnce)
{
    ConnectSite(Model4410);
    boxes->ClearShown();
    ShowAnswered();
    // The message after << is only evaluated when the expectation fails, so front() is only read
    // from a non-empty list.
    EXPECT_TRUE(boxes->Shown().empty()) << boxes->Shown().front().text;
    // All separations start empty; they read as zero, so the non-zero warning shows without any
    // error box.
    EXPECT_EQ(Site<QLabel>("lblCO2Warning")->text(), "*At least one separation value must be non-zero.*");
    // One non-zero east separation arrives by reply, and leaving the field reruns the check that
    // clears the warning.
    Reply("(Outputs(Logging(Metadata(Instruments(instr_2_east_separation 12)))))");
    Leave("txtEastSep");
    EXPECT_EQ(Site<QLabel>("lblCO2Warning")->text(), "");

    // A non-number opens exactly one box; emptying the field afterwards opens none and shows the
    // height warning instead.
    Site<QLineEdit>("txtSonicHeight")->setText("abc");
    Leave("txtSonicHeight");
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "'abc' is not a valid floating point value");
    Site<QLineEdit>("txtSonicHeight")->setText("");
    Leave("txtSonicHeight");
    EXPECT_EQ(boxes->Shown().size(), 1u);
    EXPECT_FALSE(Site<QLabel>("lblHeightWarning")->isHidden());
}

TEST_F(SiteWindow, SecondSensorReplyReplacesTheFirst)
{
    ConnectSite(Model4410);
    // Four sensors are sent, but the one with no Name element and the one with an empty Name are
    // left out, so two are listed.
    Reply("(MeteoSensors(Sensor(Name TA1)(Type 1)(Units 2)(Value 20.5))(Sensor(Name RH1)(Type 3)(Units 19)"
          "(Value 55))(Sensor(Type 4))(Sensor(Name)(Type 5)))");
    auto* list = Site<QListWidget>("lstSensors");
    ASSERT_EQ(list->count(), 2);
    ShowAnswered();
    // Showing the window clears the sensor list and its detail forms.
    EXPECT_EQ(list->count(), 0) << "showing empties the list";
    Reply("(MeteoSensors(Sensor(Name TA1)(Type 1)(Units 2)(Value 20.5)))");
    // A second MeteoSensors reply replaces the list instead of adding to it: only PA is left, with
    // one detail form.
    Reply("(MeteoSensors(Sensor(Name PA)(Type 2)(Units 4)(Value 101.3)))");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "PA");
    EXPECT_EQ(Site<QStackedWidget>("formDisplay")->count(), 1);
    // Clicking at the centre of the item's rectangle selects it as a user would, which fills the
    // properties panel.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(Site<QLabel>("lblProperties")->text(), "Sensor Properties (PA)");
    const QWidget* form = Site<QStackedWidget>("formDisplay")->currentWidget();
    // Type 2 is shown as "Air pressure" and Units 4 as kPa, as asserted here.
    EXPECT_EQ(form->findChild<QLabel*>("lblType")->text(), "Air pressure");
    EXPECT_EQ(form->findChild<QLabel*>("lblUnits")->text(), "kPa");
    EXPECT_EQ(form->findChild<QLabel*>("lblValue")->text(), "101.3");
}

TEST_F(SiteWindow, Ch4ConnectOpensTheCh4Page)
{
    ConnectSite(Model4410);
    for (const char* siteWindow : {"closed", "open: shown again"}) {
        SCOPED_TRACE(siteWindow);
        // Each pass opens the settings on the CH4 head page and answers its queries before
        // connecting.
        settings->Open(TfrmSettings::Head4470);
        AnswerAll();
        // The first tab is selected before each connect, so the check below proves that the
        // connect itself switches to the CH4 page.
        Site<QTabWidget>("pcMetadata")->setCurrentIndex(0);
        settings->findChild<QLineEdit*>("txtIPV4")->setText("ch4-head");
        settings->findChild<QPushButton*>("btnConnect")->click();
        EXPECT_TRUE(site->isVisible());
        EXPECT_EQ(Site<QTabWidget>("pcMetadata")->currentWidget()->objectName(), "tsCH4");
        EXPECT_TRUE(ConnectionForm<TfrmMetadata>(main.get())->isVisible());
    }
    // OK hides the metadata window again.
    Site<QPushButton>("btnOK")->click();
    EXPECT_FALSE(ConnectionForm<TfrmMetadata>(main.get())->isVisible());
}

TEST_F(SiteWindow, VersionNoteFromTheProgramFolder)
{
    ConnectSite(Model4410);
    boxes->ClearShown();
    Site<QPushButton>("bitVersionInfo")->click();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Information");
    // rfind with a start of 0 only matches at position 0, so this is a prefix test of the box
    // text.
    EXPECT_EQ(boxes->Shown()[0].text.rfind("Sonic anemometer software version\n", 0), 0u);
}

TEST_F(SiteWindow, CoordinateEditRoundTripsEveryMode)
{
    // A standalone edit with no parent, so nothing else reacts to its changes.
    TGPSMaskEdit edit(nullptr);
    struct Case {
        double degrees;
        int mode;
        const char* shown;
    };
    // Mode 2 shows decimal degrees with four places, mode 1 degrees and decimal minutes, mode 0
    // degrees, minutes and seconds. For 151.2093, 0.2093 × 60 = 12.558 minutes and 0.558 × 60 =
    // 33.48 seconds; for 7.25125, 0.25125 × 60 = 15.075 minutes. A negative value is shown without
    // its sign.
    for (const Case& c : {Case{45.123456, 2, "45.1235"}, Case{45.5, 1, "45\xC2\xB0 30.000'"},
                          Case{45.5, 0, "45\xC2\xB0 30' 0.000\""}, Case{151.2093, 0, "151\xC2\xB0 12' 33.480\""},
                          Case{7.25125, 1, "7\xC2\xB0 15.075'"}, Case{-33.9, 2, "33.9"}}) {
        SCOPED_TRACE(c.shown);
        edit.SetMode(c.mode);
        edit.SetValue(c.degrees);
        EXPECT_EQ(edit.text().toStdString(), c.shown);
        // The shown text is rounded, so the value read back only has to agree to within 5e-5 and
        // is always the magnitude.
        EXPECT_NEAR(edit.GetValue(), std::fabs(c.degrees), 5e-5);
        // Feeding the read value back in must reproduce the same text, so each mode's text is
        // stable under a read and a write.
        edit.SetValue(edit.GetValue());
        EXPECT_EQ(edit.text().toStdString(), c.shown) << "reads back as shown";
    }
    edit.SetMode(2);
    // Text typed with a minus sign reads back as a positive magnitude.
    edit.setText("-45.5");
    EXPECT_DOUBLE_EQ(edit.GetValue(), 45.5);
    edit.SetMode(1);
    // setText alone does not store: switching the mode redraws the stored 33.9 left by the last
    // case, 0.9 × 60 = 54 minutes.
    EXPECT_EQ(edit.text().toStdString(), "33\xC2\xB0 54.000'") << "a new mode shows the stored value";
    edit.SetMode(2);
    edit.setText("-45.5");
    // A focus-out commits the typed text, so the next mode switch shows 45.5 as 45 degrees 30
    // minutes.
    Leave(&edit);
    edit.SetMode(1);
    EXPECT_EQ(edit.text().toStdString(), "45\xC2\xB0 30.000'") << "leaving stores the typed value";
}

TEST_F(SiteWindow, UsbPanelsFollowTheReport)
{
    ConnectSite(Model4410);
    TfrmLogging* logging = ConnectionForm<TfrmLogging>(main.get());
    ASSERT_NE(logging, nullptr);
    auto* small = main->GetStatusForm()->findChild<TfrmLoggingSmall*>();
    ASSERT_NE(small, nullptr);
    // Sizes are shown in binary units: 104857600 / 1024² = 100.0 MB and 16000000000 / 1024³ ≈ 14.9
    // GB, each with a trailing space.
    Reply("(Info(USB(State 6)(Size 16000000000)(Free 104857600)))");
    for (QWidget* panel : {static_cast<QWidget*>(logging), static_cast<QWidget*>(small)}) {
        SCOPED_TRACE(panel->objectName().toStdString());
        EXPECT_EQ(panel->findChild<QLabel*>("lblUSBStatus")->text(), "Ready");
        EXPECT_EQ(panel->findChild<QLabel*>("lblUSBFree")->text(), "100.0 MB ");
        EXPECT_EQ(panel->findChild<QLabel*>("lblUSBSize")->text(), "14.9 GB ");
        EXPECT_TRUE(panel->findChild<QPushButton*>("btnStartUSBLogging")->isEnabled());
        EXPECT_TRUE(panel->findChild<QPushButton*>("btnStopUSBLogging")->isEnabled());
        // In state 6 start and stop are enabled on both panels but eject is not.
        EXPECT_FALSE(panel->findChild<QPushButton*>("btnEjectUSB")->isEnabled());
    }
    // The compact panel's USB warning is shown in state 6 and hidden in state 0.
    EXPECT_FALSE(small->findChild<QLabel*>("imgUSBWarning")->isHidden());
    Reply("(Info(USB(State 0)(Size 0)(Free 0)))");
    EXPECT_TRUE(small->findChild<QLabel*>("imgUSBWarning")->isHidden());
    // A state that is not a number leaves the last state's text, "Drive not present", in place.
    Reply("(Info(USB(State x)(Size 0)(Free 0)))");
    EXPECT_EQ(small->findChild<QLabel*>("lblUSBStatus")->text(), "Drive not present") << "unread report ignored";

    Reply("(Info(USB(State 2)(Size 1)(Free 1)))");
    // The Yes answer is queued before the click, because the question is asked from inside the
    // click.
    boxes->PushAnswer(MsgAnswer::Yes);
    size_t mark = link->Sent().size();
    logging->findChild<QPushButton*>("btnEjectUSB")->click();
    EXPECT_EQ(boxes->Shown().back().text, "Are you sure you want to eject the USB device?");
    EXPECT_EQ(boxes->Shown().back().caption, "Continue");
    AnswerAll();
    EXPECT_EQ(SentSince(mark), Sent{"(Command eject_usb)"});
    mark = link->Sent().size();
    logging->findChild<QPushButton*>("btnStartUSBLogging")->click();
    AnswerAll();
    // Starting USB logging first queries the outputs, then sends the start command.
    EXPECT_EQ(SentSince(mark), (Sent{"(Outputs ?)", "(Command start_logging)"}));
    Reply("(Info(USB(State 1)(Size 1)(Free 1)))");
    mark = link->Sent().size();
    small->findChild<QPushButton*>("btnStopUSBLogging")->click();
    AnswerAll();
    EXPECT_EQ(SentSince(mark), Sent{"(Command stop_logging)"});

    // The logging window is hidden until the status panel's flash button opens it.
    EXPECT_FALSE(logging->isVisible());
    main->GetStatusForm()->findChild<QToolButton*>("imgFlash")->click();
    EXPECT_TRUE(logging->isVisible());
}

TEST_F(SiteWindow, UsbButtonsStayGreyedWithoutALink)
{
    // No connection and no link, so every USB command button must stay disabled.
    main->BeginConnection(ConnectionNone, nullptr, Model4410Disconnected, 1.0f, Config, false);
    std::vector<QWidget*> panels = {ConnectionForm<TfrmLogging>(main.get()), main->GetStatusForm()->findChild<TfrmLoggingSmall*>(),
                                    ConnectionForm<TfrmMetadata>(main.get())->findChild<TfrmLogging*>()};
    main->SendCommand("(Info(USB(State 6)(Size 1)(Free 1)))", false);
    for (QWidget* panel : panels) {
        ASSERT_NE(panel, nullptr);
        SCOPED_TRACE(panel->metaObject()->className());
        EXPECT_EQ(panel->findChild<QLabel*>("lblUSBStatus")->text(), "Ready") << "the report is shown";
        // A State 6 report, which enables these buttons when a site is connected, leaves all three
        // disabled on every panel here.
        for (const char* button : {"btnStartUSBLogging", "btnStopUSBLogging", "btnEjectUSB"})
            EXPECT_FALSE(panel->findChild<QPushButton*>(button)->isEnabled()) << button;
    }
}

TEST_F(SiteWindow, CompactPanelShowsTheLastRun)
{
    ConnectSite(Model4410);
    auto* small = main->GetStatusForm()->findChild<TfrmLoggingSmall*>();
    ASSERT_NE(small, nullptr);
    auto* run = small->findChild<QLabel*>("lblRun");
    auto* warning = small->findChild<QLabel*>("imgDataWarning");
    EXPECT_TRUE(run->isHidden());
    // The device list is sent first so the run status that follows belongs to a listed device.
    Reply("(FluxDevices(Device gd-1)(DevList gd-1:169.254.10.20:x:2.3.3))");
    Reply("(Fluxes(Status(Brenmar(RunStatus error)(RunID 417)(LastFile 2024-03-05T103000_result.zip))))");
    EXPECT_FALSE(run->isHidden());
    // The run label shows the last file's name without its "_result.zip" ending.
    EXPECT_EQ(run->text(), "2024-03-05T103000");
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(warning->isHidden());
    // A failed run shows the warning, with the run ID in its tooltip.
    EXPECT_EQ(warning->toolTip(), "The last Brenmar run (417) failed");
    Reply("(FluxDevices(DevList gd-1:10.0.0.5:x:2.3.3))");
    Reply("(Fluxes(Status(Brenmar(RunStatus ok)(LastFile 2024-03-06T103000_result.zip))))");
    EXPECT_TRUE(run->isEnabled());
    EXPECT_TRUE(warning->isHidden());
    // A Model None report for another device hides both the run label and its description.
    Reply("(Fluxes(Status(Glendor(Model None))))");
    EXPECT_TRUE(run->isHidden());
    EXPECT_TRUE(small->findChild<QLabel*>("lblRunDesc")->isHidden());
}

TEST_F(SiteWindow, ConnectionEndFreesTheWindows)
{
    ConnectSite(Model4410);
    // QPointer becomes null when its object is destroyed, which is how the test sees that the
    // windows were freed.
    QPointer<TfrmMetadata> held = site;
    QPointer<TfrmLogging> logging = ConnectionForm<TfrmLogging>(main.get());
    ShowAnswered();
    main->AbandonConnection();
    // The windows are freed through deferred deletion, so DeferredDelete events are flushed for
    // all objects before checking.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(held.isNull());
    EXPECT_TRUE(logging.isNull());
    EXPECT_EQ(ConnectionForm<TfrmMetadata>(main.get()), nullptr);
}

// The descriptor through which this process writes path; -1 when none.
static int DescriptorOf(const std::string& path)
{
    // Each entry in this process's fd folder is a link to the file that descriptor has open.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A link that cannot be read yields an empty path, so that entry is skipped.
        if (std::filesystem::read_symlink(entry.path(), error) != path)
            continue;
        const std::string fd = entry.path().filename().string();
        std::ifstream info("/proc/self/fdinfo/" + fd);
        std::string key;
        std::string flags;
        // fdinfo holds "key value" pairs, one per line; pairs are read until the flags pair or the
        // end of the file.
        while (info >> key >> flags && key != "flags:") {
        }
        // The flags are octal; masked with O_ACCMODE, a descriptor opened only for reading, like
        // the test's own reader, is passed over. For flags 0100001, the mask gives 1, O_WRONLY, so
        // that descriptor is returned.
        if (key == "flags:" && (std::stoi(flags, nullptr, 8) & O_ACCMODE) != O_RDONLY)
            return std::stoi(fd);
    }
    return -1;
}

// A PC log still running as the connection ends: its last sync fails because
// its descriptor was taken from under the log's worker, as a disk that
// reports a lost write only at the end would fail it.
class PcLogAtTheEnd : public SiteTest {
protected:
    // Logs one record into the folder and takes the descriptor; the file's path.
    std::string LogAndLoseTheDescriptor()
    {
        // Each step here uses EXPECT rather than ASSERT, so the helper carries on to the end and
        // still returns the path.
        ConnectSite(Model4410);
        pcLogging = ConnectionForm<TfrmPCLogging>(main.get());
        EXPECT_NE(pcLogging, nullptr);
        pcLogging->findChild<QLineEdit*>("txtPath")->setText(QString::fromStdString(folder.File("LogFile.txt")));
        // The record received before Start gives the time that names the file, 12:14:00, as in the
        // path below.
        Reply("(Data(Date 2024-05-07)(Time 12:14:00:000))");
        pcLogging->findChild<QPushButton*>("btnStart")->click();
        // The record after Start is the one the worker writes into the file.
        Reply("(Data(Date 2024-05-07)(Time 12:14:00:500))");
        const std::string path = folder.File("LogFile-2024-05-07T121400.txt");
        // The log's worker writes the record.
        EXPECT_TRUE(PumpUntil([&] { return Contents(path).find("\nDATA\t") != std::string::npos; }));
        // Looked up only once the record is in the file, so the log's descriptor is surely open.
        const int descriptor = DescriptorOf(path);
        EXPECT_GE(descriptor, 0) << path << " is not open";
        // Cleared before the descriptor is closed, so only the box caused by the closed descriptor
        // is counted.
        boxes->ClearShown();
        ::close(descriptor);
        return path;
    }
    // The one box shown, telling the failed last sync of path.
    void ExpectTheCloseTold(const std::string& path) const
    {
        const std::vector<MessageBoxRequest> shown = boxes->Shown();
        ASSERT_EQ(shown.size(), 1u);
        // The bad descriptor fails the last sync, and the box tells that the last records may not
        // be on disk.
        EXPECT_EQ(shown[0].text, "Unable to write to file: " + path
                                     + ": Bad file descriptor\nIts last records may not have reached the disk.");
        EXPECT_EQ(shown[0].caption, "Error");
        // No write descriptor for the file is left open once the log has ended.
        EXPECT_EQ(DescriptorOf(path), -1);
        // The record written before the descriptor was closed is still in the file.
        EXPECT_NE(Contents(path).find("\nDATA\t"), std::string::npos) << Contents(path);
    }
    static std::string Contents(const std::string& path)
    {
        std::ifstream log(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return {std::istreambuf_iterator<char>(log), {}};
    }

    TempFolder folder;
    // Becomes null when the window is destroyed at the end of the connection.
    QPointer<TfrmPCLogging> pcLogging;
};

// Told once the connection has ended and the window has gone, not from
// inside the end.
TEST_F(PcLogAtTheEnd, AFailedCloseIsToldAfterTheConnectionEnds)
{
    const std::string path = LogAndLoseTheDescriptor();
    main->AbandonConnection();
    // No box may be shown from inside AbandonConnection itself.
    EXPECT_TRUE(boxes->Shown().empty()) << "shown from inside the connection's end";
    // Flushing deferred deletes destroys the logging window; the box is then waited for by running
    // the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pcLogging.isNull());
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    ExpectTheCloseTold(path);
}

// The program ends with the link's thread: the log stops and its failure is
// told as the main window closes, before the program goes.
TEST_F(PcLogAtTheEnd, AFailedCloseIsToldBeforeTheProgramEnds)
{
    const std::string path = LogAndLoseTheDescriptor();
    main->close();
    // Closing the main window tells the failure at once, before the program goes on to end.
    EXPECT_EQ(boxes->Shown().size(), 1u) << "not told before the program ends";
    // The test waits until the connection window has closed once, then drains the events before
    // checking the box.
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.closes == 1; }));
    QCoreApplication::processEvents();
    ExpectTheCloseTold(path);
}
