#include "ConnectFixture.h"
#include "MainWindowParts.h"
#include "SimulatorProcess.h"
#include "WindowFit.h"

#include "TdlgFactoryReset.h"
#include "TfrmAbout.h"
#include "TfrmRTChart.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTest>
#include <QToolButton>
#include <qwt_plot.h>

#include <set>

namespace {

struct Case {
    const char* model;
    // The default desktop font of an X display without a desktop's own
    // settings, and a large one.
    int pointSize;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.model << " at " << c.pointSize << " pt";
}

// Every window of an analyzer model against instrument-sim: the program's
// own windows, and each window the main window opens, on every page.
class WindowsFit : public ConnectFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        // Before the first window is made.
        TestApplication();
        QApplication::setFont(QFont("Sans Serif", GetParam().pointSize));
        ConnectFixture::SetUp();
        about = std::make_unique<TfrmAbout>(frmConnect.get());
        frmMain->SetAboutWindow(about.get());
        factoryReset = std::make_unique<TdlgFactoryReset>(nullptr);
        frmMain->SetFactoryResetDialog(factoryReset.get());
    }
    void TearDown() override
    {
        frmMain.reset();
        factoryReset.reset();
        about.reset();
        ConnectFixture::TearDown();
    }

    // The analyzer has a flux computer with a status server, its RS-232
    // output runs and a USB drive is present, so that the pages, warnings and
    // buttons for them show.
    void Connect(const char* fluxDevices = "(FluxDevices(DevList G:127.0.0.1:x:2.3.3)(Device G))")
    {
        simulator = std::make_unique<SimulatorProcess>(QStringList{"--model", GetParam().model, "--set", fluxDevices,
                                                                   "--set", "(Outputs(RS232(Freq 10)))", "--set",
                                                                   "(Info(USB(State 2)))"},
                                                       30000, 300000);
        ConnectAgain();
    }
    // Connects to the simulator already running.
    void ConnectAgain()
    {
        Find<QTabWidget>("pcConTypes")->setCurrentWidget(Find<QWidget>("tsEthernet"));
        Find<QLineEdit>("txtAddr")->setText("127.0.0.1");
        Find<QLineEdit>("txtPort")->setText(QString::number(simulator->Port()));
        ClickConnect();
        ASSERT_TRUE(frmMain->isVisible());
    }
    void Disconnect()
    {
        frmMain->RequestDisconnect();
        ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible() && !frmMain->isVisible(); }));
    }
    void CloseAllButMain()
    {
        for (QWidget* window : Shown()) {
            if (window != frmMain.get())
                window->close();
        }
    }

    static std::set<QWidget*> Shown()
    {
        std::set<QWidget*> shown;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                shown.insert(window);
        }
        return shown;
    }

    // Measures the window on every page it can show.
    void Expect(QWidget* window, const std::string& name)
    {
        // Lay out what changed since the last events.
        WindowFit::Settle();
        std::set<QTabWidget*> seen;
        WindowFit::ForEachPage(
            window,
            [&](const std::string& page) {
                for (const std::string& fault : WindowFit::Faults(window))
                    ADD_FAILURE() << name << page << ": " << fault;
            },
            seen);
    }

    // Does what the user does to open a window, then measures each window it
    // shows, and hides them again.
    void ExpectOpened(const std::string& name, const std::function<void()>& open)
    {
        const std::set<QWidget*> before = Shown();
        open();
        std::vector<QWidget*> opened;
        ASSERT_TRUE(PumpUntil([&] {
            opened.clear();
            for (QWidget* window : Shown()) {
                if (!before.count(window))
                    opened.push_back(window);
            }
            return !opened.empty();
        }))
            << name << " opens no window";
        // Let the replies to its opening queries arrive.
        PumpFor(300);
        for (QWidget* window : opened)
            Expect(window, name);
        for (QWidget* window : opened)
            window->hide();
        QCoreApplication::processEvents();
    }

    void Trigger(const char* action) { frmMain->findChild<QAction*>(action)->trigger(); }
    void Click(const char* button) { frmMain->findChild<QToolButton*>(button)->click(); }
    bool IsDs() const { return std::string(GetParam().model) == "KV-4420DS"; }

    std::unique_ptr<SimulatorProcess> simulator;
    std::unique_ptr<TfrmAbout> about;
    std::unique_ptr<TdlgFactoryReset> factoryReset;
};

TEST_P(WindowsFit, EveryWindowOpensWholeWithItsTextsWhole)
{
    Expect(frmConnect.get(), "Connect");
    Connect();
    // The DS head selection shows at connection.
    CloseAllButMain();
    Expect(frmMain.get(), "Main");

    ExpectOpened("Value picker", [&] { QTest::mouseClick(frmMain->findChild<QLabel*>("lblView1"), Qt::LeftButton); });
    ExpectOpened("Settings", [&] { Click("tbSettings"); });
    ExpectOpened("KV-4470", [&] { Click("tb4470"); });
    ExpectOpened("Veldra", [&] { Click("tbVeldra"); });
    if (IsDs()) {
        ExpectOpened("DS head", [&] { Trigger("PickHead1"); });
    } else {
        ExpectOpened("Inputs", [&] { Trigger("Inputs"); });
        ExpectOpened("Flow module", [&] { Trigger("FlowModule1"); });
        ExpectOpened("Intake tube", [&] { Trigger("IntakeTube1"); });
    }
    ExpectOpened("Outputs", [&] { Trigger("Outputs1"); });
    ExpectOpened("Calibration", [&] { Trigger("Calibration1"); });
    ExpectOpened("PC logging", [&] { Trigger("PCLogging1"); });
    ExpectOpened("Save options", [&] { Trigger("SaveConfiguration1"); });
    ExpectOpened("Diagnostics", [&] { Click("tbDiagnostics"); });
    ExpectOpened("Factory reset", [&] { factoryReset->show(); });
    ExpectOpened("Flux computer", [&] { Click("tbFlux"); });
    ExpectOpened("Flux computer help", [&] {
        frmMain->findChild<QCheckBox*>("chkEnableRepo")->setChecked(true);
        Click("bitURLHelp");
    });
    ExpectOpened("Site setup", [&] { Click("tbSite"); });
    ExpectOpened("USB logging", [&] { Click("imgFlash"); });
    ExpectOpened("Chart", [&] { Click("tbCharting"); });
    ExpectOpened("About", [&] { Trigger("About"); });
}

// The windows as they show after use: the main window at a later connection
// and running disconnected, the flux-computer window with its unit chosen.
TEST_P(WindowsFit, WindowsStayWholeAfterUse)
{
    // The simulator's own device list, whose unit has a status server.
    Connect("(FluxDevices(Device None))");
    CloseAllButMain();
    // Visits every page of the main window, as a user looks round.
    Expect(frmMain.get(), "Main");
    Disconnect();
    ConnectAgain();
    CloseAllButMain();
    Expect(frmMain.get(), "Main at the second connection");

    if (!IsDs()) {
        ExpectOpened("Flux computer with its unit chosen", [&] {
            Click("tbFlux");
            QDialog* flux = frmMain->findChild<QDialog*>("TfrmGlendor");
            auto* units = flux->findChild<QTreeWidget*>("lvFlux");
            ASSERT_TRUE(PumpUntil([&] { return units->topLevelItemCount() > 1; }));
            units->setCurrentItem(units->findItems("GD-SIM", Qt::MatchExactly).value(0));
            flux->findChild<QPushButton*>("btnFluxConnect")->click();
            auto* pages = flux->findChild<QTabWidget*>("pcFlux");
            QWidget* camera = flux->findChild<QWidget*>("tsCamera");
            ASSERT_TRUE(PumpUntil([&] { return pages->isTabVisible(pages->indexOf(camera)); }));
        });
    }

    Disconnect();
    Find<QTabWidget>("pcConTypes")->setCurrentWidget(Find<QWidget>("tsDisconnect"));
    ClickConnect("btnConnect");
    ASSERT_TRUE(frmMain->isVisible());
    Expect(frmMain.get(), "Main running disconnected");
}

// The main window's hosted chart and a chart window of its own.
TEST_P(WindowsFit, AWindowHoldingAChartGivesTheChartItsExtraSpace)
{
    Connect();
    Click("tbCharting");
    const std::vector<TfrmRTChart*> charts = ConnectionCharts(frmMain.get());
    QWidget* hosted = charts.front();
    QWidget* own = charts.back();
    const std::pair<QWidget*, QWidget*> windows[] = {{frmMain.get(), hosted}, {own, own}};
    for (const auto& [window, chartForm] : windows) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        const QwtPlot* chart = chartForm->findChild<QwtPlot*>("Chart1");
        ASSERT_NE(chart, nullptr);
        ASSERT_TRUE(chart->isVisible());
        const QSize before = chart->size();
        const QSize extra(200, 150);
        window->resize(window->size() + extra);
        PumpUntil([&] { return chart->size() == before + extra; }, 2000);
        EXPECT_EQ(chart->size(), before + extra);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, WindowsFit,
                         ::testing::Values(Case{"KV-4410", 9}, Case{"KV-4420DS", 9}, Case{"KV-4410", 12},
                                           Case{"KV-4420DS", 12}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.model).substr(3) + "_" +
                                    std::to_string(info.param.pointSize) + "pt";
                         });

} // namespace
