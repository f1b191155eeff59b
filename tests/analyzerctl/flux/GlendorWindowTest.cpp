/*
 * Tests the flux window over GlendorTest's scripted link. Deliver feeds text that stands for
 * analyzer replies, link->Sent() records what the window writes, and AnswerAll acknowledges each
 * command so queued ones go out. Most tests take a mark of Sent() before an action and compare the
 * lines written after it, while message boxes are captured in boxes instead of being shown.
 * Opening and closing, the device list and Connect, status filling the pages, window placement and
 * every settings page's commands and errors are covered.
 */
#include "GlendorFixture.h"
#include "IniFile.h"
#include "TfrmHelp.h"
#include "TempFolder.h"
#include "WhenShown.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>


namespace {

// The gd2 entry carries a fifth field, shown in the list as "fe80::1". "bad" has only an address,
// and it produces no row: the list holds the None row plus gd1 and gd2.
const char* const DevList = "gd1:10.0.0.5:x:2.2.60,gd2:10.0.0.6:x:2.2.40:fe80..1,bad:1.2.3.4";

// A new-model status with low USB space, zero satellites, a no-data UART state, a soil-flux host
// and a camera whose fields select index 1 of the camera box.
const char* const NewUnitStatus =
    "(Fluxes(Status(Glendor(Model GD2)(SerialNo S-17)(Version 2.3.1)(BMVersion 7.1,build 9)(USB(Free 1048576))"
    "(GPS(NumSat 0))(UARTS(State Connecting [no data]))(5620(HostName soil1))"
    "(Camera(HostName cam1)(MACAddr None)(Model cc5mpx)(Company CSI)))))";

} // namespace

TEST_F(GlendorTest, GlendorButtonShowsTheWindowWhichQueriesTheUnit)
{
    // The connection's queued commands are acknowledged first, so that after the mark only the
    // window's queries appear.
    AnswerAll();
    const size_t mark = link->Sent().size();
    main->findChild<QToolButton*>("tbFlux")->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Glendor");
    // The refresh timer runs only while the window is open; closing it stops the timer.
    EXPECT_TRUE(RefreshTimer()->isActive());
    EXPECT_EQ(SentSince(mark), (std::vector<std::string>{"(Fluxes(Status ?))", "(Server ?))", "(AltServer ?))",
                                                         "(FluxDevices ?)"}));
    form->close();
    EXPECT_FALSE(RefreshTimer()->isActive());
}

TEST_F(GlendorTest, DeviceListRowsAndCopy)
{
    ReportDevices(DevList, "None");
    auto* list = Control<QTreeWidget>("lvFlux");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "None");
    // Column 3 shows "-" for the None row and for entries without a fifth field.
    EXPECT_EQ(list->topLevelItem(0)->text(3), "-");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "-");
    EXPECT_EQ(list->topLevelItem(2)->text(1), "2.2.40");
    EXPECT_EQ(list->topLevelItem(2)->text(3), "fe80::1");

    // An empty DevList leaves only the None row.
    Deliver(link, "(FluxDevices(DevList ))");
    EXPECT_EQ(list->topLevelItemCount(), 1);

    ReportDevices(DevList, "None");
    QApplication::clipboard()->setText("untouched");
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // Ctrl+C with no row selected leaves the clipboard as it was.
    QCoreApplication::sendEvent(list, &copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "untouched");
    SelectRow("gd1");
    QCoreApplication::sendEvent(list, &copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "2.2.60\r\n10.0.0.5\r\n-\r\n");
}

TEST_F(GlendorTest, ConnectChoosesTheUnitWhateverTheReplyOrder)
{
    ReportDevices(DevList, "None");
    AnswerAll();
    const size_t mark = link->Sent().size();
    Press("btnFluxConnect");
    // Connect with no selection raises only this box.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Please select a Glendor to connect to."});

    SelectRow("gd1");
    Press("btnFluxConnect");
    // The label stays empty until the analyzer's reply names the unit.
    EXPECT_TRUE(Text("lblSelected").isEmpty());
    AnswerAll();
    EXPECT_EQ(SentSince(mark),
              (std::vector<std::string>{"(FluxDevices(Device gd1))", "(FluxDevices ?)", "(Fluxes(Status ?))"}));
    // The analyzer's reply names the list before the chosen unit.
    ReportDevices(DevList, "gd1");
    EXPECT_EQ(Text("lblSelected"), "gd1");
    EXPECT_EQ(main->GetFluxState().FluxAddress(), "10.0.0.5");
    // A unit at 2.2.60 counts as having a status server; the streamed version appears on failure.
    EXPECT_TRUE(main->GetFluxState().HasStatusServer()) << "2.2.60";

    // The other order, and a unit that leaves the list keeps its address.
    Deliver(link, "(FluxDevices(Device gd2)(DevList " + std::string(DevList) + "))");
    // The chosen unit's address is applied when Device comes before DevList, too.
    EXPECT_EQ(main->GetFluxState().FluxAddress(), "10.0.0.6");
    ReportDevices("gd1:10.0.0.5:x:2.2.60", "gd2");
    // When gd2 drops out of the list, the last known address is kept.
    EXPECT_EQ(main->GetFluxState().FluxAddress(), "10.0.0.6");

    // Disconnect tells the analyzer "None".
    const size_t again = link->Sent().size();
    Press("btnFluxDisconnect");
    AnswerAll();
    EXPECT_TRUE(WasSent("(FluxDevices(Device None))", again));
}

TEST_F(GlendorTest, ThroughAModemTheStatusHostStaysTheAnalyzer)
{
    // Over a modem, the address given to SelectFluxComputer stays in place even after gd1's list
    // address arrives.
    main->GetFluxState().SelectFluxComputer("192.168.1.20", "");
    main->GetFluxState().SetModemConnection(true);
    ReportDevices(DevList, "gd1");
    EXPECT_EQ(main->GetFluxState().FluxAddress(), "192.168.1.20");
    EXPECT_TRUE(main->GetFluxState().HasStatusServer()) << "2.2.60";
}

TEST_F(GlendorTest, StatusFillsTheConnectionPageAndTheNewUnitPages)
{
    // The new-unit pages stay hidden until a status names a new model.
    EXPECT_FALSE(PageShown("tsRepo"));
    EXPECT_FALSE(PageShown("ts5620"));
    EXPECT_FALSE(PageShown("tsCamera"));
    Deliver(link, NewUnitStatus);
    EXPECT_EQ(Text("lblModel"), "GD2");
    EXPECT_EQ(Text("lblSerialNumberValue"), "S-17");
    EXPECT_EQ(Text("lblBMVersion"), "7.1");
    // 1048576 free bytes show as "1.0 MB Free" together with the warning icon.
    EXPECT_EQ(Text("lblUSBFree"), "1.0 MB Free");
    EXPECT_TRUE(Shown("imgUSBWarning"));
    EXPECT_EQ(Text("lblSatellites"), "0");
    // Zero satellites show the satellite warning.
    EXPECT_TRUE(Shown("imgSatWarning"));
    EXPECT_EQ(Text("lblConnectionStatus"), "Disconnected: Waiting for anemometer output.");
    EXPECT_TRUE(PageShown("tsRepo"));
    EXPECT_TRUE(PageShown("ts5620"));
    EXPECT_TRUE(PageShown("tsCamera"));
    EXPECT_EQ(Control<QLineEdit>("txt5620Host")->text(), "soil1");
    EXPECT_TRUE(Control<QCheckBox>("chkUse5620")->isChecked());
    // The camera fields in NewUnitStatus select index 1.
    EXPECT_EQ(Control<QComboBox>("cbCameraSelect")->currentIndex(), 1);
    EXPECT_TRUE(Control<QWidget>("gbBrenmar")->isEnabled());

    Deliver(link, "(Fluxes(Status(Glendor(Model GD1)(USB(Free 1048576)))))");
    // A GD1 status shows the USB space as "NA" and hides the repository page.
    EXPECT_EQ(Text("lblUSBFree"), "NA");
    EXPECT_FALSE(PageShown("tsRepo"));
    Deliver(link, "(Fluxes(Status(Glendor(Model None))))");
    // Model None disables the processing groups.
    EXPECT_FALSE(Control<QWidget>("gbBrenmar")->isEnabled());
    EXPECT_FALSE(Control<QWidget>("gbTessaro")->isEnabled());
}

// Placed over the main window and grown for the new unit's pages, the window
// stays within the screen's available area as far as its size allows, its
// top left corner always on it.
TEST_F(GlendorTest, TheWindowStaysOnTheScreenOnEveryPage)
{
    main->findChild<QToolButton*>("tbFlux")->click();
    ASSERT_TRUE(form->isVisible());
    const QRect area = form->screen()->availableGeometry();
    // Both edges must lie in the area, unless the window is larger than the area, in which case
    // its start must sit on the area's edge.
    const auto within = [](int start, int length, int areaStart, int areaLength) {
        return start >= areaStart && (start + length <= areaStart + areaLength || start == areaStart);
    };
    Deliver(link, NewUnitStatus);
    auto* pages = Control<QTabWidget>("pcFlux");
    for (const char* page : {"tsInst", "tsRepo", "ts5620", "tsCamera"}) {
        pages->setCurrentWidget(Control<QWidget>(page));
        // Layout requests are handled first, so the resize caused by the page change shows in the
        // frame geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect frame = form->frameGeometry();
        EXPECT_TRUE(within(frame.left(), frame.width(), area.left(), area.width())) << page;
        EXPECT_TRUE(within(frame.top(), frame.height(), area.top(), area.height())) << page;
    }
}

// Moved and closed, the window opens again where it was, not centred on the
// main window as at its first opening.
TEST_F(GlendorTest, TheWindowOpensAgainWhereItWasClosed)
{
    auto* button = main->findChild<QToolButton*>("tbFlux");
    button->click();
    ASSERT_TRUE(form->isVisible());
    form->move(29, form->y());
    // Checking the frame's left edge confirms the move took effect before the geometry is saved.
    ASSERT_EQ(form->frameGeometry().left(), 29);
    const QRect moved = form->geometry();
    // Two reopenings show that the later ones reuse the saved place as well, rather than going
    // back to centring.
    for (int opening = 0; opening < 2; ++opening) {
        form->close();
        button->click();
        EXPECT_EQ(form->geometry(), moved) << opening;
    }
}

TEST_F(GlendorTest, MacAddressFromTheStatusServer)
{
    EXPECT_FALSE(Shown("lblMACAddressValue"));
    // The MAC set on the flux state shows after the next status delivery.
    main->GetFluxState().SetMacAddress("00:11:22:33:44:55");
    Deliver(link, "(Fluxes(Status(Glendor(Model GD2))))");
    EXPECT_TRUE(Shown("lblMACAddressValue"));
    EXPECT_EQ(Text("lblMACAddressValue"), "00:11:22:33:44:55");
}

TEST_F(GlendorTest, ProcessingPageSendsExpressAndAFile)
{
    AnswerAll();
    size_t mark = link->Sent().size();
    // The first box is answered No. Across both presses, a single Express command goes out.
    boxes->PushAnswer(MsgAnswer::No);
    Press("btnExpress");
    Press("btnExpress");
    AnswerAll();
    EXPECT_EQ(SentSince(mark), std::vector<std::string>{"(Fluxes(ProFile(Name USE_EXPRESS)))"});

    TempFolder folder;
    folder.Write("p.cfg", "abc");
    const std::string path = folder.File("p.cfg");
    mark = link->Sent().size();
    // The first dialog is cancelled and sends nothing; the second one selects the file.
    WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    Press("btnAdvanced");
    WhenShown<QFileDialog>([path](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Open Brenmar Advanced Configuration");
        dialog->selectFile(QString::fromStdString(path));
        // QFileDialog's own accept is not public, so it is called through QDialog, whose accept is
        // virtual.
        static_cast<QDialog*>(dialog)->accept();
    });
    Press("btnAdvanced");
    AnswerAll();
    // The Data field holds the value that ProcessingFileCommand gives for the file's content.
    EXPECT_EQ(SentSince(mark), std::vector<std::string>{"(Fluxes(ProFile(Name p.cfg)(Data YWJj)))"});
}

TEST_F(GlendorTest, CloudServerSettings)
{
    AnswerAll();
    auto* host = Control<QComboBox>("cmbHost");
    // Defaults: a 15-minute rate and a masked API key.
    EXPECT_EQ(Control<QComboBox>("cmbRates")->currentText(), "15 minutes");
    EXPECT_EQ(Control<QLineEdit>("txtAPIKey")->echoMode(), QLineEdit::Password);
    host->setEditText("https://h.example");
    Control<QLineEdit>("txtAPIKey")->setText("K");
    // Index 3 gives UpdateRate 60, as the expected line shows.
    Control<QComboBox>("cmbRates")->setCurrentIndex(3);
    size_t mark = link->Sent().size();
    Press("btnApplyKey");
    // Apply stays disabled until the command is acknowledged.
    EXPECT_FALSE(Control<QPushButton>("btnApplyKey")->isEnabled());
    AnswerAll();
    EXPECT_TRUE(Control<QPushButton>("btnApplyKey")->isEnabled());
    EXPECT_EQ(SentSince(mark), std::vector<std::string>{"(Server(HostName https://h.example)(APIKey K)(UpdateRate 60))"});

    mark = link->Sent().size();
    // Each bad host raises its own error box and sends nothing.
    for (const char* bad : {"https://", "https://h.example/(x"}) {
        host->setEditText(bad);
        Press("btnApplyKey");
    }
    AnswerAll();
    EXPECT_TRUE(SentSince(mark).empty());
    ASSERT_EQ(boxes->Shown().size(), 2u);
    EXPECT_EQ(boxes->Shown()[0].text, "You need to specify an address for the server.");
    EXPECT_EQ(boxes->Shown()[1].caption, "Error");

    Deliver(link, "(Server(HostName https://g.example)(APIKey Z)(UpdateRate 240))");
    EXPECT_EQ(host->currentText(), "https://g.example");
    // The analyzer's Server reply fills the host box, and UpdateRate 240 shows as "4 hours".
    EXPECT_EQ(Control<QComboBox>("cmbRates")->currentText(), "4 hours");
}

TEST_F(GlendorTest, RepositorySettingsTravelWithBraces)
{
    AnswerAll();
    // The user name and password fields start filled from their defaults.
    EXPECT_EQ(Control<QLineEdit>("txtUsername")->text(), "orvan");
    EXPECT_EQ(Control<QLineEdit>("txtPassword")->echoMode(), QLineEdit::Password);
    Control<QLineEdit>("txtServerURL")->setText("https://h/(x)");
    size_t mark = link->Sent().size();
    Press("btnServerApply");
    AnswerAll();
    ASSERT_EQ(SentSince(mark).size(), 1u);
    // rfind from position 0 checks a prefix, so the fields after FileTypes are not pinned here.
    EXPECT_EQ(SentSince(mark)[0].rfind("(AltServer(HostName https://h/{x})(UserName orvan)(Password wexta)"
                                       "(FileTypes qgx+brenmar+summary)",
                                       0),
              0u)
        << SentSince(mark)[0];
    // After a successful apply, the Apply button is left disabled.
    EXPECT_FALSE(Control<QPushButton>("btnServerApply")->isEnabled());

    // A closing parenthesis in the password is refused with an Error box, and nothing is sent.
    Control<QLineEdit>("txtPassword")->setText("pa)ss");
    mark = link->Sent().size();
    Press("btnServerApply");
    AnswerAll();
    EXPECT_TRUE(SentSince(mark).empty());
    EXPECT_EQ(boxes->Shown().back().caption, "Error");

    // The braces in the reply's URL and name format become parentheses. "brenmar" ticks Results
    // but not QGX, and non-zero transfer times select the post-window option.
    Deliver(link, "(AltServer(HostName https://g/{y})(UserName u)(Password p)(FileTypes brenmar)(NameFormat a{b})"
                  "(TransferStart 60)(TransferStop 120))");
    EXPECT_EQ(Control<QLineEdit>("txtServerURL")->text(), "https://g/(y)");
    EXPECT_EQ(Control<QLineEdit>("txtFNF")->text(), "a(b)");
    EXPECT_TRUE(Control<QCheckBox>("chkResults")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("chkQGXRaw")->isChecked());
    EXPECT_TRUE(Control<QWidget>("rbPostWindow")->property("checked").toBool());

    // A reply without "csv" leaves a ticked "ICOS CSV" ticked; "off" switches the repository off.
    Control<QCheckBox>("chkICOSCSV")->setChecked(true);
    EXPECT_TRUE(Control<QWidget>("txtFNF")->isEnabled());
    // Zero transfer times select the always option and disable the start time picker.
    Deliver(link, "(AltServer(FileTypes off)(TransferStart 0)(TransferStop 0))");
    EXPECT_TRUE(Control<QCheckBox>("chkICOSCSV")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("chkEnableRepo")->isChecked());
    EXPECT_TRUE(Control<QWidget>("rbPostAlways")->property("checked").toBool());
    EXPECT_FALSE(Control<QWidget>("startTimePicker")->isEnabled());
}

TEST_F(GlendorTest, RepositoryLoginDefaultsComeFromTheSettings)
{
    // The user name written to connect.ini is read when a window is built. The password keeps its
    // default.
    IniFile(GetSettingsDir() + "connect.ini").WriteString("Repository", "UserName", "site7");
    // A second window built directly, so that it reads the settings just written.
    TfrmGlendor other(nullptr, main.get(), nullptr);
    EXPECT_EQ(other.findChild<QLineEdit*>("txtUsername")->text(), "site7");
    EXPECT_EQ(other.findChild<QLineEdit*>("txtPassword")->text(), "wexta");
}

TEST_F(GlendorTest, SoilFluxAndCameraCommands)
{
    AnswerAll();
    size_t mark = link->Sent().size();
    Control<QCheckBox>("chkUse5620")->setChecked(true);
    // Ticking and then unticking the soil-flux box makes Apply send HostName None.
    Control<QCheckBox>("chkUse5620")->setChecked(false);
    Press("btnApply5620");
    AnswerAll();
    EXPECT_EQ(SentSince(mark), std::vector<std::string>{"(Fluxes(Status(Glendor(5620(HostName None)))))"});

    Control<QCheckBox>("chkUsePhenoCam")->setChecked(true);
    Control<QLineEdit>("txtCamIP")->setText("cam1");
    mark = link->Sent().size();
    Press("btnApplyCamera");
    AnswerAll();
    EXPECT_EQ(SentSince(mark),
              std::vector<std::string>{
                  "(Fluxes(Status(Glendor(Camera(HostName cam1)(MACAddr  )(Company StarDot)(Model netcamsc)))))"});

    // A CSI camera with the MAC field as the mask leaves it.
    auto* camera = Control<QComboBox>("cbCameraSelect");
    camera->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so it is emitted here to run the window's handler
    // for a user's choice.
    emit camera->activated(1);
    mark = link->Sent().size();
    Press("btnApplyCamera");
    // With the MAC field left as the mask, Apply for index 1 raises this box and sends nothing.
    EXPECT_EQ(boxes->Shown().back().text, "You must enter a hostname and mac address for the CSI phenocam");
    EXPECT_TRUE(SentSince(mark).empty());
}

TEST_F(GlendorTest, EditedPagesKeepTheirValuesAgainstTheStatus)
{
    // While the window is shown, the user's edits survive a status; once it is closed, the status
    // overwrites them.
    form->show();
    Control<QCheckBox>("chkUse5620")->setChecked(true);
    Control<QLineEdit>("txt5620Host")->setText("mine");
    Deliver(link, NewUnitStatus);
    EXPECT_EQ(Control<QLineEdit>("txt5620Host")->text(), "mine");
    form->close();
    Deliver(link, NewUnitStatus);
    EXPECT_EQ(Control<QLineEdit>("txt5620Host")->text(), "soil1");
}

TEST_F(GlendorTest, HelpButtonsShowTheRepositoryHelpAndLogLabelsWaitForALog)
{
    // The help window opens over the main window with the repository title.
    Press("bitURLHelp");
    QWidget* help = main->findChild<TfrmHelp*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), "Repository Help");
    QPointer<QWidget> held = help;
    help->close();
    // Handling the posted deferred deletes shows that closing the help window deletes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(held.isNull()) << "a closed help window is freed";
    EXPECT_TRUE(boxes->Shown().empty());

    // Clicking the log value labels with no log received raises no box.
    ClickLabel("lblAlignerLogValue");
    ClickLabel("lblBMLogValue");
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(GlendorTest, TheUsersToggleOfEnableCloudCountsAfterThePollSetIt)
{
    auto* box = Control<QCheckBox>("cbEnableCloud");
    // The first change counts as the user's and gives a box, because no unit is chosen. The
    // programmatic change after it gives none.
    box->setChecked(true); // the user's click: no unit chosen
    ASSERT_EQ(boxes->Shown().size(), 1u);
    box->setChecked(false); // the program's change now: muted
    EXPECT_EQ(boxes->Shown().size(), 1u);
    // A mouse press or a space key before a change makes that change count as the user's, each
    // time giving the missing-address box.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::KeyPress}) {
        if (type == QEvent::KeyPress) {
            QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &space);
        } else {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &press);
        }
        const size_t before = boxes->Shown().size();
        box->setChecked(!box->isChecked());
        EXPECT_EQ(boxes->Shown().size(), before + 1) << type;
        EXPECT_EQ(boxes->Shown().back().text, "No Glendor IP address available.");
    }
}
