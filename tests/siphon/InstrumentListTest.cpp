/*
 * Tests the instrument browser dialog against a real avahi-daemon in a network namespace, and is
 * skipped when it cannot make one. It publishes two services of two types and waits until both
 * rows show an address. It checks the version column filled from their TXT records. OK must copy
 * the chosen row's address into the main window, while the close box keeps the typed text. A
 * withdrawn service must leave the list.
 */
#include "AvahiSandbox.h"
#include "SiphonFixture.h"
#include "TfrmInstruments.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

const std::string kAnalyzers = "_orvan-kv4410._tcp";
const std::string kFluxComputers = "_orvan-glendor2._tcp";

QTreeWidgetItem* Row(QTreeWidget* list, const QString& name)
{
    // First row whose column 0 matches the name exactly, or null when none does.
    const auto found = list->findItems(name, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.front();
}

class InstrumentListTest : public SiphonTest {
protected:
    void SetUp() override
    {
        SiphonTest::SetUp();
        if (!AvahiSandbox::CanMakeNamespace())
            GTEST_SKIP() << "not root: cannot make the network namespace avahi-daemon runs in, "
                            "so the instrument list is not tested against the real daemon";
        sandbox = std::make_unique<AvahiSandbox>();
        sandbox->StartDaemon();
    }

    std::unique_ptr<AvahiSandbox> sandbox;
};

TEST_F(InstrumentListTest, ListsBothKindsAndFillsTheAddress)
{
    Window w = Start();
    siphon::TfrmInstruments* dialog = w->InstrumentDialog();
    QTreeWidget* list = dialog->lvInstruments;
    const int glendor = sandbox->Publish("GLENDOR-9", kFluxComputers, 5050, {"sn=9"});
    sandbox->Publish("KV4410-B7", kAnalyzers, 4410, {"ver=8.9.5"});

    w->btnBrowseInst->click();
    ASSERT_TRUE(PumpUntil(
        [&] {
            QTreeWidgetItem* flux = Row(list, "GLENDOR-9");
            QTreeWidgetItem* analyzer = Row(list, "KV4410-B7");
            return flux && analyzer && flux->text(2) == "127.0.0.1" && analyzer->text(2) == "127.0.0.1";
        },
        30000))
        << sandbox->Log();
    // This service was published without a ver entry, so its version column shows "?".
    EXPECT_EQ(Row(list, "GLENDOR-9")->text(1), "?");
    EXPECT_EQ(Row(list, "KV4410-B7")->text(1), "8.9.5");

    w->txtIP->setText("192.0.2.1");
    list->setCurrentItem(Row(list, "KV4410-B7"));
    dialog->btnOK->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(w->txtIP->text(), "127.0.0.1");

    // Shown again, the choice is forgotten: the close box changes nothing.
    w->btnBrowseInst->click();
    w->txtIP->setText("192.0.2.2");
    dialog->close();
    EXPECT_EQ(w->txtIP->text(), "192.0.2.2");

    w->btnBrowseInst->click();
    sandbox->Withdraw(glendor);
    EXPECT_TRUE(PumpUntil([&] { return !Row(list, "GLENDOR-9"); }, 30000)) << sandbox->Log();
    EXPECT_NE(Row(list, "KV4410-B7"), nullptr);
}

} // namespace
