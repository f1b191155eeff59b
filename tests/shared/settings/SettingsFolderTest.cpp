/*
 * Checks where the settings, program, documents and resource folders are found, and how
 * EnsureSettings fills the settings folder. The settings folder sits under HOMEPATH when it is set
 * and non-empty, and under the fixture's home otherwise. Each test that sets HOMEPATH unsets it
 * again so later tests see the fallback. EnsureSettings is run on a fresh home, again after the
 * user edits and deletes files, on a power-cut disk, and where the folder cannot be made.
 */
#include "SettingsFolder.h"
#include "TempHome.h"
#include "EventPump.h"
#include "PowerCutDisk.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The files EnsureSettings must copy into the settings folder; each is compared with its default
// source below.
const char* const settingsFiles[] = {"4410view.ini", "4420Aview.ini", "4420view.ini",
                                     "view.ini",     "chartoptions.ini", "connect.ini"};

class SettingsFolderTest : public ::testing::Test {
protected:
    void SetUp() override { TestCoreApplication(); }
    TempHome home;
};

TEST_F(SettingsFolderTest, FoldersEndWithSlash)
{
    struct Case {
        const char* homePath;
        std::string expected;
    };
    // A trailing slash in HOMEPATH is not doubled.
    const Case cases[] = {
        {"/Users/operator", "/Users/operator/.orvan/4410-8.9.5/"},
        {"/Users/operator/", "/Users/operator/.orvan/4410-8.9.5/"},
        {"", home.Path() + "/.orvan/4410-8.9.5/"},  // empty HOMEPATH falls back to HOME
        {nullptr, home.Path() + "/.orvan/4410-8.9.5/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.homePath ? c.homePath : "(unset)");
        if (c.homePath)
            setenv("HOMEPATH", c.homePath, 1);
        else
            unsetenv("HOMEPATH");
        EXPECT_EQ(GetSettingsDir(), c.expected);
    }
    unsetenv("HOMEPATH");
    // A name given replaces the default subfolder under the same parent. The program folder is the
    // application's folder with a slash appended.
    EXPECT_EQ(GetSettingsDir("siphon"), home.Path() + "/.orvan/siphon/");
    EXPECT_EQ(GetExeDir(), QCoreApplication::applicationDirPath().toStdString() + "/");
    EXPECT_EQ(GetDocumentsDir().back(), '/');
}

TEST_F(SettingsFolderTest, FirstRunCopiesEveryDefaultAndNeverOverwrites)
{
    const std::string settings = GetSettingsDir();
    ASSERT_TRUE(EnsureSettings());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(settings + "old_cals")).isDir());
    const std::string defaults = GetExeDir() + "defaults/";
    for (const char* name : settingsFiles) {
        SCOPED_TRACE(name);
        // The three view files and view.ini all come from view-default.ini; chartoptions.ini and
        // connect.ini have their own defaults.
        const std::string source = std::string(name) == "chartoptions.ini" ? "chartoptions-default.ini"
                                 : std::string(name) == "connect.ini"      ? "connect-default.ini"
                                                                           : "view-default.ini";
        const std::string copied = ReadAll(settings + name);
        EXPECT_FALSE(copied.empty());
        EXPECT_EQ(copied, ReadAll(defaults + source));
        // Each copy must be writable so the user's settings can later be saved into it.
        EXPECT_TRUE(QFileInfo(QString::fromStdString(settings + name)).isWritable());
    }

    // The user's changes stay; a file the user deleted comes back.
    WriteAll(settings + "connect.ini", "[pcConTypes]\ntxtAddr=10.1.2.3\n");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(settings + "view.ini")));
    // The second run copies only the deleted view.ini and leaves the edited connect.ini exactly as
    // the user wrote it.
    ASSERT_TRUE(EnsureSettings());
    EXPECT_EQ(ReadAll(settings + "connect.ini"), "[pcConTypes]\ntxtAddr=10.1.2.3\n");
    EXPECT_EQ(ReadAll(settings + "view.ini"), ReadAll(defaults + "view-default.ini"));
}

// A first run on the power-cut disk, then the cut: the folders and every
// default are there whole.
TEST_F(SettingsFolderTest, AFirstRunSurvivesACut)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    setenv("HOMEPATH", disk.Path().c_str(), 1);
    const std::string settings = GetSettingsDir();
    ASSERT_TRUE(EnsureSettings());
    // The cut keeps only what reached the disk, so every folder and file still present afterwards
    // was synced by EnsureSettings.
    ASSERT_TRUE(disk.Cut());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(settings + "old_cals")).isDir());
    for (const char* name : settingsFiles)
        EXPECT_FALSE(ReadAll(settings + name).empty()) << name;
    unsetenv("HOMEPATH");
}

TEST_F(SettingsFolderTest, FolderThatCannotBeMadeFailsWithoutCopying)
{
    // HOME under a regular file: no folder can be made there.
    const std::string blocker = home.Path() + "/file";
    WriteAll(blocker, "x");
    setenv("HOMEPATH", blocker.c_str(), 1);
    // HOMEPATH names a regular file, so the settings folder cannot be made beneath it.
    // EnsureSettings returns false and leaves no settings folder.
    EXPECT_FALSE(EnsureSettings());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(GetSettingsDir())));
    unsetenv("HOMEPATH");
}

// Resources are looked up in the program folder first (the build tree), then
// in the suite's data folder of an installation, found from the program folder.
TEST_F(SettingsFolderTest, ResourcesBesideTheProgramThenInTheDataFolder)
{
    TempFolder prefix;
    ASSERT_FALSE(prefix.path.empty());
    const std::string bin = prefix.File("bin/");
    // The data folder is bin joined with KV_DATA_FROM_BIN and cleaned. dataInPrefix is that folder
    // relative to prefix, so Write can place files in it.
    const std::string data = QDir::cleanPath(QString::fromStdString(bin + KV_DATA_FROM_BIN)).toStdString() + "/";
    const std::string dataInPrefix = data.substr(prefix.path.size() + 1);
    prefix.Write("bin/both.txt", "b");
    prefix.Write("bin/help/beside.pdf", "b");
    prefix.Write(dataInPrefix + "both.txt", "d");
    prefix.Write(dataInPrefix + "help/installed.pdf", "d");
    prefix.Write(dataInPrefix + "zoneinfo/UTC", "d");
    struct Case {
        const char* name;
        std::string folder;
    };
    // both.txt resolves to the program folder even though the data folder holds one too. A folder
    // name such as zoneinfo is looked up like a file, and a name found nowhere gets the program
    // folder.
    const Case cases[] = {
        {"both.txt", bin},
        {"help/beside.pdf", bin},
        {"help/installed.pdf", data},
        {"zoneinfo", data},
        {"missing.txt", bin},  // found nowhere: named beside the program
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetResourceDir(c.name, bin), c.folder);
    }
    // With no folder given, the lookup starts from the real program folder and returns the full
    // path of the file.
    EXPECT_EQ(GetResourcePath("defaults/connect-default.ini"), GetExeDir() + "defaults/connect-default.ini");
}

} // namespace
