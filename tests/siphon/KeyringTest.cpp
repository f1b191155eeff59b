#include "FakeSession.h"
#include "KeychainPasswordStore.h"
#include "KeyringSandbox.h"
#include "SiphonHome.h"
#include "TfrmMain.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// The deepest event loop the interface thread turned in while the probe
// lives: a handler that waits for an answer in a loop of its own shows as 1.
class NestedLoopProbe {
public:
    NestedLoopProbe()
    {
        QObject::connect(&turn, &QTimer::timeout, [this] {
            deepest = std::max(deepest, QThread::currentThread()->loopLevel());
        });
        turn.start(1);
    }

    int Deepest() const { return deepest; }

private:
    QTimer turn;
    int deepest = 0;
};

class KeyringTest : public SiphonHomeTest {
protected:
    void SetUp() override
    {
        SiphonHomeTest::SetUp();
        if (!sandbox.Running())
            GTEST_SKIP() << "no keyring daemon: " << sandbox.Problem();
    }

    bool AnyFileUnderHomeHolds(const std::string& secret) const
    {
        QDirIterator files(QString::fromStdString(home.Path()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            if (ReadAll(files.next().toStdString()).find(secret) != std::string::npos)
                return true;
        }
        return false;
    }

    // The store's answers, waited for.
    std::optional<std::string> Read(const std::string& key)
    {
        std::optional<std::optional<std::string>> answer;
        store.Read(key, receiver, [&](const std::optional<std::string>& password) { answer = password; });
        EXPECT_TRUE(PumpUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }
    bool Write(const std::string& key, const std::string& password)
    {
        std::optional<bool> answer;
        store.Write(key, password, receiver, [&](bool stored) { answer = stored; });
        EXPECT_TRUE(PumpUntil([&] { return answer.has_value(); }));
        return answer.value_or(false);
    }

    KeyringSandbox sandbox{home.Path()};
    siphon::KeychainPasswordStore store{QStringLiteral("siphon"), std::chrono::milliseconds(10000)};
    QObject receiver;
};

// One test: the keyring library keeps its bus connection for the life of the
// process and ends the process when that bus goes away.
TEST_F(KeyringTest, PasswordGoesToTheKeyringAndReturnsAtTheNextStart)
{
    EXPECT_EQ(Read("other"), std::string());
    EXPECT_TRUE(Write("other", "first"));
    EXPECT_TRUE(Write("other", "second"));
    EXPECT_EQ(Read("other"), std::string("second"));
    EXPECT_TRUE(Write("other", ""));
    EXPECT_EQ(Read("other"), std::string());
    EXPECT_TRUE(Write("other", ""));

    // Every place that reads or writes the keyring goes on without waiting
    // for it: the start (with its scheduled start), Stop, Retrieve USB Info,
    // Launch, Start Timer and the schedule box.
    IniFile(SettingsDir() + "siphon_view.ini").WriteString("gbIP", "txtIP", "127.0.0.1");
    IniFile transfer(SettingsDir() + "siphon_transfer.ini");
    transfer.WriteBool("gbDirectories", "chkRaw", true);
    transfer.WriteBool("schedule_transfer_panel", "chkActivateSchedule", true);
    {
        NestedLoopProbe probe;
        siphon::TfrmMain w(store, {}, nullptr, std::make_unique<FakeSession>());
        auto* countdown = w.findChild<QTimer*>("delayStartTimer");
        w.show();
        ASSERT_TRUE(PumpUntil([&] { return countdown->isActive(); }));
        w.findChild<QLineEdit*>("txtPassword")->setText("pw-in-the-keyring-7");
        w.findChild<QPushButton*>("btnStop")->click();
        w.findChild<QPushButton*>("btnRetrieveDriveInfo")->click();
        ASSERT_TRUE(PumpUntil([&] { return w.findChild<QLabel*>("lblSize")->text() != "----------"; }));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(home.Path()));
        w.findChild<QPushButton*>("btn_launch_winscp")->click();
        qputenv("PATH", path);
        w.findChild<QPushButton*>("btnStart")->click();
        ASSERT_TRUE(PumpUntil([&] { return countdown->isActive(); }));
        w.findChild<QPushButton*>("btnStop")->click();
        w.findChild<QCheckBox*>("chkActivateSchedule")->click();
        EXPECT_EQ(probe.Deepest(), 0);
    }
    // The keyring runs its jobs in order: this read follows every save.
    EXPECT_EQ(Read("txtPassword"), std::string("pw-in-the-keyring-7"));
    EXPECT_EQ(IniFile(SettingsDir() + "siphon_view.ini").ReadString("gbIP", "txtPassword", "x"), "");
    EXPECT_FALSE(AnyFileUnderHomeHolds("pw-in-the-keyring-7"));
    siphon::TfrmMain w(store, {});
    w.show();
    EXPECT_TRUE(PumpUntil([&] { return w.findChild<QLineEdit*>("txtPassword")->text() == "pw-in-the-keyring-7"; }));
    EXPECT_EQ(w.findChild<QLabel*>("sbStatPanel1")->text(), "");
}

} // namespace
