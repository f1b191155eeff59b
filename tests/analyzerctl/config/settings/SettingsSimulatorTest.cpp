#include "SettingsFixture.h"

#include "IPV4Socket.h"
#include "SimulatorProcess.h"
#include "SocketCom.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <list>

namespace {

using namespace std::chrono_literals;

struct ModelCase {
    const char* model;
    ModelKind kind;
    Sent opening;
};

} // namespace

class SettingsSimulator : public SettingsTest {
protected:
    // Pumps events, the session's clock running along, until done.
    bool RunUntil(const std::function<bool()>& done, int ms = 15000)
    {
        return PumpUntil(
            [&] {
                timers->Advance(10ms);
                return done();
            },
            ms);
    }
    static bool Holds(const Sent& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(SettingsSimulator, OpensReadsAndAppliesOverLoopback)
{
    const Sent common = {"(Network ?)", "(FlowBox ?)", "(Clock ?)", "(CH4 ?)", "(MeteoDevices ?)", "(Info ?)"};
    Sent tenOpening = {"(Reg ?)", "(Tube ?)"};
    tenOpening.insert(tenOpening.end(), common.begin(), common.end());
    Sent headOpening = {"(Reg(Reg7 ?)"};
    headOpening.insert(headOpening.end(), common.begin(), common.end());
    for (const ModelCase& c : {ModelCase{"KV-4410", Model4410, tenOpening},
                               ModelCase{"KV-4420DS", Model4420DS, headOpening}}) {
        SCOPED_TRACE(c.model);
        SimulatorProcess simulator({"--model", c.model, "--set",
                                    "(Network(Name lab1)(IP(Type static)(Address 10.0.0.5)(Netmask 255.255.255.0)"
                                    "(Gateway 10.0.0.1)))",
                                    "--set", c.kind == Model4410 ? "(Reg(Reg7 48))" : "(Reg(Reg7 5))"});
        ASSERT_TRUE(ConnectTo(simulator.Port(), c.kind));
        settings = main->GetSettingsForm();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(RunUntil([&] { return Holds(simulator.Lines(), "(Network ?)"); }));

        const size_t mark = simulator.Lines().size();
        settings->Open(TfrmSettings::General);
        ASSERT_TRUE(RunUntil([&] {
            const Sent lines = simulator.Lines();
            return Holds(Sent(lines.begin() + long(mark), lines.end()), "(Info ?)");
        })) << "the status panel asked for Info before";
        const Sent lines = simulator.Lines();
        EXPECT_EQ(Sent(lines.begin() + long(mark), lines.end()), c.opening);
        ASSERT_TRUE(RunUntil([&] { return Control<QLineEdit>("txtName")->text() == "lab1"; }));
        EXPECT_TRUE(Control<QRadioButton>("chkStatic")->isChecked());
        EXPECT_TRUE(Control<QRadioButton>(c.kind == Model4410 ? "rb30" : "rb5")->isChecked());
        ASSERT_TRUE(RunUntil([&] { return !Control<QPushButton>("btnApply")->isEnabled(); }))
            << "the Info reply clears what the opening replies flagged";
        RunUntil([] { return false; }, 300);
        EXPECT_FALSE(Control<QPushButton>("btnApply")->isEnabled()) << "records leave Apply off";

        Activate();
        Control<QTabWidget>("pcSettings")->setCurrentWidget(Control<QWidget>("tsNetwork"));
        Control<QLineEdit>("txtName")->setFocus();
        QTest::keyClick(Control<QLineEdit>("txtName"), Qt::Key_X);
        Control<QPushButton>("btnApply")->click();
        const std::string applied =
            "(Network(Name lab1x)(IP(Type static)(Address 10.0.0.5)(Netmask 255.255.255.0)(Gateway 10.0.0.1)))";
        ASSERT_TRUE(RunUntil([&] { return Holds(simulator.Lines(), applied); }));
        EXPECT_TRUE(RunUntil([&] { return !settings->GetChangeFlags().networkChanged; }))
            << "the acknowledgement clears the flags";
        EXPECT_TRUE(boxes->Shown().empty()) << boxes->Shown().front().text;
        main->EndConnection();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
