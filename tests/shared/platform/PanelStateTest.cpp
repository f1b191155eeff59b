/*
 * Checks SavePanelState and LoadPanelState, which write the named controls of a panel to an ini
 * file in the settings folder and read them back. Panel builds the same widget tree each time, so
 * one instance can save and a fresh one can load. The tests cover which controls are written and
 * in what order, case-insensitive names, defaults for keys or files that are missing, and folders
 * or files that cannot be used. With PowerCutDisk they also cover failing syncs, where the old
 * file has to survive and one box is shown for each run of failures.
 */
#include "ColorBox.h"
#include "EventPump.h"
#include "IniFile.h"
#include "MessageService.h"
#include "PanelState.h"
#include "PowerCutDisk.h"
#include "SettingsFolder.h"
#include "SyncedWrites.h"
#include "TempHome.h"
#include "TestApplication.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// A panel built the way a Designer form builds one: named controls on three
// tab pages, a group box, a scroll area, and controls that are never stored.
struct Panel {
    // Pages are added in order, so index 0 is Ethernet, 1 is Serial and 2 is Disconnect; the saved
    // current index refers to these.
    Panel()
    {
        root.setObjectName("pcConTypes");
        auto* layout = new QVBoxLayout(&root);
        pages = new QTabWidget;
        pages->setObjectName("pages");
        layout->addWidget(pages);
        for (const char* name : {"tsEthernet", "tsSerial", "tsDisconnect"}) {
            auto* page = new QWidget;
            page->setObjectName(name);
            new QVBoxLayout(page);
            pages->addTab(page, name);
        }
        QWidget* ethernet = pages->widget(0);
        txtAddr = Named(new QLineEdit, "txtAddr", ethernet);
        cbEthFreq = Named(new QComboBox, "cbEthFreq", ethernet);
        cbEthFreq->addItems({".1", ".2", ".5", "1.0", "2.0"});
        chkModem = Named(new QCheckBox("modem"), "chk_port_forwarded_gd23_IP_address", ethernet);
        // Neither this label nor the unnamed edit below appears in the saved section.
        label = Named(new QLabel("Port:"), "Label9", ethernet);
        unnamed = Named(new QLineEdit, "", ethernet);

        QWidget* serial = pages->widget(1);
        auto* group = Named(new QGroupBox("Serial"), "gbSerial", serial);
        // The group box needs its own layout because Named adds to the parent's existing layout
        // and creates none.
        new QVBoxLayout(group);
        spinPort = Named(new QSpinBox, "spinPort", group);
        spinPort->setRange(0, 50);
        colour = Named(new ColorBox, "leftColorBox", group);

        QWidget* disconnected = pages->widget(2);
        rbA = Named(new QRadioButton("A"), "rbRunOpenPathA", disconnected);
        rbB = Named(new QRadioButton("B"), "rbRunClosedPath", disconnected);
        auto* scroll = Named(new QScrollArea, "scroll", disconnected);
        auto* content = new QWidget;
        content->setObjectName("scrollContent");
        new QVBoxLayout(content);
        scroll->setWidget(content);
        // An edit inside the scroll area's content widget, which is still saved and loaded.
        txtInScroll = Named(new QLineEdit, "txtInScroll", content);
    }

    // The parent must already have a layout, which is used without a check.
    template <typename W>
    static W* Named(W* widget, const char* name, QWidget* parent)
    {
        widget->setObjectName(name);
        parent->layout()->addWidget(widget);
        return widget;
    }

    // Declared first so the application exists before root and its children are built.
    Application& app = TestApplication();
    QWidget root;
    QTabWidget* pages;
    QLineEdit* txtAddr;
    QComboBox* cbEthFreq;
    QCheckBox* chkModem;
    QLabel* label;
    QLineEdit* unnamed;
    QSpinBox* spinPort;
    ColorBox* colour;
    QRadioButton* rbA;
    QRadioButton* rbB;
    QLineEdit* txtInScroll;
};

class PanelStateTest : public ::testing::Test {
protected:
    // GetSettingsDir ends with a separator, so the file name is appended directly.
    std::string IniPath() const { return GetSettingsDir() + "connect.ini"; }
    TempHome home;
};

TEST_F(PanelStateTest, SavedPanelLoadsBackTheSameControls)
{
    // The settings folder must exist before anything is saved to it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(GetSettingsDir())));
    Panel saved;
    saved.pages->setCurrentIndex(2);
    saved.txtAddr->setText("10.1.2.3  ::  4410, x=y");
    saved.cbEthFreq->setCurrentIndex(3);
    saved.chkModem->setChecked(true);
    saved.unnamed->setText("never stored");
    saved.spinPort->setValue(7);
    // 0x0000FF is written as its decimal value 255, as checked below.
    saved.colour->SetSelected(0x0000FF);
    saved.rbB->setChecked(true);
    saved.txtInScroll->setText("inside");
    std::vector<std::string> synced;
    std::vector<std::string> renamed;
    // The hooks record each fsync and rename made during the save, and are cleared right after so
    // later file work goes unrecorded.
    onFsync = [&](const std::string& path) { synced.push_back(path); };
    onRename = [&](const std::string&, const std::string& to) { renamed.push_back(to); };
    SavePanelState(&saved.root, "connect.ini");
    onFsync = nullptr;
    onRename = nullptr;
    // Two syncs, one for the written file and one for its folder, and a single rename whose target
    // is connect.ini itself.
    EXPECT_EQ(synced.size(), 2u) << "one synced write for the whole panel, then its folder";
    EXPECT_EQ(renamed, std::vector<std::string>{IniPath()});

    const IniFile ini(IniPath());
    // Keys follow the widget tree, each tab page before its controls, and the label and unnamed
    // edit are absent.
    EXPECT_EQ(ini.ReadSection("pcConTypes"),
              (std::vector<std::string>{"tsEthernet", "txtAddr", "cbEthFreq",
                                        "chk_port_forwarded_gd23_IP_address", "tsSerial", "spinPort",
                                        "leftColorBox", "tsDisconnect", "rbRunOpenPathA",
                                        "rbRunClosedPath", "txtInScroll"}));
    // Every page stores the same value, the current index of the page control.
    for (const char* page : {"tsEthernet", "tsSerial", "tsDisconnect"})
        EXPECT_EQ(ini.ReadInteger("pcConTypes", page, -1), 2) << page;
    // A checked box is stored as 1.
    EXPECT_EQ(ini.ReadString("pcConTypes", "chk_port_forwarded_gd23_IP_address", ""), "1");
    EXPECT_EQ(ini.ReadString("pcConTypes", "leftColorBox", ""), "255");

    Panel loaded;
    // True means the file was read.
    ASSERT_TRUE(LoadPanelState(&loaded.root, "connect.ini"));
    EXPECT_EQ(loaded.pages->currentIndex(), 2);
    EXPECT_EQ(loaded.txtAddr->text(), "10.1.2.3  ::  4410, x=y");
    EXPECT_EQ(loaded.cbEthFreq->currentIndex(), 3);
    EXPECT_TRUE(loaded.chkModem->isChecked());
    // The unnamed edit is not restored and keeps its empty starting text.
    EXPECT_EQ(loaded.unnamed->text(), "");
    EXPECT_EQ(loaded.spinPort->value(), 7);
    EXPECT_EQ(loaded.colour->Selected(), 0x0000FF);
    EXPECT_FALSE(loaded.rbA->isChecked());
    EXPECT_TRUE(loaded.rbB->isChecked());
    EXPECT_EQ(loaded.txtInScroll->text(), "inside");
}

TEST_F(PanelStateTest, MissingFileOrKeysGiveDefaults)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(GetSettingsDir())));
    // Section and key names differ in case from the object names here and are still read.
    // cbEthFreq, the check box, the colour box and the scrolled edit have no key.
    WriteAll(IniPath(), "[PCCONTYPES]\ntsEthernet=1\ntsSerial=1\ntsDisconnect=1\nTXTADDR=kept\nspinPort=9\n");
    Panel panel;
    panel.cbEthFreq->setCurrentIndex(4);
    panel.chkModem->setChecked(true);
    panel.colour->SetSelected(0xFF0000);
    panel.txtInScroll->setText("old");
    ASSERT_TRUE(LoadPanelState(&panel.root, "connect.ini"));
    EXPECT_EQ(panel.pages->currentIndex(), 1);
    EXPECT_EQ(panel.txtAddr->text(), "kept");
    EXPECT_EQ(panel.spinPort->value(), 9);
    // Controls without a key are reset to defaults instead of keeping earlier values: index 0,
    // unchecked, colour 0 and empty text.
    EXPECT_EQ(panel.cbEthFreq->currentIndex(), 0);
    EXPECT_FALSE(panel.chkModem->isChecked());
    EXPECT_EQ(panel.colour->Selected(), 0);
    EXPECT_EQ(panel.txtInScroll->text(), "");

    ASSERT_TRUE(QFile::remove(QString::fromStdString(IniPath())));
    panel.txtAddr->setText("x");
    // A missing file is not an error: load returns true and every control takes its default,
    // including page 0.
    EXPECT_TRUE(LoadPanelState(&panel.root, "connect.ini"));
    EXPECT_EQ(panel.txtAddr->text(), "");
    EXPECT_EQ(panel.pages->currentIndex(), 0);
}

TEST_F(PanelStateTest, UnusableSettingsFolderSavesNothingAndLoadsDefaults)
{
    // A plain file stands where the home folder should be, so the settings folder under it cannot
    // be created.
    const std::string blocker = home.Path() + "/file";
    WriteAll(blocker, "x");
    // HOMEPATH is pointed at that file for the first half of the test and unset before the second
    // half.
    setenv("HOMEPATH", blocker.c_str(), 1);
    ScopedScriptedResponder boxes;
    Panel panel;
    panel.txtAddr->setText("10.0.0.1");
    EXPECT_FALSE(SavePanelState(&panel.root, "connect.ini"));
    // Events are processed first so that any queued box reaches the responder before Shown is
    // read.
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Unable to save settings to file: " + GetSettingsDir() +
                                          "connect.ini: Not a directory\nThe file keeps the settings saved before.");
    // With nothing to read, load still succeeds and resets the address to its default.
    EXPECT_TRUE(LoadPanelState(&panel.root, "connect.ini"));
    EXPECT_EQ(panel.txtAddr->text(), "");
    unsetenv("HOMEPATH");

    // A file that cannot be read loads the defaults and reports it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(IniPath())));
    panel.txtAddr->setText("10.0.0.1");
    // A folder standing where the ini file should be makes load fail, yet the controls still get
    // their defaults.
    EXPECT_FALSE(LoadPanelState(&panel.root, "connect.ini"));
    EXPECT_EQ(panel.txtAddr->text(), "");
}

TEST_F(PanelStateTest, AFailedSaveKeepsTheOldFileAndIsToldOnceWithItsCause)
{
    PowerCutDisk disk;
    // Skipped where a PowerCutDisk cannot be set up.
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    ScopedScriptedResponder boxes;
    const std::string folder = disk.Path() + "/";
    const std::string path = folder + "connect.ini";
    Panel panel;
    // Sets the address, arms a failing fsync when asked to, saves into the disk's folder and
    // processes events so that any box is recorded. Returns what the save reported.
    const auto save = [&](const char* address, bool failing) {
        panel.txtAddr->setText(address);
        // Arms the failure only for failing saves; the EXPECT also flags a failure to arm it.
        EXPECT_TRUE(!failing || disk.FailNextFsync());
        const bool saved = SavePanelState(&panel.root, "connect.ini", folder);
        QCoreApplication::processEvents();
        return saved;
    };
    // Reads the address currently stored in the file on the disk.
    const auto stored = [&] { return IniFile(path).ReadString("pcConTypes", "txtAddr", ""); };
    const std::string told = "Unable to save settings to file: " + path + ": Input/output error\n"
                             "The file keeps the settings saved before.";

    ASSERT_TRUE(save("10.0.0.1", false));
    // The failed save leaves the earlier file as it was.
    ASSERT_FALSE(save("10.0.0.2", true));
    EXPECT_EQ(stored(), "10.0.0.1");
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, told);
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    // A second failure in a row raises no new box.
    EXPECT_FALSE(save("10.0.0.3", true));
    EXPECT_EQ(boxes->Shown().size(), 1u) << "once while the file cannot be saved";
    // A save that works resets the reporting, so the next failure is shown again.
    EXPECT_TRUE(save("10.0.0.4", false));
    EXPECT_EQ(stored(), "10.0.0.4");
    EXPECT_FALSE(save("10.0.0.5", true));
    ASSERT_EQ(boxes->Shown().size(), 2u) << "told again once a save had worked";
    EXPECT_EQ(boxes->Shown()[1].text, told);

    // Only the folder's sync fails: the new file is in place, and the box says so.
    ASSERT_TRUE(save("10.0.0.6", false));
    panel.txtAddr->setText("10.0.0.7");
    // Only the folder's sync fails this time, after the file has been written and put in place.
    ASSERT_TRUE(disk.FailNextFolderFsync());
    EXPECT_FALSE(SavePanelState(&panel.root, "connect.ini", folder));
    QCoreApplication::processEvents();
    // The new value can be read, but the save still returns false and shows a different text.
    EXPECT_EQ(stored(), "10.0.0.7");
    ASSERT_EQ(boxes->Shown().size(), 3u);
    EXPECT_EQ(boxes->Shown()[2].text, "Saved to file: " + path
                                          + "\nIts folder could not be synced: Input/output error\n"
                                            "A power cut may bring back the file saved before.");
}

} // namespace
