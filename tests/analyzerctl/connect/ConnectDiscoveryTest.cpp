/*
 * Checks that simulators announced through the sandbox's avahi-daemon appear in the Connect
 * window's instrument list, each with a display model name, version, compatibility image and hover
 * text. The test then clicks one entry, which fills the address fields, and connects. Two
 * simulators, one per firmware generation, cover both compatibility cases. The fixture helpers
 * Find, PumpUntil, ClickListed and ClickConnect drive the real windows.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "SimulatorProcess.h"
#include "AvahiFixture.h"
#include "ConnectFixture.h"

namespace {

// A simulator that announces itself through the sandbox's avahi-daemon
// (it inherits the test's bus address) shows up in the Connect window's list.
class Discovery : public WithAvahiDaemon<ConnectFixture> {
protected:
    // Returns the first exact match or nullptr, so the result also serves as a condition inside
    // PumpUntil.
    QTreeWidgetItem* Listed(const QString& name) const
    {
        const QList<QTreeWidgetItem*> found = Find<QTreeWidget>("lvInstruments")->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }

    // Keeps the simulators alive for the whole test; they go away with the fixture.
    std::vector<std::unique_ptr<SimulatorProcess>> simulators;
};

TEST_F(Discovery, AnnouncedSimulatorIsListedChosenAndConnected)
{
    simulators.push_back(std::make_unique<SimulatorProcess>(
        QStringList{"--model", "KV-4420A", "--version", "8.9.2", "--announce", "KV4420-SIM1"}));
    simulators.push_back(std::make_unique<SimulatorProcess>(
        QStringList{"--model", "KV-4410", "--version", "9.1.0", "--announce", "KV4410-SIM2"}));
    // Both entries must appear before the timeout, which is given as 30000; on failure the sandbox
    // log is printed to show what avahi saw.
    ASSERT_TRUE(PumpUntil([&] { return Listed("KV4420-SIM1") && Listed("KV4410-SIM2"); }, 30000)) << sandbox->Log();

    QTreeWidgetItem* open = Listed("KV4420-SIM1");
    // The model column shows a display name, not the announced "KV-4420A" string.
    EXPECT_EQ(open->text(1).toStdString(), "KV-4420 A/RS");
    EXPECT_EQ(open->text(2).toStdString(), "8.9.2");
    // The item's UserRole data holds the compatibility image: 8.9.2 is compatible and 9.1.0
    // conflicts.
    EXPECT_EQ(open->data(0, Qt::UserRole).toInt(), TfrmConnect::ImageCompatible);
    QTreeWidgetItem* newer = Listed("KV4410-SIM2");
    EXPECT_EQ(newer->data(0, Qt::UserRole).toInt(), TfrmConnect::ImageConflict);
    auto* list = Find<QTreeWidget>("lvInstruments");
    // Hovering an item sets the status panel text, so each hover is checked right after the move.
    QTest::mouseMove(list->viewport(), list->visualItemRect(newer).center());
    EXPECT_EQ(Find<QLabel>("sbPanel0")->text().toStdString(), "Instrument and application software versions conflict");
    QTest::mouseMove(list->viewport(), list->visualItemRect(open).center());
    EXPECT_EQ(Find<QLabel>("sbPanel0")->text().toStdString(), "Instrument and application software versions are compatible");

    ClickListed(open);
    EXPECT_EQ(Find<QLineEdit>("txtAddr")->text().toStdString(), "127.0.0.1");
    EXPECT_EQ(Find<QLineEdit>("txtPort")->text().toStdString(), "4410");
    // An entry that carries an IPv6 address fills txtIPV6Addr; only without one is the port field
    // changed to the simulator's real port.
    const bool withIPv6 = !Find<QLineEdit>("txtIPV6Addr")->text().isEmpty();
    if (!withIPv6)
        Find<QLineEdit>("txtPort")->setText(QString::number(simulators[0]->Port()));
    ClickConnect();
    // On failure, prints the first message box shown so the reason is visible.
    ASSERT_TRUE(frmMain->isVisible()) << (boxes->Shown().empty() ? "" : boxes->Shown()[0].text);
    EXPECT_EQ(frmMain->GetModelKind(), 3);
    if (withIPv6) {
        EXPECT_EQ(frmConnect->GetAddressText(), "::1") << "the listed IPv6 address and port are used";
    }
}

} // namespace
