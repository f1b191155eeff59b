/*
 * Drives the Connect window through the fixture's widgets, finding each control by object name and
 * checking what a user would see: window flags, the stored-address history in connect.ini, the
 * list of discovered instruments, port input, serial device labels, error boxes, and the
 * disconnected-run and reconnect pages. Attempts that touch the network use loopback, either a
 * port with no listener or a FullListener peer that never answers, and AttemptEnded pumps events
 * until Exit is enabled again. Message boxes go to the fixture's scripted responder, so tests read
 * boxes->Shown() instead of a dialog appearing, and clear it between cases when one test runs
 * several.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <utility>

#include "ConnectFixture.h"
#include "FullListener.h"
#include "IniFile.h"
#include "SettingsFolder.h"
#include "SocketAddress.h"

namespace {

// Returns std::string so EXPECT_EQ can compare against a literal and print both sides on failure.
std::string Text(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

// Types the text key by key, as the user would.
void Type(QWidget* control, const QString& text)
{
    // Unlike setText, each character goes through the control's own key handling, which the
    // port-field test needs so that non-digits can be refused.
    for (const QChar c : text) {
        // Only the text is set, the key code is 0 and no release follows; a line edit inserts the
        // text of a KeyPress.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(control, &press);
    }
}

using ConnectWindow = ConnectFixture;

TEST_F(ConnectWindow, FixedBorderWithMinimiseAndSystemMenuOnly)
{
    // Checks that minimise and the system menu are offered but not maximise. Equal minimum and
    // maximum sizes mean the window cannot be resized, and it opens on the Ethernet page.
    const Qt::WindowFlags flags = frmConnect->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(frmConnect->minimumSize(), frmConnect->maximumSize()) << "the size is fixed";
    EXPECT_EQ(frmConnect->windowTitle().toStdString(), "Connect (8.9.5)");
    EXPECT_EQ(Find<QTabWidget>("pcConTypes")->currentWidget(), Find<QWidget>("tsEthernet"));
}

TEST_F(ConnectWindow, StoredAddressRoundTripsThroughConnectIni)
{
    Find<QLineEdit>("txtAddr")->setText("10.1.2.3");
    Find<QLineEdit>("txtPort")->setText("4410");
    Find<QLineEdit>("txtStatusPort")->setText("5050");
    Find<QPushButton>("btnAddIP")->click();
    // An entry joins address, port, status port and the tag DIRECT with "  ::  ", and the first
    // added entry goes to key txtIPHistory0.
    const std::string entry = "10.1.2.3  ::  4410  ::  5050  ::  DIRECT";
    EXPECT_EQ(IniFile(GetSettingsDir() + "connect.ini").ReadString("pcConTypes", "txtIPHistory0", ""), entry);
    EXPECT_TRUE(Find<QPushButton>("btnRemoveStoredIP")->isEnabled());

    // After hiding and showing again, the combo is expected to hold exactly that one entry.
    // Clearing txtAddr first shows that the entry does not come from the field.
    frmConnect->hide();
    Find<QLineEdit>("txtAddr")->clear();
    frmConnect->show();
    ASSERT_EQ(Find<QComboBox>("cbIPHistory")->count(), 1);
    EXPECT_EQ(Find<QComboBox>("cbIPHistory")->currentText().toStdString(), entry);

    // Every field is first given a value that differs from the entry, so that selecting the entry
    // visibly overwrites each one. The forwarded check box and the IPv6 address, which the entry
    // does not carry, are expected to be cleared.
    Find<QLineEdit>("txtAddr")->setText("elsewhere");
    Find<QLineEdit>("txtPort")->setText("1");
    Find<QCheckBox>("chk_port_forwarded_gd23_IP_address")->setChecked(true);
    Find<QLineEdit>("txtIPV6Addr")->setText("fe80::1");
    Find<QPushButton>("btnSelectStoredIP")->click();
    EXPECT_EQ(Text(Find<QLineEdit>("txtAddr")), "10.1.2.3");
    EXPECT_EQ(Text(Find<QLineEdit>("txtPort")), "4410");
    EXPECT_EQ(Text(Find<QLineEdit>("txtStatusPort")), "5050");
    EXPECT_FALSE(Find<QCheckBox>("chk_port_forwarded_gd23_IP_address")->isChecked());
    EXPECT_EQ(Text(Find<QLineEdit>("txtIPV6Addr")), "");

    // Edit text with no separator cannot be split into fields, so selecting it must leave the
    // fields and the check box as they were.
    Find<QLineEdit>("txtAddr")->setText("kept");
    Find<QCheckBox>("chk_port_forwarded_gd23_IP_address")->setChecked(true);
    Find<QComboBox>("cbIPHistory")->setEditText("no separator");
    Find<QPushButton>("btnSelectStoredIP")->click();
    EXPECT_EQ(Text(Find<QLineEdit>("txtAddr")), "kept");
    EXPECT_TRUE(Find<QCheckBox>("chk_port_forwarded_gd23_IP_address")->isChecked());
}

TEST_F(ConnectWindow, TwentyStoredAddressesAtMost)
{
    for (int i = 0; i < 20; ++i) {
        Find<QLineEdit>("txtAddr")->setText(QString("10.0.0.%1").arg(i));
        Find<QPushButton>("btnAddIP")->click();
    }
    EXPECT_FALSE(Find<QPushButton>("btnAddIP")->isEnabled());
    // Forcing Add back on and clicking must still add nothing, so the limit does not rest on the
    // button being disabled.
    Find<QPushButton>("btnAddIP")->setEnabled(true);
    Find<QPushButton>("btnAddIP")->click();
    EXPECT_EQ(Find<QComboBox>("cbIPHistory")->count(), 20);

    Find<QComboBox>("cbIPHistory")->setCurrentIndex(5);
    Find<QPushButton>("btnRemoveStoredIP")->click();
    EXPECT_EQ(Find<QComboBox>("cbIPHistory")->count(), 19);
    EXPECT_TRUE(Find<QPushButton>("btnAddIP")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("cbIPHistory")->findText("10.0.0.5", Qt::MatchStartsWith), -1);
    // The default "x" only comes back when the key is missing, so expecting "" shows the freed
    // last slot is written empty, not left out.
    EXPECT_EQ(IniFile(GetSettingsDir() + "connect.ini").ReadString("pcConTypes", "txtIPHistory19", "x"), "");

    // Removing the other 19 must leave count 0 while the combo shows the placeholder text, so the
    // placeholder is not an item.
    for (int left = 19; left > 0; --left)
        Find<QPushButton>("btnRemoveStoredIP")->click();
    EXPECT_EQ(Find<QComboBox>("cbIPHistory")->count(), 0);
    EXPECT_EQ(Find<QComboBox>("cbIPHistory")->currentText().toStdString(), "-- Empty --");
    EXPECT_FALSE(Find<QPushButton>("btnRemoveStoredIP")->isEnabled());
}

TEST_F(ConnectWindow, ListFollowsTheResolverOnTheEthernetPageOnly)
{
    // Results are fed straight into the window's resolver while the serial page is current.
    BonjourResolver& resolver = frmConnect->Resolver();
    Find<QTabWidget>("pcConTypes")->setCurrentWidget(Find<QWidget>("tsSerial"));
    const std::string type = "_orvan-kv4410._tcp.";
    resolver.ServiceResolved("KV-B", type, "local.", 1, "b.local.", SocketAddress(std::array<unsigned char, 4>{127, 0, 0, 2}),
                             {{"ver", "9.0.0"}});
    resolver.ServiceResolved("KV-A", type, "local.", 1, "a.local.", SocketAddress(std::array<unsigned char, 4>{127, 0, 0, 1}),
                             {{"model", "KV-4420A"}, {"ver", "8.9.2"}, {"other", "x"}});
    // A 16-byte address with only its last byte set to 1 is ::1, IPv6 loopback.
    std::array<unsigned char, 16> loopback{};
    loopback[15] = 1;
    SocketAddress v6(loopback);
    v6.SetPort(4999);
    // KV-A resolves a second time, now to ::1 on port 4999. The list later holds two rows, so this
    // result joins KV-A's row instead of adding one.
    resolver.ServiceResolved("KV-A", type, "local.", 1, "a.local.", v6, {});
    // Even after the timer fires, nothing is listed while another page is shown.
    Fire("Timer");
    EXPECT_EQ(Find<QTreeWidget>("lvInstruments")->topLevelItemCount(), 0);

    QTabWidget* pages = Find<QTabWidget>("pcConTypes");
    // The tab is clicked with the mouse on the tab bar, so the page change arrives as a user's
    // click would.
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(pages->indexOf(Find<QWidget>("tsEthernet"))).center());
    ASSERT_EQ(pages->currentWidget(), Find<QWidget>("tsEthernet"));
    ASSERT_EQ(Find<QTreeWidget>("lvInstruments")->topLevelItemCount(), 2);
    QTreeWidgetItem* a = Find<QTreeWidget>("lvInstruments")->topLevelItem(0);
    EXPECT_EQ(a->text(0).toStdString(), "KV-A");
    // Column 1 shows the model TXT value KV-4420A as "KV-4420 A/RS"; the unrelated "other" key
    // adds no column.
    EXPECT_EQ(a->text(1).toStdString(), "KV-4420 A/RS");
    EXPECT_EQ(a->text(2).toStdString(), "8.9.2");
    // The item's UserRole holds the image choice: version 8.9.2 is compatible and 9.0.0 is a
    // conflict.
    EXPECT_EQ(a->data(0, Qt::UserRole).toInt(), TfrmConnect::ImageCompatible);
    QTreeWidgetItem* b = Find<QTreeWidget>("lvInstruments")->topLevelItem(1);
    EXPECT_EQ(b->text(1).toStdString(), "9.0.0") << "without a model the version takes the Model column";
    EXPECT_EQ(b->data(0, Qt::UserRole).toInt(), TfrmConnect::ImageConflict);

    // The port is set to 1 so that the click visibly replaces it.
    Find<QLineEdit>("txtPort")->setText("1");
    ClickListed(a);
    // Both address fields fill from the merged row. GetAddressText then gives the IPv6 one, while
    // the main window's state gets the IPv4 one.
    EXPECT_EQ(Text(Find<QLineEdit>("txtAddr")), "127.0.0.1");
    EXPECT_EQ(Text(Find<QLineEdit>("txtIPV6Addr")), "::1");
    EXPECT_EQ(Text(Find<QLineEdit>("txtPort")), "4410");
    EXPECT_EQ(frmConnect->GetAddressText(), "::1");
    EXPECT_EQ(frmMain->GetFluxState().AnalyzerAddress(), "127.0.0.1");
}

TEST_F(ConnectWindow, PortFieldsTakeDigitsAndTypingDropsTheListedIPv6Address)
{
    Find<QLineEdit>("txtPort")->clear();
    // "4a4-1 0" typed key by key keeps only its digits, 4410.
    Type(Find<QLineEdit>("txtPort"), "4a4-1 0");
    EXPECT_EQ(Text(Find<QLineEdit>("txtPort")), "4410");
    Find<QLineEdit>("txtStatusPort")->clear();
    Type(Find<QLineEdit>("txtStatusPort"), "50x50");
    EXPECT_EQ(Text(Find<QLineEdit>("txtStatusPort")), "5050");

    // Typing into the address field must clear an IPv6 address taken from the list, so a typed
    // address is never paired with a stale IPv6 one.
    Find<QLineEdit>("txtIPV6Addr")->setText("::1");
    Type(Find<QLineEdit>("txtAddr"), "h");
    EXPECT_EQ(Text(Find<QLineEdit>("txtIPV6Addr")), "");
}

TEST_F(ConnectWindow, SerialPortNumberShowsItsDevice)
{
    // Devices are separated by "; ". Spin value N shows the Nth device counting from 1, and 3 is
    // past the two listed, so it shows "(no such port)".
    IniFile(GetSettingsDir() + "connect.ini").WriteString("Serial", "Ports", "/dev/kv-first; /dev/kv-second");
    auto* number = Find<QSpinBox>("spinPort");
    auto* device = Find<QLabel>("lblPortDevice");
    for (const auto& [port, shown] : {std::pair<int, const char*>{2, "/dev/kv-second"}, {1, "/dev/kv-first"},
                                      {3, "(no such port)"}}) {
        number->setValue(port);
        EXPECT_EQ(device->text().toStdString(), shown) << port;
    }
    Find<QTabWidget>("pcConTypes")->setCurrentWidget(Find<QWidget>("tsSerial"));
    // isVisibleTo checks relative to the window, so the label counts as shown on the serial page
    // whatever the window's own state.
    EXPECT_TRUE(device->isVisibleTo(frmConnect.get()));
}

TEST_F(ConnectWindow, AddressErrorsNameTheProblem)
{
    struct Case {
        const char* address;
        const char* port;
        const char* message;
    };
    // Both a name without dots and an empty address get the IPv6 message. Port 70000 is above
    // 65535, so it gets the port message for IPv4 and IPv6 alike.
    for (const Case& c : {Case{"nodots", "4410", "Unable to reach this IP6 Address."},
                          Case{"", "4410", "Unable to reach this IP6 Address."},
                          Case{"127.0.0.1", "70000", "The port number you entered is not valid."},
                          Case{"::1", "70000", "The port number you entered is not valid."}}) {
        SCOPED_TRACE(c.address);
        // Cleared per case so the size check counts only this case's box.
        boxes->ClearShown();
        Find<QLineEdit>("txtAddr")->setText(c.address);
        Find<QLineEdit>("txtPort")->setText(c.port);
        ClickConnect();
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, c.message);
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        // After each error, Exit must work again and the main window must stay hidden.
        EXPECT_TRUE(Find<QPushButton>("btnCancel")->isEnabled());
        EXPECT_FALSE(frmMain->isVisible());
    }
}

TEST_F(ConnectWindow, RefusedConnectIsAFailureNotAConnection)
{
    Find<QLineEdit>("txtAddr")->setText("127.0.0.1");
    // Loopback port 1 is expected to refuse, so the attempt ends with one box and no main window.
    Find<QLineEdit>("txtPort")->setText("1");
    ClickConnect();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Could not connect to the instrument.");
    EXPECT_FALSE(frmMain->isVisible());
}

TEST_F(ConnectWindow, CancelDuringTheConnectionWaitIsSilent)
{
    FullListener peer;
    Find<QLineEdit>("txtAddr")->setText("127.0.0.1");
    Find<QLineEdit>("txtPort")->setText(QString::number(peer.port));
    QLabel* status = Find<QLabel>("sbPanel0");
    // click returns before the attempt ends, so events are pumped until the waiting status
    // appears.
    Find<QPushButton>("Button2")->click();
    ASSERT_TRUE(PumpUntil([&] { return status->text() == "Contacting instrument..."; }));
    Find<QPushButton>("btnCancelEth")->click();
    // The status changes at once on the Cancel click. After that the attempt must end within 5 s,
    // with no box, an empty status and no main window.
    EXPECT_EQ(status->text().toStdString(), "Canceling connection");
    ASSERT_TRUE(AttemptEnded(5000));
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_EQ(status->text().toStdString(), "");
    EXPECT_FALSE(frmMain->isVisible());
}

// Closing the window while a connect hangs ends the program at once.
TEST_F(ConnectWindow, ClosingDuringAHangingConnectEndsTheProgramAtOnce)
{
    FullListener peer;
    Find<QLineEdit>("txtAddr")->setText("127.0.0.1");
    Find<QLineEdit>("txtPort")->setText(QString::number(peer.port));
    QLabel* status = Find<QLabel>("sbPanel0");
    // The click is queued so it runs inside exec, putting the attempt in the event loop that
    // closing the window must end.
    QTimer::singleShot(0, [&] { Find<QPushButton>("Button2")->click(); });
    QTimer closer;
    // Polls every 20 ms and closes the window once the attempt is waiting on the peer.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (status->text() == "Contacting instrument...")
            frmConnect->close();
    });
    closer.start(20);
    // The guard exits with 1 after 30 s, so a hang shows as a wrong exit code instead of blocking
    // the suite.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });
    const auto started = std::chrono::steady_clock::now();
    // exec returning 0 in under 5 s shows that closing ended the loop, not the guard or a connect
    // time-out.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(frmConnect->isVisible());
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(ConnectWindow, RunDisconnectedOpensTheChosenModelWithoutWritingConnectIni)
{
    struct Case {
        const char* radio;
        int kind;
        const char* title;
    };
    // The file's bytes are read once before the cases, so every case compares against the same
    // snapshot.
    QFile ini(QString::fromStdString(GetSettingsDir() + "connect.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray stored = ini.readAll();
    ini.close();
    for (const Case& c :
         {Case{"rbRunClosedPath", 4, "KV-4410 or KV-4410RS CO2/H2O Analyzer (Disconnected) QGX v8"},
          Case{"rbRunOpenPathA", 6, "KV-4420A or KV-4420RS CO2/H2O Analyzer (Disconnected) QGX v8"},
          Case{"rbRunOpenPathDS", 5, "KV-4420DS Open Path CO2/H2O Analyzer (Disconnected)"},
          Case{nullptr, 6, "KV-4420A or KV-4420RS CO2/H2O Analyzer (Disconnected) QGX v8"}}) {
        SCOPED_TRACE(c.kind);
        // All three radios are cleared so that only the case's choice, or none, is checked.
        for (QRadioButton* radio : {Find<QRadioButton>("rbRunClosedPath"), Find<QRadioButton>("rbRunOpenPathA"), Find<QRadioButton>("rbRunOpenPathDS")})
            radio->setChecked(false);
        if (c.radio)
            Find<QRadioButton>(c.radio)->setChecked(true);
        Find<QTabWidget>("pcConTypes")->setCurrentWidget(Find<QWidget>("tsDisconnect"));
        ClickConnect("btnConnect");
        ASSERT_TRUE(frmMain->isVisible());
        EXPECT_FALSE(frmConnect->isVisible());
        EXPECT_EQ(frmMain->GetModelKind(), c.kind);
        EXPECT_EQ(frmMain->GetConnectionKind(), 0);
        EXPECT_EQ(frmMain->windowTitle().toStdString(), c.title);
        // connect.ini must be byte-for-byte unchanged after a disconnected run.
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_EQ(ini.readAll(), stored);
        ini.close();

        // The Connect window comes back through the event loop, so events are pumped until it
        // shows. The title goes back to the Connect one, ready for the next case.
        frmMain->RequestDisconnect();
        ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible(); }));
        EXPECT_EQ(Application::Title(), "Connect to KV-44x0");
        EXPECT_FALSE(frmMain->isVisible());
    }
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(ConnectWindow, CountdownTextsAndAFailedAttemptStartOver)
{
    frmConnect->StartReconnectCountdown();
    QTabWidget* pages = Find<QTabWidget>("pcConTypes");
    EXPECT_EQ(pages->currentWidget(), Find<QWidget>("tsReconnect"));
    // While counting down, the Ethernet tab is hidden, not just left.
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(Find<QWidget>("tsEthernet"))));
    EXPECT_EQ(Find<QLabel>("lblReconnect")->text().toStdString(), "Reconnecting to instrument in 10 seconds.");
    // Nine fires take the text from 10 to 1 second; the timer stays active because the attempt
    // itself comes on the next fire.
    for (int tick = 0; tick < 9; ++tick)
        Fire("timerReconnect");
    EXPECT_EQ(Find<QLabel>("lblReconnect")->text().toStdString(), "Reconnecting to instrument in 1 seconds.");
    EXPECT_TRUE(Find<QTimer>("timerReconnect")->isActive()) << "the attempt comes a second later";

    // The tenth fire makes the attempt, which fails here, and the countdown restarts at 10 with
    // the window still shown.
    Fire("timerReconnect");
    EXPECT_TRUE(Find<QTimer>("timerReconnect")->isActive()) << "a failed attempt starts the countdown again";
    EXPECT_EQ(Find<QLabel>("lblReconnect")->text().toStdString(), "Reconnecting to instrument in 10 seconds.");
    EXPECT_TRUE(frmConnect->isVisible());

    // Cancel stops the timer, returns to the Ethernet page and restores the Connect title.
    Find<QPushButton>("btnReconnectCancel")->click();
    EXPECT_FALSE(Find<QTimer>("timerReconnect")->isActive());
    EXPECT_EQ(pages->currentWidget(), Find<QWidget>("tsEthernet"));
    EXPECT_EQ(Application::Title(), "Connect to KV-44x0");
}

// Runs an action once, when the watched control is disabled.
class OnDisabled : public QObject {
public:
    OnDisabled(QWidget* control, std::function<void()> action) : action(std::move(action))
    {
        // The filter is installed for the object's lifetime and never removed here, so the object
        // is kept on the test's stack for the whole click.
        control->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // EnabledChange fires on enabling too, so the state is checked. The action is moved out
        // and cleared before it runs, so a nested change caused by the action cannot run it again.
        if (event->type() == QEvent::EnabledChange && !static_cast<QWidget*>(watched)->isEnabled() && action) {
            auto run = std::move(action);
            action = nullptr;
            run();
        }
        // Returning false leaves the event to the control as usual.
        return false;
    }

private:
    std::function<void()> action;
};

TEST_F(ConnectWindow, SecondConnectClickDuringAnAttemptDoesNothing)
{
    Find<QLineEdit>("txtAddr")->setText("nodots");
    // Starts at -1, so a value of 0 also proves that the action ran.
    int boxesDuringAttempt = -1;
    // btnConnect going disabled marks the first attempt as under way; the second click made then
    // must start nothing.
    const OnDisabled during(Find<QPushButton>("btnConnect"), [&] {
        Find<QPushButton>("Button2")->click();
        boxesDuringAttempt = static_cast<int>(boxes->Shown().size());
    });
    ClickConnect();
    // No box yet during the attempt, and exactly one in total, so the second click added no
    // attempt of its own.
    EXPECT_EQ(boxesDuringAttempt, 0);
    EXPECT_EQ(boxes->Shown().size(), 1u);
}

// Return typed into a field of a page presses that page's Connect, never Exit.
TEST_F(ConnectWindow, ReturnInAFieldPressesThePagesConnect)
{
    struct Case {
        const char* page;
        const char* field;
        const char* button;
    };
    // Points the serial page at a device path that does not exist, so its Connect cannot open a
    // real port.
    IniFile(GetSettingsDir() + "connect.ini").WriteString("Serial", "Ports", "/nonexistent/tty");
    auto* pages = Find<QTabWidget>("pcConTypes");
    for (const Case& c : {Case{"tsEthernet", "txtAddr", "Button2"}, Case{"tsEthernet", "txtPort", "Button2"},
                          Case{"tsEthernet", "txtStatusPort", "Button2"}, Case{"tsEthernet", "cbIPHistory", "Button2"},
                          Case{"tsSerial", "spinPort", "Button1"},
                          Case{"tsDisconnect", "rbRunClosedPath", "btnConnect"}}) {
        SCOPED_TRACE(c.field);
        pages->setCurrentWidget(Find<QWidget>(c.page));
        QWidget* field = Find<QWidget>(c.field);
        // Focus is only given inside the active window, so the test waits for activation before
        // focusing the field.
        frmConnect->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frmConnect.get()));
        field->setFocus();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // A combo box may pass focus to its own line edit, so a focused descendant of the field is
        // accepted.
        ASSERT_TRUE(QApplication::focusWidget() == field || field->isAncestorOf(QApplication::focusWidget()));
        QSignalSpy pressed(Find<QPushButton>(c.button), &QPushButton::clicked);
        QSignalSpy exited(Find<QPushButton>("btnCancel"), &QPushButton::clicked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(pressed.count(), 1);
        EXPECT_EQ(exited.count(), 0);
        EXPECT_TRUE(frmConnect->isVisible());
        ASSERT_TRUE(AttemptEnded());
        // Only a run that opened the main window needs undoing, so the next case starts from the
        // Connect window's tabs.
        if (frmMain->isVisible()) {
            frmMain->AbandonConnection();
            frmConnect->ShowConnectionTabs();
        }
        boxes->ClearShown();
    }
}

} // namespace
