#include "KeychainPasswordStore.h"
#include "KeyringSandbox.h"
#include "SiphonHome.h"
#include "TfrmMain.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QCheckBox>
#include <QLabel>

namespace {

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

    KeyringSandbox sandbox{home.Path()};
    siphon::KeychainPasswordStore store{QStringLiteral("siphon"), std::chrono::milliseconds(10000)};
};

// One test: the keyring library keeps its bus connection for the life of the
// process and ends the process when that bus goes away.
TEST_F(KeyringTest, PasswordGoesToTheKeyringAndReturnsAtTheNextStart)
{
    EXPECT_EQ(store.Read("other"), std::string());
    EXPECT_TRUE(store.Write("other", "first"));
    EXPECT_TRUE(store.Write("other", "second"));
    EXPECT_EQ(store.Read("other"), std::string("second"));
    EXPECT_TRUE(store.Write("other", ""));
    EXPECT_EQ(store.Read("other"), std::string());
    EXPECT_TRUE(store.Write("other", ""));

    {
        siphon::TfrmMain w(store, {});
        w.show();
        w.findChild<QLineEdit*>("txtPassword")->setText("pw-in-the-keyring-7");
        w.findChild<QCheckBox*>("chkActivateSchedule")->click();
    }
    EXPECT_EQ(IniFile(SettingsDir() + "siphon_view.ini").ReadString("gbIP", "txtPassword", "x"), "");
    EXPECT_FALSE(AnyFileUnderHomeHolds("pw-in-the-keyring-7"));
    siphon::TfrmMain w(store, {});
    w.show();
    EXPECT_EQ(w.findChild<QLineEdit*>("txtPassword")->text(), "pw-in-the-keyring-7");
    EXPECT_EQ(w.findChild<QLabel*>("sbStatPanel1")->text(), "");
}

} // namespace
