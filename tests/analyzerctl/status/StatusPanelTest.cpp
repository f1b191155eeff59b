#include "MainPcLoggingHost.h"
#include "MainWindowFixture.h"
#include "TfrmRTChart.h"
#include "TfrmStatus.h"

#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <vector>

using Sent = std::vector<std::string>;

namespace {

const Sent ShowQueries = {"(Info ?)",         "(FluxDevices ?)", "(Coef ?)",          "(CH4 ?)",
                          "(MeteoDevices ?)", "(Clock ?))",      "(Fluxes(Status ?))"};

} // namespace

// The status panel on a main window connected over a scripted link.
class StatusPanel : public MainWindowTest {
protected:
    void ConnectAs(int connectionKind, int modelKind, const std::string& config = Config)
    {
        link = Connect(connectionKind, modelKind, config);
        status = main->GetStatusForm();
        ASSERT_NE(status, nullptr);
    }

    static std::string ReplyTo(const std::string& command)
    {
        if (command == "(Coef ?)")
            return "(Coef(Current(SerialNo 72H-0815)))";
        if (command == "(Fluxes(Status ?))")
            return "(Fluxes(Status(Glendor(Model G1))))(Ack(Received TRUE))";
        return "(Ack(Received TRUE))";
    }

    // Answers the command on the wire and every one the queue sends after it.
    void AnswerAll()
    {
        for (int i = 0; i < 200 && !link->Sent().empty(); ++i) {
            const size_t before = link->Sent().size();
            Deliver(link, ReplyTo(link->Sent().back()));
            timers->Advance(std::chrono::milliseconds(50));
            if (link->Sent().size() == before)
                break;
        }
    }

    // Answers what the panel queues as it shows, through its last query; the
    // lines sent meanwhile.
    Sent AnswerShowQueries()
    {
        const size_t start = link->Sent().size();
        status->FormShow();
        PumpUntil([&] {
            AnswerAll();
            const Sent sent = link->Sent();
            return std::find(sent.begin() + long(start), sent.end(), "(Fluxes(Status ?))") != sent.end();
        });
        AnswerAll();
        const Sent sent = link->Sent();
        return Sent(sent.begin() + long(start), sent.end());
    }

    static Sent Only(const Sent& sent, const Sent& wanted)
    {
        Sent kept;
        for (const std::string& line : sent) {
            if (std::find(wanted.begin(), wanted.end(), line) != wanted.end())
                kept.push_back(line);
        }
        return kept;
    }

    template <typename T>
    T* Control(const char* name) const
    {
        T* control = status->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QString Text(const char* label) const { return Control<QLabel>(label)->text(); }
    bool Shown(const char* name) const { return Control<QWidget>(name)->isVisibleTo(status); }
    bool TabShown(const char* name) const
    {
        auto* tabs = Control<QTabWidget>("pcCharts");
        return tabs->isTabVisible(tabs->indexOf(Control<QWidget>(name)));
    }

    ScriptedLink* link = nullptr;
    TfrmStatus* status = nullptr;
};

TEST_F(StatusPanel, MainWindowHandsThePanelItsTextsAndFirstChart)
{
    ConnectAs(2, 2);
    EXPECT_EQ(status->parentWidget(), main->findChild<QWidget*>("formStatusDisplay"));
    EXPECT_EQ(Text("lblInstrument"), main->findChild<QToolButton*>("tb44x0")->text());
    EXPECT_EQ(Text("lblVersion"), "8.9.5");
    EXPECT_TRUE(Shown("imgEthernet"));
    EXPECT_FALSE(Shown("imgSerial"));
    status->ShowConnectionKind(5);
    EXPECT_TRUE(Shown("imgEthernet"));
    status->ShowConnectionKind(1);
    EXPECT_TRUE(Shown("imgSerial"));
    EXPECT_FALSE(Shown("imgEthernet"));
    EXPECT_EQ(Text("lblIntegration"), "Off");

    ASSERT_FALSE(main->GetChartList().empty());
    TfrmRTChart* chart = main->GetChartList().front();
    EXPECT_TRUE(status->isAncestorOf(chart));

    MainPcLoggingHost host(main.get());
    host.SetPCLoggingFile("/any/where/log.txt");
    EXPECT_EQ(Text("lblLogging"), "Logging");
    EXPECT_TRUE(Shown("imgDisk"));
    host.SetPCLoggingFile("");
    EXPECT_EQ(Text("lblLogging"), "");
    EXPECT_FALSE(Shown("imgDisk"));
}

TEST_F(StatusPanel, ShowingQueuesTheSevenQueriesInOrder)
{
    ConnectAs(2, 2);
    const Sent sent = AnswerShowQueries();
    EXPECT_EQ(Only(sent, ShowQueries), ShowQueries);
    EXPECT_EQ(Text("lblSerialNo"), "72H-0815");
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(StatusPanel, ContinuousLoggingAboveTwoHertzIsReportedAtEveryShowing)
{
    ConnectAs(2, 2);
    Deliver(link, "(Outputs(Logging(Freq 2.0)(Split 0)))");
    status->FormShow();
    EXPECT_TRUE(boxes->Shown().empty());
    Deliver(link, "(Outputs(Logging(Freq 5.0)(Split 0)))");
    for (size_t showing = 1; showing <= 2; ++showing) {
        status->FormShow();
        ASSERT_EQ(boxes->Shown().size(), showing);
        EXPECT_EQ(boxes->Shown().back().caption, "Error");
        EXPECT_EQ(boxes->Shown().back().text.rfind("Incompatible Logging Configuration detected.\n", 0), 0u);
    }
}

TEST_F(StatusPanel, TreeUpdatesDriveTheHealthArea)
{
    ConnectAs(2, 2);
    Deliver(link, "(Data(DiagVal 65519))");
    EXPECT_EQ(Text("lblDiag"), "Check sync");
    EXPECT_TRUE(Shown("imgDiagWarning"));
    Deliver(link, "(Data(DiagVal 65535))");
    EXPECT_EQ(Text("lblDiag"), "OK");
    EXPECT_FALSE(Shown("imgDiagWarning"));

    Deliver(link, "(MeteoDevices(Device COM1)(DeviceState Waiting)(Model CR3000))");
    EXPECT_EQ(Text("lbl9210Name"), "CSI (COM1)");
    EXPECT_TRUE(Shown("imgMeteoWarning"));

    Deliver(link, "(Network(Name <b>field</b>))");
    EXPECT_EQ(Text("lblName"), "<b>field</b>");
    EXPECT_EQ(Control<QLabel>("lblName")->textFormat(), Qt::PlainText);

    EXPECT_FALSE(TabShown("tsTimeSeries"));
    Deliver(link, "(FluxDevices(Device Glendor7)(DeviceIP 10.1.2.3)(Connected FALSE))");
    EXPECT_EQ(Text("lblGlendorName"), "Glendor7");
    EXPECT_TRUE(TabShown("tsTimeSeries"));
    EXPECT_TRUE(TabShown("tsWindRose"));
    auto* tabs = Control<QTabWidget>("pcCharts");
    tabs->setCurrentWidget(Control<QWidget>("tsWindRose"));
    Deliver(link, "(FluxDevices(Device None))");
    EXPECT_EQ(Text("lblGlendorName"), "None");
    EXPECT_FALSE(TabShown("tsTimeSeries"));
    EXPECT_FALSE(TabShown("tsWindRose"));
    EXPECT_EQ(tabs->currentWidget(), Control<QWidget>("tsRealTime"));
}

TEST_F(StatusPanel, NewlyConnectedFluxDeviceRefreshesOnceAcrossConnections)
{
    auto refreshes = [this](const char* line) {
        const size_t mark = link->Sent().size();
        Deliver(link, line);
        AnswerAll();
        const Sent sent = link->Sent();
        return std::count(sent.begin() + long(mark), sent.end(), "(FluxDevices ?)");
    };
    ConnectAs(2, 2);
    AnswerShowQueries();
    EXPECT_EQ(refreshes("(FluxDevices(Device Unit-A)(Connected TRUE))"), 1);
    EXPECT_EQ(refreshes("(FluxDevices(Connected FALSE))"), 0);
    EXPECT_EQ(refreshes("(FluxDevices(Connected TRUE))"), 0);
    EXPECT_EQ(refreshes("(FluxDevices(Device Unit-B)(Connected FALSE))"), 0);
    EXPECT_EQ(refreshes("(FluxDevices(Connected TRUE))"), 1);

    main->EndConnection();
    ConnectAs(2, 2);
    AnswerShowQueries();
    EXPECT_EQ(refreshes("(FluxDevices(Device Unit-B)(Connected TRUE))"), 0);
}

TEST_F(StatusPanel, DisconnectTakesThePanelOutAndTheEndFreesItWithItsChart)
{
    ConnectAs(2, 2);
    QPointer<TfrmStatus> panel = status;
    QPointer<TfrmRTChart> chart = main->GetChartList().front().data();
    main->tbDisconnectClick();
    ASSERT_FALSE(panel.isNull());
    EXPECT_FALSE(panel->isVisibleTo(main.get()));
    main->EndConnection();
    EXPECT_EQ(main->GetStatusForm(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(chart.isNull());
    EXPECT_TRUE(main->GetChartList().empty());
}
