/*
 * Drives the settings window against a separately launched instrument simulator over a real
 * socket. Each test checks both the exact lines the simulator receives and what the window shows.
 * A test starts a SimulatorProcess with preset values, connects the main window to its port and
 * takes the settings form from the main window. It then opens a page and waits for the replies
 * before editing. The waiting relies on the Apply button: an edit made while replies are
 * outstanding turns Apply on, and an arriving reply turns it off again, so Apply going off shows
 * that a reply was read.
 */
#include "SettingsFixture.h"

#include "IPV4Socket.h"
#include "SimulatorProcess.h"
#include "SocketCom.h"
#include "TempFolder.h"
#include "TfrmMetadata.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <list>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// One model run of the loopback test: the simulator's model name, the kind used on connecting, and
// the exact lines expected from opening the General page.
struct ModelCase {
    const char* model;
    ModelKind kind;
    Sent opening;
};

} // namespace

class SettingsSimulator : public SettingsTest {
protected:
    // Opens on the page and waits for the Info reply: it comes after every
    // opening reply.
    bool OpenAndRead(unsigned page)
    {
        settings->Open(page);
        // Edits after Open so that Apply is on while the queries are outstanding; RepliedMeanwhile
        // then succeeds only once a reply has switched it off.
        EditMeanwhile();
        return RepliedMeanwhile();
    }
    // An edit while a reply is awaited: the reply clears the flags, Apply
    // going off again.
    void EditMeanwhile() const { Control<QLineEdit>("txtIPV4")->setText("meanwhile"); }
    bool RepliedMeanwhile()
    {
        // False if Apply is still on when RunUntil gives up, that is, no reply cleared the flags
        // in time.
        return RunUntil([&] { return !ApplyEnabled(); });
    }
    static long Count(const Sent& lines, const std::string& line)
    {
        // Counts exact matches, so a test can note how often a query has arrived and later wait
        // for one more.
        return long(std::count(lines.begin(), lines.end(), line));
    }
    // Waits until the simulator has received the line.
    bool Receives(const SimulatorProcess& simulator, const std::string& line)
    {
        return RunUntil([&] { return Holds(simulator.Lines(), line); });
    }
    static std::vector<std::string> Captions(const QTreeWidget* list)
    {
        std::vector<std::string> captions;
        // Reads only top-level items, column 0, in display order; the tests compare the result
        // against lists that start with the "None" row.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            captions.push_back(list->topLevelItem(i)->text(0).toStdString());
        return captions;
    }
};

TEST_F(SettingsSimulator, OpensReadsAndAppliesOverLoopback)
{
    // Both models end their opening with the Info query and differ only in the register queries
    // that come before the common part.
    const Sent common = {"(Network ?)", "(FlowBox ?)", "(Clock ?)", "(CH4 ?)", "(MeteoDevices ?)", "(Info ?)"};
    Sent tenOpening = {"(Reg ?)", "(Tube ?)"};
    tenOpening.insert(tenOpening.end(), common.begin(), common.end());
    Sent headOpening = {"(Reg(Reg7 ?)"};
    headOpening.insert(headOpening.end(), common.begin(), common.end());
    // Each model runs against its own simulator; the connection is dropped at the end of the loop
    // body so the next connect starts fresh.
    for (const ModelCase& c : {ModelCase{"KV-4410", Model4410, tenOpening},
                               ModelCase{"KV-4420DS", Model4420DS, headOpening}}) {
        SCOPED_TRACE(c.model);
        // Presets a static network and a chopper register value: 48 for the KV-4410 and 5 for the
        // 4420DS, which the window should show as rb30 and rb5.
        SimulatorProcess simulator({"--model", c.model, "--set",
                                    "(Network(Name lab1)(IP(Type static)(Address 10.0.0.5)(Netmask 255.255.255.0)"
                                    "(Gateway 10.0.0.1)))",
                                    "--set", c.kind == Model4410 ? "(Reg(Reg7 48))" : "(Reg(Reg7 5))"});
        ASSERT_TRUE(ConnectTo(simulator.Port(), c.kind));
        settings = ConnectionForm<TfrmSettings>(main.get());
        ASSERT_NE(settings, nullptr);
        // The main window queries Network on its own after connecting; waiting for that keeps this
        // traffic before the mark taken next.
        ASSERT_TRUE(RunUntil([&] { return Holds(simulator.Lines(), "(Network ?)"); }));

        const size_t mark = simulator.Lines().size();
        settings->Open(TfrmSettings::General);
        // Waits for an Info query after the mark rather than any Info, because the status panel
        // already sent one before the mark.
        ASSERT_TRUE(RunUntil([&] {
            const Sent lines = simulator.Lines();
            return Holds(Sent(lines.begin() + long(mark), lines.end()), "(Info ?)");
        })) << "the status panel asked for Info before";
        const Sent lines = simulator.Lines();
        // The whole slice from the mark must equal the expected list, so an extra, missing or
        // reordered query fails.
        EXPECT_EQ(Sent(lines.begin() + long(mark), lines.end()), c.opening);
        ASSERT_TRUE(RunUntil([&] { return Control<QLineEdit>("txtName")->text() == "lab1"; }));
        EXPECT_TRUE(Control<QRadioButton>("chkStatic")->isChecked());
        EXPECT_TRUE(Control<QRadioButton>(c.kind == Model4410 ? "rb30" : "rb5")->isChecked());
        // The opening replies mark fields as changed and only the final Info reply clears them, so
        // Apply going off means every opening reply was read.
        ASSERT_TRUE(RunUntil([&] { return !ApplyEnabled(); }))
            << "the Info reply clears what the opening replies flagged";
        // The predicate never holds, so this keeps the event loop running for the whole time-out
        // and gives late records a chance to turn Apply back on.
        RunUntil([] { return false; }, 300);
        EXPECT_FALSE(ApplyEnabled()) << "records leave Apply off";

        Activate();
        // The Network tab must be current and the window active; otherwise the key press would not
        // count as a user edit and Apply would stay off.
        Control<QTabWidget>("pcSettings")->setCurrentWidget(Control<QWidget>("tsNetwork"));
        Control<QLineEdit>("txtName")->setFocus();
        QTest::keyClick(Control<QLineEdit>("txtName"), Qt::Key_X);
        Control<QPushButton>("btnApply")->click();
        // The edit comes after Apply so the acknowledgement has flags to clear; RepliedMeanwhile
        // then shows that the acknowledgement arrived.
        EditMeanwhile();
        const std::string applied =
            "(Network(Name lab1x)(IP(Type static)(Address 10.0.0.5)(Netmask 255.255.255.0)(Gateway 10.0.0.1)))";
        // The name gains the typed x, while the static addresses are sent unchanged.
        ASSERT_TRUE(RunUntil([&] { return Holds(simulator.Lines(), applied); }));
        EXPECT_TRUE(RepliedMeanwhile()) << "the acknowledgement clears the flags";
        // The streamed message is evaluated only when the expectation fails, so front() is reached
        // only on a non-empty list.
        EXPECT_TRUE(boxes->Shown().empty()) << boxes->Shown().front().text;
        // Drops the connection and runs the pending deferred deletions, so the next model's
        // ConnectionForm finds a new form rather than this one.
        main->AbandonConnection();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SettingsSimulator, HeadAndLoggerChoicesReachTheInstrument)
{
    // Two heads and two meteo loggers of different models, with met1 as the current SUTRON device.
    SimulatorProcess simulator({"--model", "KV-4410", "--set",
                                "(CH4(Head head1)(State Connected)"
                                "(DevList head1:192.168.0.7:x:1.2.3,head2:10.0.0.9:y:1.2.4))",
                                "--set",
                                "(MeteoDevices(DevList met1:SUTRON:123:Ready:10.1.1.2,kb1:KOBU:77:Idle:10.1.1.3)"
                                "(Device met1)(DeviceState Ready)(Model SUTRON))"});
    ASSERT_TRUE(ConnectTo(simulator.Port(), Model4410));
    settings = ConnectionForm<TfrmSettings>(main.get());
    ASSERT_NE(settings, nullptr);
    // The window's meteo query arrives about 10 s after construction, so this wait is long and
    // checks every 100 ms.
    ASSERT_TRUE(RunUntil([&] { return Holds(simulator.Lines(), "(MeteoDevices ?)"); }, 15000, 100ms))
        << "10 s after construction";

    ASSERT_TRUE(OpenAndRead(TfrmSettings::Head4470));
    auto* heads = Control<QTreeWidget>("lv4470");
    // The list starts with a None row, followed by the simulator's heads in the order they are
    // listed.
    EXPECT_EQ(Captions(heads), (std::vector<std::string>{"None", "head1", "head2"}));
    Control<QLineEdit>("txtIPV4")->clear();
    // With the address field empty, Connect sends None as the head; the settings window then
    // closes and the metadata form takes its place.
    Control<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(Receives(simulator, "(CH4(Head None))"));
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(ConnectionForm<TfrmMetadata>(main.get())->isVisible());

    ASSERT_TRUE(OpenAndRead(TfrmSettings::Veldra));
    // Opening the logger page asks the instrument to refresh its device list.
    EXPECT_TRUE(Holds(simulator.Lines(), "(MeteoDevices(DevList Refresh)"));
    auto* loggers = Control<QTreeWidget>("lv9210");
    EXPECT_TRUE(Control<QRadioButton>("rbSutron")->isChecked());
    // Only loggers of the selected model are listed: met1 under SUTRON and kb1 after switching to
    // KOBU.
    EXPECT_EQ(Captions(loggers), (std::vector<std::string>{"None", "met1"}));
    Control<QRadioButton>("rbKobu")->click();
    EXPECT_EQ(Captions(loggers), (std::vector<std::string>{"None", "kb1"}));
    // Counted before Connect so that the later wait needs a new query rather than an old one.
    const long queries = Count(simulator.Lines(), "(MeteoDevices ?)");
    loggers->setCurrentItem(loggers->topLevelItem(1));
    Control<QPushButton>("btn9210Connect")->click();
    ASSERT_TRUE(Receives(simulator, "(MeteoDevices(Device kb1)(Model SUTRON))"));
    ASSERT_TRUE(RunUntil([&] { return Count(simulator.Lines(), "(MeteoDevices ?)") > queries; }, 15000, 100ms))
        << "asked again 10 s after the Connect";
    ASSERT_TRUE(RunUntil([&] { return Control<QLabel>("lbl9210Name")->text() == "kb1"; }));

    // With CSI chosen, the name field's text is sent as the device through Apply instead of a list
    // selection.
    Control<QRadioButton>("rbCSI")->click();
    Control<QLineEdit>("txt9210Name")->setText("10.0.0.20");
    Control<QPushButton>("btnApply")->click();
    EditMeanwhile();
    ASSERT_TRUE(Receives(simulator, "(MeteoDevices(Device 10.0.0.20)(Model CSI))"));
    ASSERT_TRUE(RepliedMeanwhile());
    Control<QRadioButton>("rbSutron")->click();
    Control<QPushButton>("btn9210Disconnect")->click();
    ASSERT_TRUE(Receives(simulator, "(MeteoDevices(Device None)(Model None))"));
    EXPECT_TRUE(boxes->Shown().empty()) << boxes->Shown().front().text;
}

TEST_F(SettingsSimulator, FlowPollAndTubeUpdateThroughAQuietPause)
{
    // The tube-progress script makes the simulator report half progress, stay silent through the
    // quiet pause, then report completion.
    SimulatorProcess simulator({"--model", "KV-4410", "--set", "(FlowBox(BusAddress 32)(State 1)(SetFlowRate 150))",
                                "--set", "(Tube(Status 1)(SetWatts 2.56))", "--set", "(Info(USB(State 2)))",
                                "--tube-progress", "0.5,quiet=2500,1"});
    QPointer<SocketCom> socket = ConnectTo(simulator.Port(), Model4410);
    ASSERT_TRUE(socket);
    // A one-second time-out, shorter than the quiet pause, so the test shows the link is kept
    // while an update runs.
    socket->SetTimeout(std::chrono::milliseconds(1000));
    settings = ConnectionForm<TfrmSettings>(main.get());
    ASSERT_NE(settings, nullptr);

    ASSERT_TRUE(OpenAndRead(TfrmSettings::IntakeTube));
    // SetWatts 2.56 shows in tenths: the slider reads 25 and the label 2.5, with the hundredths
    // dropped.
    EXPECT_EQ(Control<QSlider>("trackWatts")->value(), 25);
    EXPECT_EQ(Control<QLabel>("lblWatts")->text(), "2.5");
    EXPECT_EQ(Control<QLabel>("lblTubeStatus")->text(), "OK");
    Control<QCheckBox>("chkTubeUpdate")->click();
    // Queued as the answer to the file prompt that Update opens; asked includes that prompt, so
    // later boxes can be told apart from it.
    boxes->PushText("hit.hex");
    Control<QPushButton>("btnUpdate")->click();
    const size_t asked = boxes->Shown().size();
    EXPECT_FALSE(Control<QGroupBox>("gbHIT")->isEnabled());
    ASSERT_TRUE(Receives(simulator, "(TubeUpdate(Name hit.hex))"));
    ASSERT_TRUE(RunUntil([&] { return Control<QProgressBar>("pbUpdate")->value() == 50; }));
    // The tube controls stay disabled through the whole update, not just at its start.
    EXPECT_FALSE(Control<QGroupBox>("gbHIT")->isEnabled());
    const long tubeQueries = Count(simulator.Lines(), "(Tube ?)");
    ASSERT_TRUE(RunUntil([&] { return boxes->Shown().size() > asked; }, 10000)) << "the quiet pause, then 1";
    EXPECT_EQ(boxes->Shown().back().text,
              "The update completed successfully.  Please verify power settings and restart logging.");
    EXPECT_TRUE(socket) << "the link waited through a pause longer than its time-out";
    EXPECT_EQ(connectWindow.countdowns, 0);
    EXPECT_TRUE(Control<QGroupBox>("gbHIT")->isEnabled());
    // After completion, the window queries the tube again.
    ASSERT_TRUE(RunUntil([&] { return Count(simulator.Lines(), "(Tube ?)") > tubeQueries; }));

    const long polls = Count(simulator.Lines(), "(FlowBox ?)");
    ASSERT_TRUE(OpenAndRead(TfrmSettings::Flow));
    // polls + 3 allows for the opening query and at least two 3 s polls.
    ASSERT_TRUE(RunUntil([&] { return Count(simulator.Lines(), "(FlowBox ?)") >= polls + 3; }, 15000, 50ms))
        << "the opening query, then polls every 3 s";
    EXPECT_TRUE(Control<QRadioButton>("rbSetFlow")->isChecked());
    EXPECT_EQ(Control<QSlider>("trackFlow")->value(), 150);
    // The rate of 150 shows in tenths as 15.0.
    EXPECT_EQ(Control<QLabel>("lblSetFlow")->text(), "15.0");
    Control<QSpinBox>("udFlowAddress")->setValue(33);
    Control<QPushButton>("btnApply")->click();
    ASSERT_TRUE(Receives(simulator, "(FlowBox(BusAddress 33)(State 1)(SetFlowRate 150))"));
    // Exactly one box has appeared since the prompt, the completion message; Apply on the flow
    // page adds none.
    EXPECT_EQ(boxes->Shown().size(), asked + 1) << boxes->Shown().back().text;
}

TEST_F(SettingsSimulator, PathcraftUtilityGetsTheKobuAddress)
{
    TempFolder folder;
    const std::string stub = folder.File("pathcraft");
    const std::string out = folder.File("arguments");
    // The stub writes its argument count and arguments to a temporary file, then renames it, so a
    // reader never sees a half-written file.
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << out
                        << ".tmp && mv " << out << ".tmp " << out << "\n";
    ASSERT_EQ(::chmod(stub.c_str(), 0755), 0);
    // Points the window at the stub for this test only; the destructor unsets the variable even
    // when an assertion returns early.
    const struct Variable {
        explicit Variable(const std::string& value)
        {
            qputenv("PATHCRAFT_UTILITY_PATH", QByteArray::fromStdString(value));
        }
        ~Variable() { qunsetenv("PATHCRAFT_UTILITY_PATH"); }
    } variable(stub);
    ConnectAs(Model4410);
    OpenAnswered(TfrmSettings::Veldra);
    auto* launch = Control<QPushButton>("btnPathcraftUtilityLaunch");
    EXPECT_FALSE(launch->isHidden());
    const auto arguments = [&] {
        std::ifstream in(out);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    struct Case {
        const char* product;
        const char* expected;
    };
    // KOBU-2 with kb1 current gives -n and kb1's listed address; the SUTRON product gives no
    // arguments, so only the count 0 is written.
    for (const Case& c : {Case{"KOBU-2", "2\n-n\n10.1.1.3\n"}, Case{"SUTRON-1", "0\n"}}) {
        SCOPED_TRACE(c.product);
        // Removing the previous output means the wait below sees only the file written by this
        // click.
        std::remove(out.c_str());
        Deliver(link, std::string("(MeteoDevices(DevList met1:SUTRON:123:Ready:10.1.1.2,kb1:KOBU:77:Idle:10.1.1.3)"
                                  "(Device kb1)(ProdID ") + c.product + "))");
        launch->click();
        ASSERT_TRUE(PumpUntil([&] { return !arguments().empty(); }, 10000));
        EXPECT_EQ(arguments(), c.expected);
    }
}
