/*
 * Checks siphon's helpers one at a time: byte counts turned into text, which controls EnablePanel
 * enables or disables under siphon's rules, a time picker saved to and loaded from siphon's own
 * settings folder, and how the OutsideProgram setting resolves to a path and whether a program is
 * present there.
 */
#include "SiphonFixture.h"

#include "ControlEvents.h"
#include "NumberFormat.h"
#include "OutsideSftpProgram.h"
#include "PanelControls.h"
#include "PanelState.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

TEST(SiphonUtilities, FormatByteCount)
{
    // Each unit switches at 1024 of the one below and shows one decimal; e.g. 1023 stays "1023.0
    // Bytes ", while 1536 / 1024 gives "1.5 K ".
    const std::pair<float, const char*> cases[] = {
        {512.0f, "512.0 Bytes "}, {1023.0f, "1023.0 Bytes "}, {1024.0f, "1.0 K "},
        {1536.0f, "1.5 K "},      {1048576.0f, "1.0 MB "},    {1073741824.0f, "1.0 GB "},
        {1099511627776.0f, "1.0 TB "},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(FormatByteCount(bytes, ""), expected) << bytes;
    // 921600 / 1024 = 900, and the suffix follows the unit and its space.
    EXPECT_EQ(FormatByteCount(921600.0f, "free"), "900.0 K free");
}

TEST(SiphonUtilities, EnablePanelFollowsSiphonsRules)
{
    TestApplication();
    QWidget panel;
    panel.setObjectName("panel");
    // Created without a parent; adding it to the panel's layout reparents it, so the panel owns
    // and deletes every control.
    auto* inner = new QWidget;
    inner->setProperty("tag", 1);
    auto* buried = new QPushButton("inside a Tag 1 panel", inner);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("btnCancel");
    auto* restart = new QPushButton("Restart");
    restart->setObjectName("btnRestart");
    auto* box = new QCheckBox("box");
    auto* radio = new QRadioButton("radio");
    radio->setChecked(true);
    auto* layout = new QVBoxLayout(&panel);
    for (QWidget* control : std::vector<QWidget*>{inner, cancel, restart, box, radio})
        layout->addWidget(control);
    int boxClicks = 0;
    int radioClicks = 0;
    ControlEvents::SetOnClick(box, [&](QObject*) { ++boxClicks; });
    ControlEvents::SetOnClick(radio, [&](QObject*) { ++radioClicks; });
    const QColor radioColour = radio->palette().color(QPalette::Active, QPalette::WindowText);

    // When disabling, the control named btnCancel stays enabled, the one named btnRestart does
    // not, a control inside the panel with tag 1 is disabled too, and the checked radio keeps its
    // text colour.
    EnablePanel(false, &panel, false, PanelRules::Siphon);
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_FALSE(restart->isEnabled());
    EXPECT_FALSE(buried->isEnabled());
    EXPECT_EQ(radio->palette().color(QPalette::Active, QPalette::WindowText), radioColour);
    // Across both calls the check box's click handler runs twice and the box ends unchecked, while
    // the checked radio's handler never runs.
    EnablePanel(true, &panel, true, PanelRules::Siphon);
    EXPECT_TRUE(buried->isEnabled() && restart->isEnabled() && radio->isEnabled());
    EXPECT_EQ(boxClicks, 2);
    EXPECT_EQ(radioClicks, 0);
    EXPECT_FALSE(box->isChecked());
}

TEST_F(SiphonTest, TimePickerRoundTripsInSiphonsFolder)
{
    QWidget panel;
    panel.setObjectName("schedule_transfer_panel");
    auto* picker = new QTimeEdit(&panel);
    picker->setObjectName("timePicker");
    picker->setTime(QTime(23, 5, 7));
    // The section is the panel's object name and the key the picker's, with the time as HH:mm:ss.
    SavePanelState(&panel, "siphon_transfer.ini", SettingsDir());
    EXPECT_EQ(IniFile(SettingsDir() + "siphon_transfer.ini").ReadString("schedule_transfer_panel", "timePicker", ""),
              "23:05:07");
    // Nothing may be written into the default settings folder.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(GetSettingsDir() + "siphon_transfer.ini")));
    // Changing the time first shows that the load, not a leftover value, restores 23:05:07.
    picker->setTime(QTime(1, 0));
    EXPECT_TRUE(LoadPanelState(&panel, "siphon_transfer.ini", SettingsDir()));
    EXPECT_EQ(picker->time(), QTime(23, 5, 7));
}

TEST_F(SiphonTest, OutsideProgramSetting)
{
    const std::string runner = MakeStandIn("runner", true);
    struct Case {
        const char* value;
        std::string expected;
        bool present;
    };
    // Only the null value is used as written: it deletes the key. Every other case writes its
    // expected path, or an empty string for the default, and `value` only names the case in the
    // trace.
    const Case cases[] = {
        // The default is the runner built beside the programs.
        {"", GetExeDir() + "sftp-script-runner", true},
        {nullptr, GetExeDir() + "sftp-script-runner", true},
        {"runner", runner, true},
        {"plain", home.Path() + "/plain", false},
        {"folder", home.Path(), false},
    };
    // A file that cannot be executed still resolves to its path but counts as not present, and so
    // does a folder.
    MakeStandIn("plain", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        IniFile ini(SettingsDir() + "siphon_transfer.ini");
        if (!c.value)
            ini.DeleteKey("Transfer", "OutsideProgram");
        else
            ini.WriteString("Transfer", "OutsideProgram", c.expected == GetExeDir() + "sftp-script-runner" ? "" : c.expected);
        EXPECT_EQ(OutsideSftpProgram(), c.expected);
        EXPECT_EQ(OutsideSftpProgramPresent(), c.present);
    }
}

} // namespace
