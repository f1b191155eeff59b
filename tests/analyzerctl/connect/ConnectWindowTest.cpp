#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "ConnectFixture.h"
#include "IniFile.h"
#include "SettingsFolder.h"
#include "SocketAddress.h"

namespace {

std::string Text(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

// Types the text key by key, as the user would.
void Type(QWidget* control, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(control, &press);
    }
}

using ConnectWindow = ConnectFixture;

TEST_F(ConnectWindow, StoredAddressRoundTripsThroughConnectIni)
{
    frmConnect->txtAddr->setText("10.1.2.3");
    frmConnect->txtPort->setText("4410");
    frmConnect->txtStatusPort->setText("5050");
    frmConnect->btnAddIPClick();
    const std::string entry = "10.1.2.3  ::  4410  ::  5050  ::  DIRECT";
    EXPECT_EQ(IniFile(GetSettingsDir() + "connect.ini").ReadString("pcConTypes", "txtIPHistory0", ""), entry);
    EXPECT_TRUE(frmConnect->btnRemoveStoredIP->isEnabled());

    frmConnect->hide();
    frmConnect->txtAddr->clear();
    frmConnect->show();
    ASSERT_EQ(frmConnect->cbIPHistory->count(), 1);
    EXPECT_EQ(frmConnect->cbIPHistory->currentText().toStdString(), entry);

    frmConnect->txtAddr->setText("elsewhere");
    frmConnect->txtPort->setText("1");
    frmConnect->chk_port_forwarded_gd23_IP_address->setChecked(true);
    frmConnect->txtIPV6Addr->setText("fe80::1");
    frmConnect->cbIPHistoryChange();
    EXPECT_EQ(Text(frmConnect->txtAddr), "10.1.2.3");
    EXPECT_EQ(Text(frmConnect->txtPort), "4410");
    EXPECT_EQ(Text(frmConnect->txtStatusPort), "5050");
    EXPECT_FALSE(frmConnect->chk_port_forwarded_gd23_IP_address->isChecked());
    EXPECT_EQ(Text(frmConnect->txtIPV6Addr), "");

    frmConnect->txtAddr->setText("kept");
    frmConnect->chk_port_forwarded_gd23_IP_address->setChecked(true);
    frmConnect->cbIPHistory->setEditText("no separator");
    frmConnect->cbIPHistoryChange();
    EXPECT_EQ(Text(frmConnect->txtAddr), "kept");
    EXPECT_TRUE(frmConnect->chk_port_forwarded_gd23_IP_address->isChecked());
}

TEST_F(ConnectWindow, TwentyStoredAddressesAtMost)
{
    for (int i = 0; i < 20; ++i) {
        frmConnect->txtAddr->setText(QString("10.0.0.%1").arg(i));
        frmConnect->btnAddIPClick();
    }
    EXPECT_FALSE(frmConnect->btnAddIP->isEnabled());
    frmConnect->btnAddIP->setEnabled(true);
    frmConnect->btnAddIPClick();
    EXPECT_EQ(frmConnect->cbIPHistory->count(), 20);

    frmConnect->cbIPHistory->setCurrentIndex(5);
    frmConnect->btnRemoveStoredIPClick();
    EXPECT_EQ(frmConnect->cbIPHistory->count(), 19);
    EXPECT_TRUE(frmConnect->btnAddIP->isEnabled());
    EXPECT_EQ(frmConnect->cbIPHistory->findText("10.0.0.5", Qt::MatchStartsWith), -1);
    EXPECT_EQ(IniFile(GetSettingsDir() + "connect.ini").ReadString("pcConTypes", "txtIPHistory19", "x"), "");

    while (frmConnect->cbIPHistory->count() > 0)
        frmConnect->btnRemoveStoredIPClick();
    EXPECT_EQ(frmConnect->cbIPHistory->currentText().toStdString(), "-- Empty --");
    EXPECT_FALSE(frmConnect->btnRemoveStoredIP->isEnabled());
}

TEST_F(ConnectWindow, ListFollowsTheResolverOnTheEthernetPageOnly)
{
    BonjourResolver& resolver = frmConnect->Resolver();
    frmConnect->pcConTypes->setCurrentWidget(frmConnect->tsSerial);
    const std::string type = "_orvan-kv4410._tcp.";
    resolver.ServiceResolved("KV-B", type, "local.", 1, "b.local.", SocketAddress(std::array<unsigned char, 4>{127, 0, 0, 2}),
                             {{"ver", "9.0.0"}});
    resolver.ServiceResolved("KV-A", type, "local.", 1, "a.local.", SocketAddress(std::array<unsigned char, 4>{127, 0, 0, 1}),
                             {{"model", "KV-4420A"}, {"ver", "8.9.2"}, {"other", "x"}});
    std::array<unsigned char, 16> loopback{};
    loopback[15] = 1;
    SocketAddress v6(loopback);
    v6.SetPort(4999);
    resolver.ServiceResolved("KV-A", type, "local.", 1, "a.local.", v6, {});
    frmConnect->TimerTimer();
    EXPECT_EQ(frmConnect->lvInstruments->topLevelItemCount(), 0);

    frmConnect->pcConTypes->setCurrentWidget(frmConnect->tsEthernet);
    frmConnect->pcConTypesChange();
    ASSERT_EQ(frmConnect->lvInstruments->topLevelItemCount(), 2);
    QTreeWidgetItem* a = frmConnect->lvInstruments->topLevelItem(0);
    EXPECT_EQ(a->text(0).toStdString(), "KV-A");
    EXPECT_EQ(a->text(1).toStdString(), "KV-4420 A/RS");
    EXPECT_EQ(a->text(2).toStdString(), "8.9.2");
    EXPECT_EQ(a->data(0, Qt::UserRole).toInt(), TfrmConnect::ImageCompatible);
    QTreeWidgetItem* b = frmConnect->lvInstruments->topLevelItem(1);
    EXPECT_EQ(b->text(1).toStdString(), "9.0.0") << "without a model the version takes the Model column";
    EXPECT_EQ(b->data(0, Qt::UserRole).toInt(), TfrmConnect::ImageConflict);

    frmConnect->txtPort->setText("1");
    frmConnect->lvInstruments->setCurrentItem(a);
    frmConnect->lvInstrumentsClick();
    EXPECT_EQ(Text(frmConnect->txtAddr), "127.0.0.1");
    EXPECT_EQ(Text(frmConnect->txtIPV6Addr), "::1");
    EXPECT_EQ(Text(frmConnect->txtPort), "4410");
    EXPECT_EQ(frmConnect->GetAddressText(), "::1");
    EXPECT_EQ(frmMain->fluxState.analyzerAddress, "127.0.0.1");
}

TEST_F(ConnectWindow, PortFieldsTakeDigitsAndTypingDropsTheListedIPv6Address)
{
    frmConnect->txtPort->clear();
    Type(frmConnect->txtPort, "4a4-1 0");
    EXPECT_EQ(Text(frmConnect->txtPort), "4410");
    frmConnect->txtStatusPort->clear();
    Type(frmConnect->txtStatusPort, "50x50");
    EXPECT_EQ(Text(frmConnect->txtStatusPort), "5050");

    frmConnect->txtIPV6Addr->setText("::1");
    Type(frmConnect->txtAddr, "h");
    EXPECT_EQ(Text(frmConnect->txtIPV6Addr), "");
}

TEST_F(ConnectWindow, AddressErrorsNameTheProblem)
{
    struct Case {
        const char* address;
        const char* port;
        const char* message;
    };
    for (const Case& c : {Case{"nodots", "4410", "Unable to reach this IP6 Address."},
                          Case{"", "4410", "Unable to reach this IP6 Address."},
                          Case{"127.0.0.1", "70000", "The port number you entered is not valid."}}) {
        SCOPED_TRACE(c.address);
        boxes->ClearShown();
        frmConnect->txtAddr->setText(c.address);
        frmConnect->txtPort->setText(c.port);
        frmConnect->Button2->click();
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, c.message);
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        EXPECT_TRUE(frmConnect->btnCancel->isEnabled());
        EXPECT_FALSE(frmMain->isVisible());
    }
}

TEST_F(ConnectWindow, RefusedConnectIsAFailureNotAConnection)
{
    frmConnect->txtAddr->setText("127.0.0.1");
    frmConnect->txtPort->setText("1");
    frmConnect->Button2->click();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Could not connect to the instrument.");
    EXPECT_FALSE(frmMain->isVisible());
}

// A listener on 127.0.0.1 whose accept queue is full, so a further connect
// waits without an answer.
class FullListener {
public:
    FullListener()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 0) != 0)
            throw std::runtime_error("cannot listen");
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            clients.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 300) == 0)
                return;
        }
        throw std::runtime_error("the accept queue does not fill");
    }
    ~FullListener()
    {
        for (int fd : clients)
            ::close(fd);
        ::close(listener);
    }

    int port = 0;

private:
    int listener = -1;
    std::vector<int> clients;
};

TEST_F(ConnectWindow, CancelDuringTheConnectionWaitIsSilent)
{
    FullListener peer;
    frmConnect->txtAddr->setText("127.0.0.1");
    frmConnect->txtPort->setText(QString::number(peer.port));
    std::string statusWhileCancelling;
    QTimer cancel;
    cancel.setSingleShot(true);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        frmConnect->btnCancelEth->click();
        statusWhileCancelling = frmConnect->sbPanel0->text().toStdString();
    });
    cancel.start(600);
    const auto started = std::chrono::steady_clock::now();
    frmConnect->Button2->click();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(statusWhileCancelling, "Canceling connection");
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_EQ(frmConnect->sbPanel0->text().toStdString(), "");
    EXPECT_FALSE(frmMain->isVisible());
    EXPECT_TRUE(frmConnect->btnCancel->isEnabled());
}

TEST_F(ConnectWindow, RunDisconnectedOpensTheChosenModelWithoutWritingConnectIni)
{
    struct Case {
        QRadioButton* TfrmConnect::*radio;
        int kind;
        const char* title;
    };
    QFile ini(QString::fromStdString(GetSettingsDir() + "connect.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray stored = ini.readAll();
    ini.close();
    for (const Case& c :
         {Case{&TfrmConnect::rbRunClosedPath, 4, "KV-4410 or KV-4410RS CO2/H2O Analyzer (Disconnected) QGX v8"},
          Case{&TfrmConnect::rbRunOpenPathA, 6, "KV-4420A or KV-4420RS CO2/H2O Analyzer (Disconnected) QGX v8"},
          Case{&TfrmConnect::rbRunOpenPathDS, 5, "KV-4420DS Open Path CO2/H2O Analyzer (Disconnected)"},
          Case{nullptr, 6, "KV-4420A or KV-4420RS CO2/H2O Analyzer (Disconnected) QGX v8"}}) {
        SCOPED_TRACE(c.kind);
        for (QRadioButton* radio : {frmConnect->rbRunClosedPath, frmConnect->rbRunOpenPathA, frmConnect->rbRunOpenPathDS})
            radio->setChecked(false);
        if (c.radio)
            ((*frmConnect).*(c.radio))->setChecked(true);
        frmConnect->pcConTypes->setCurrentWidget(frmConnect->tsDisconnect);
        frmConnect->btnConnect->click();
        ASSERT_TRUE(frmMain->isVisible());
        EXPECT_FALSE(frmConnect->isVisible());
        EXPECT_EQ(frmMain->GetModelKind(), c.kind);
        EXPECT_EQ(frmMain->GetConnectionKind(), 0);
        EXPECT_EQ(frmMain->windowTitle().toStdString(), c.title);
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_EQ(ini.readAll(), stored);
        ini.close();

        frmMain->tbDisconnectClick();
        ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible(); }));
        EXPECT_EQ(Application::Title(), "Connect to KV-44x0");
        EXPECT_FALSE(frmMain->isVisible());
    }
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(ConnectWindow, CountdownTextsAndAFailedAttemptStartOver)
{
    frmConnect->StartReconnectCountdown();
    QTabWidget* pages = frmConnect->pcConTypes;
    EXPECT_EQ(pages->currentWidget(), frmConnect->tsReconnect);
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(frmConnect->tsEthernet)));
    EXPECT_EQ(frmConnect->lblReconnect->text().toStdString(), "Reconnecting to instrument in 10 seconds.");
    for (int tick = 0; tick < 9; ++tick)
        frmConnect->timerReconnectTimer();
    EXPECT_EQ(frmConnect->lblReconnect->text().toStdString(), "Reconnecting to instrument in 1 seconds.");
    EXPECT_FALSE(frmConnect->timerReconnect.isActive());

    ASSERT_TRUE(PumpUntil([&] { return frmConnect->timerReconnect.isActive(); }, 5000))
        << "a failed attempt starts the countdown again";
    EXPECT_EQ(frmConnect->ReconnectCountdown(), 10);
    EXPECT_TRUE(frmConnect->isVisible());

    frmConnect->btnReconnectCancel->click();
    EXPECT_FALSE(frmConnect->timerReconnect.isActive());
    EXPECT_EQ(pages->currentWidget(), frmConnect->tsEthernet);
    EXPECT_EQ(Application::Title(), "Connect to KV-44x0");
}

// Runs an action once, when the watched control is disabled.
class OnDisabled : public QObject {
public:
    OnDisabled(QWidget* control, std::function<void()> action) : action(std::move(action))
    {
        control->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && !static_cast<QWidget*>(watched)->isEnabled() && action) {
            auto run = std::move(action);
            action = nullptr;
            run();
        }
        return false;
    }

private:
    std::function<void()> action;
};

TEST_F(ConnectWindow, SecondConnectClickDuringAnAttemptDoesNothing)
{
    frmConnect->txtAddr->setText("nodots");
    int boxesDuringAttempt = -1;
    const OnDisabled during(frmConnect->btnConnect, [&] {
        frmConnect->Button2->click();
        boxesDuringAttempt = static_cast<int>(boxes->Shown().size());
    });
    frmConnect->Button2->click();
    EXPECT_EQ(boxesDuringAttempt, 0);
    EXPECT_EQ(boxes->Shown().size(), 1u);
}

} // namespace
