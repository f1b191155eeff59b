#include "SiphonFixture.h"

#include "ElidedLabel.h"
#include "FakeSession.h"
#include "InteractiveSession.h"

#include "PanelControls.h"
#include "TfrmInstruments.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {



// The value labels that a reset blanks; AllValuesEmpty counts a label as empty only when it shows
// the dashed placeholder.
std::vector<QLabel*> ValueLabels(const DownloadWindow& w)
{
    return {w.lblSize, w.lblFree, w.lblNew, w.lblResults, w.lblSummary, w.lblArchive, w.lblKobu, w.lblImage, w.lblICOS};
}

bool AllValuesEmpty(const DownloadWindow& w)
{
    for (QLabel* label : ValueLabels(w)) {
        if (label->text() != "----------")
            return false;
    }
    return true;
}

TEST_F(SiphonTest, FirstStartFillsTheSettingsFolder)
{
    Window w = Start();
    // On a first start the view settings file is a byte-for-byte copy of the shipped default.
    EXPECT_EQ(ReadAll(SettingsDir() + "siphon_view.ini"), ReadAll(GetExeDir() + "defaults/siphon_view-default.ini"));
    EXPECT_FALSE(QDir(QString::fromStdString(SettingsDir() + "old_cals")).exists());
    EXPECT_EQ(w->txtDestination->text().toStdString(), home.Path() + "/My_Data");
    EXPECT_EQ(w->windowTitle(), "KV-4410/KV-4420A File Transfer v.2.1.2");
    EXPECT_TRUE(AllValuesEmpty(*w));
    EXPECT_EQ(w->txtPort->text(), "22");
    EXPECT_EQ(w->timePicker->time(), QTime(0, 30));
    EXPECT_TRUE(boxes->Shown().empty());
    // No timer runs until a schedule is activated or a transfer starts.
    EXPECT_FALSE(w->timer->isActive() || w->trans_timer->isActive() || w->delayStartTimer->isActive());
    EXPECT_FALSE(w->btn_launch_winscp->isEnabled());
    EXPECT_TRUE(w->btnStop->isEnabled() && w->timePicker->isEnabled() && w->btnBrowse->isEnabled());
    // These widgets exist but are hidden on a first start; the object name in the message
    // identifies which one failed.
    for (QWidget* hidden : std::vector<QWidget*>{w->btnVerify, w->btnDeleteNew, w->btnClose, w->chkSaveLogin,
                                                 w->Panel1, w->Panel3, w->listNames, w->lblScheduleMsg,
                                                 w->chkReplicateDirectoryStructure})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_TRUE(w->chkSaveLogin->isChecked() && w->rbLater->isChecked() && w->rbNothing->isChecked());
}

TEST_F(SiphonTest, ArgumentsOverrideTheSavedAddress)
{
    IniFile view(SettingsDir() + "siphon_view.ini");
    view.WriteString("gbIP", "txtIP", "10.0.0.5");
    view.WriteString("gbIP", "txtPort", "2200");
    {
        // Only the first two arguments are used, as address and port, and the third is ignored.
        // They are not written back, so the plain start below reads the saved values again.
        Window w = Start({"127.0.0.1", "2222", "ignored"});
        EXPECT_EQ(w->txtIP->text(), "127.0.0.1");
        EXPECT_EQ(w->txtPort->text(), "2222");
    }
    Window w = Start();
    EXPECT_EQ(w->txtIP->text(), "10.0.0.5");
    EXPECT_EQ(w->txtPort->text(), "2200");
}

TEST_F(SiphonTest, ScheduleSurvivesARestart)
{
    IniFile transfer(SettingsDir() + "siphon_transfer.ini");
    // The time is stored with seconds, and an active schedule makes the start arm the delay timer.
    transfer.WriteString("schedule_transfer_panel", "timePicker", "14:15:00");
    transfer.WriteBool("schedule_transfer_panel", "chkActivateSchedule", true);
    transfer.WriteBool("gbDirectories", "chkRaw", true);
    {
        Window w = Start();
        EXPECT_EQ(w->timePicker->time(), QTime(14, 15));
        EXPECT_TRUE(w->delayStartTimer->isActive());
    }
    // The click that loading fired saved the loaded time, in its own format.
    EXPECT_EQ(transfer.ReadString("schedule_transfer_panel", "timePicker", ""), "14:15:00");
    // A second start with the settings saved by the first must restore the same time, boxes and
    // armed timer.
    Window w = Start();
    EXPECT_EQ(w->timePicker->time(), QTime(14, 15));
    EXPECT_TRUE(w->chkActivateSchedule->isChecked() && w->chkRaw->isChecked());
    EXPECT_TRUE(w->delayStartTimer->isActive());
}

TEST_F(SiphonTest, TimeReadsInBothFormsAndDefaultsToHalfPastMidnight)
{
    // nullptr means the key is deleted. "HH:mm" and "HH:mm:ss" both parse, and text that does not
    // parse falls back to 00:30, as a missing key does.
    const std::pair<const char*, QTime> cases[] = {
        {nullptr, QTime(0, 30)}, {"07:45", QTime(7, 45)}, {"23:59:00", QTime(23, 59)}, {"noon", QTime(0, 30)}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text ? text : "(missing)");
        IniFile transfer(SettingsDir() + "siphon_transfer.ini");
        if (text)
            transfer.WriteString("schedule_transfer_panel", "timePicker", text);
        else
            transfer.DeleteKey("schedule_transfer_panel", "timePicker");
        Window w = Start();
        EXPECT_EQ(w->timePicker->time(), expected);
    }
}

TEST_F(SiphonTest, RestoreFromTheTrayRunsTheStartAgain)
{
    IniFile(SettingsDir() + "siphon_transfer.ini").WriteBool("schedule_transfer_panel", "chkActivateSchedule", true);
    // Without a checked type each start ends in its box.
    Window w = Start({"127.0.0.1"});
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "You must select at least one type of file to transfer.");
    w->hide();
    // Written while the window is hidden: the restore reloads settings, so the new destination
    // appears.
    IniFile(SettingsDir() + "siphon_destination.ini").WriteString("gbDestination", "txtDestination", "/data/site");
    w->txtIP->setText("192.0.2.1");
    w->lmdTrayDblClick();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
    EXPECT_EQ(w->txtDestination->text(), "/data/site");
    // The typed address is replaced by the argument again, showing that the restore repeats the
    // whole start, arguments included.
    EXPECT_EQ(w->txtIP->text(), "127.0.0.1");
    // The start follows the keyring's answer.
    EXPECT_TRUE(PumpUntil([&] { return boxes->Shown().size() == 2u; }));
}

TEST_F(SiphonTest, MissingOutsideProgramReducesTheWindow)
{
    // home.Path() is a folder, so a directory also counts as the outside program being missing.
    for (const std::string& program : {home.Path() + "/absent", MakeStandIn("plain", false), home.Path()}) {
        SCOPED_TRACE(program);
        SetOutsideProgram(program);
        boxes->ClearShown();
        Window w = Start();
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, "This program requires WinSCP to be installed in its default location in "
                                          "order to be operational.  Please install WinSCP in order to continue.");
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        EXPECT_EQ(w->StatusText(0), "Unable to Locate WinSCP");
        EXPECT_FALSE(w->btnBrowseInst->isEnabled());
        EXPECT_FALSE(w->txtIP->isEnabled());
        EXPECT_FALSE(w->txtPassword->isEnabled());
        w->txtPort->setText("23");
        // Editing the port does not clear the missing-program text in status panel 0.
        EXPECT_EQ(w->StatusText(0), "Unable to Locate WinSCP");
        // Closing a reduced window succeeds without asking, so no second box appears.
        EXPECT_TRUE(w->close());
        EXPECT_EQ(boxes->Shown().size(), 1u);
    }
}

TEST_F(SiphonTest, ClosingAsksAndNoKeepsTheProgramRunning)
{
    Window w = Start();
    EXPECT_EQ(w->StatusText(0), "");
    // Answers are taken in order, one per box; No refuses the close and sends the window to the
    // tray.
    boxes->PushAnswer(MsgAnswer::No);
    EXPECT_FALSE(w->close());
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Do you want to exit the application?  If you answer Yes, this application will "
                                      "end. If you answer No, the application will run in the system tray.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Warning");
    EXPECT_EQ(boxes->Shown()[0].buttons, MsgButtons::YesNo);
    EXPECT_TRUE(w->isMinimized() || !w->isVisible());
    // The Yes queued here answers the second close's question, which lets the window close.
    boxes->PushAnswer(MsgAnswer::Yes);
    EXPECT_TRUE(w->close());
}

TEST_F(SiphonTest, PortTakesDigitsAndBackspaceOnly)
{
    Window w = Start();
    w->txtPort->clear();
    // Letters, minus, space and semicolon are dropped, so of "2a2-b ;2" only the three 2s remain.
    QTest::keyClicks(w->txtPort, "2a2-b ;2");
    EXPECT_EQ(w->txtPort->text(), "222");
    QTest::keyClick(w->txtPort, Qt::Key_Backspace);
    EXPECT_EQ(w->txtPort->text(), "22");
}

TEST_F(SiphonTest, AnEditResetsTheDriveInformation)
{
    Window w = Start();
    for (QLineEdit* edit : {w->txtIP, w->txtPort, w->txtPassword}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        // The values, the verified status and the launch button are set before each edit, so the
        // reset can be seen for every field.
        w->lblSize->setText("900.0 K ");
        w->lblICOS->setText("3");
        w->PutStatusText(1, "Connection Verified");
        w->btn_launch_winscp->setEnabled(true);
        // Appending a character fires the field's change handler, which blanks the values, clears
        // status panel 1 and disables launch.
        edit->setText(edit->text() + "1");
        EXPECT_TRUE(AllValuesEmpty(*w));
        EXPECT_EQ(w->StatusText(1), "");
        EXPECT_FALSE(w->btn_launch_winscp->isEnabled());
    }
}

TEST_F(SiphonTest, ControlsReachTheirHandlers)
{
    Window w = Start();
    w->timePicker->setTime(QTime(3, 4));
    // Stop saves the transfer panel, writing the time as "HH:mm:ss", so 3:04 becomes "03:04:00".
    w->btnStop->click();
    EXPECT_EQ(IniFile(SettingsDir() + "siphon_transfer.ini").ReadString("schedule_transfer_panel", "timePicker", ""),
              "03:04:00");
    // With no address, password or checked type, each click ends in its own box. The two deletes
    // ask first, and the queued No answers decline them.
    w->btnRetrieveDriveInfo->click();
    w->btnVerify->click();
    w->btnStart->click();
    boxes->PushAnswer(MsgAnswer::No);
    w->btnDeleteNew->click();
    boxes->PushAnswer(MsgAnswer::No);
    w->btlDeleteArchive->click();
    std::vector<std::string> texts;
    for (const auto& box : boxes->Shown())
        texts.push_back(box.text);
    // The order of the texts is the order of the clicks, and btnStart gives the type box because
    // its check of the types comes first.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Please enter an IP address, port number and a password",
                         "Please enter an IP address, port number and a password",
                         "You must select at least one type of file to transfer.",
                         "This will delete the raw files on the USB drive that have not been transferred.  Are you "
                         "sure you want to continue?",
                         "Are you sure you want to delete all of the files in the Archive?."}));

    // Checking rbNow relabels the start button and disables the time picker; rbLater reverses
    // both.
    w->rbNow->setChecked(true);
    EXPECT_EQ(w->btnStart->text(), "Start WinSCP");
    EXPECT_FALSE(w->timePicker->isEnabled());
    w->rbLater->setChecked(true);
    EXPECT_EQ(w->btnStart->text(), "Start Timer");
    EXPECT_TRUE(w->timePicker->isEnabled());
    // EnablePanel turns on the directory boxes so that clicks reach them; a disabled button
    // ignores click().
    EnablePanel(true, w->gbDirectories, false, PanelRules::Siphon);
    // The Kobu and image boxes show their tabs.
    const std::pair<QCheckBox*, QListWidget*> tabs[] = {{w->chkKobu, w->listKobu}, {w->chkImage, w->listImage}};
    for (const auto& [box, list] : tabs) {
        box->click();
        // The tab is looked up by the page that holds the list, and the check box's object name
        // tells which pair failed.
        EXPECT_TRUE(w->pcFiles->isTabVisible(w->pcFiles->indexOf(list->parentWidget()))) << box->objectName().toStdString();
    }
}

TEST_F(SiphonTest, ActivateScheduleSavesThePanels)
{
    Window w = Start();
    w->txtIP->setText("192.0.2.9");
    w->timePicker->setTime(QTime(2, 5));
    w->chkKobu->setChecked(true);
    // One click of the schedule box saves both the view and the transfer settings files.
    w->chkActivateSchedule->click();
    const IniFile view(SettingsDir() + "siphon_view.ini");
    const IniFile transfer(SettingsDir() + "siphon_transfer.ini");
    EXPECT_EQ(view.ReadString("gbIP", "txtIP", ""), "192.0.2.9");
    EXPECT_EQ(transfer.ReadString("schedule_transfer_panel", "timePicker", ""), "02:05:00");
    EXPECT_TRUE(transfer.ReadBool("schedule_transfer_panel", "chkActivateSchedule", false));
    EXPECT_TRUE(transfer.ReadBool("gbDirectories", "chkKobu", false));
}

TEST_F(SiphonTest, InstrumentListCloseHookFillsTheAddressOnlyAfterAChoice)
{
    Window w = Start();
    w->txtIP->setText("192.0.2.1");
    siphon::TfrmInstruments* dialog = w->InstrumentDialog();
    // Opening the instrument list starts its update timer, and closing it stops the timer.
    w->btnBrowseInst->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->timerUpdate.isActive());
    dialog->btnOK->click();  // nothing selected: as Cancel
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->timerUpdate.isActive());
    // With nothing chosen, the address typed before stays.
    EXPECT_EQ(w->txtIP->text(), "192.0.2.1");
}

TEST_F(SiphonTest, PasswordLivesInTheKeyring)
{
    {
        Window w = Start();
        // The two clicks activate and then deactivate the schedule, and each saves the panels,
        // which hands the password to the keyring; the answer comes later, hence the pump.
        w->txtPassword->setText("s3cret-pw");
        w->chkActivateSchedule->click();
        w->chkActivateSchedule->click();
    }
    EXPECT_TRUE(PumpUntil([&] { return passwords.Answered(); }));
    EXPECT_EQ(passwords.entries["txtPassword"], "s3cret-pw");
    // The "x" default shows that the key is present but empty, not absent.
    EXPECT_EQ(IniFile(SettingsDir() + "siphon_view.ini").ReadString("gbIP", "txtPassword", "x"), "");
    // Every file in the settings folder is searched, so the password must appear in none of them.
    for (const QString& name : QDir(QString::fromStdString(SettingsDir())).entryList(QDir::Files))
        EXPECT_EQ(ReadAll(SettingsDir() + name.toStdString()).find("s3cret-pw"), std::string::npos) << name.toStdString();
    Window w = Start();
    EXPECT_EQ(w->txtPassword->text(), "s3cret-pw");
    // Clearing the field and saving removes the keyring entry rather than storing an empty
    // password.
    w->txtPassword->clear();
    w->chkActivateSchedule->click();
    EXPECT_EQ(passwords.entries.count("txtPassword"), 0u);
}

TEST_F(SiphonTest, LegacyIniPasswordMovesToTheKeyring)
{
    // Copying the defaults makes the view file exist before the start, and the line below then
    // adds a password to it.
    QFile::copy(QString::fromStdString(GetExeDir() + "defaults/siphon_view-default.ini"),
                QString::fromStdString(SettingsDir() + "siphon_view.ini"));
    IniFile(SettingsDir() + "siphon_view.ini").WriteString("gbIP", "txtPassword", "old-pw");
    Window w = Start();
    EXPECT_EQ(w->txtPassword->text(), "old-pw");
    EXPECT_EQ(passwords.entries["txtPassword"], "old-pw");
    // The start moved the password to the keyring and removed it from the file.
    EXPECT_EQ(ReadAll(SettingsDir() + "siphon_view.ini").find("old-pw"), std::string::npos);
}

TEST_F(SiphonTest, WithoutAKeyringThePasswordLastsForTheRun)
{
    // The store reports no keyring, so the start warns in status panel 1 and the password lives
    // only in the field.
    passwords.available = false;
    Window w = Start();
    EXPECT_EQ(w->StatusText(1), "Password not saved: no keyring available");
    w->txtPassword->setText("typed");
    w->chkActivateSchedule->click();
    w->chkActivateSchedule->click();
    w->hide();
    // Restoring from the tray runs the start again, which must keep the typed password and not
    // write it to the file.
    w->lmdTrayDblClick();
    EXPECT_TRUE(PumpUntil([&] { return passwords.Answered(); }));
    EXPECT_EQ(w->txtPassword->text(), "typed");
    EXPECT_EQ(w->StatusText(1), "Password not saved: no keyring available");
    EXPECT_EQ(ReadAll(SettingsDir() + "siphon_view.ini").find("typed"), std::string::npos);
}

} // namespace

namespace {

TEST_F(SiphonTest, SelectBetweenChecksOnlyBetweenExactlyTwo)
{
    Window w = Start();
    struct Case {
        std::vector<int> checked;
        std::vector<int> expected;
    };
    // Exactly two checked items check every item between them, inclusive: {1, 4} becomes 1..4 and
    // {0, 5} all six. One, three or no checks leave the list as it was.
    const Case cases[] = {
        {{1}, {1}}, {{1, 2, 4}, {1, 2, 4}}, {{1, 4}, {1, 2, 3, 4}}, {{}, {}}, {{0, 5}, {0, 1, 2, 3, 4, 5}}};
    QListWidget* list = w->listSummaries;
    // The select buttons are found by object name.
    QPushButton* between = w->findChild<QPushButton*>("btnSumSelectBetween");
    for (const Case& c : cases) {
        list->clear();
        for (int i = 0; i < 6; ++i) {
            auto* item = new QListWidgetItem(QString::number(i), list);
            // Items must be user-checkable for their check states to be set and read.
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const bool on = std::find(c.checked.begin(), c.checked.end(), i) != c.checked.end();
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
        between->click();
        std::vector<int> checked;
        for (int i = 0; i < 6; ++i) {
            if (list->item(i)->checkState() == Qt::Checked)
                checked.push_back(i);
        }
        EXPECT_EQ(checked, c.expected);
    }
    w->findChild<QPushButton*>("btnSumSelAll")->click();
    EXPECT_EQ(list->item(3)->checkState(), Qt::Checked);
    w->findChild<QPushButton*>("btnSumSelNone")->click();
    EXPECT_EQ(list->item(3)->checkState(), Qt::Unchecked);
}

} // namespace

namespace {

// Executable stand-ins with these texts in folder.
void WriteStandIns(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& standIns)
{
    QDir().mkpath(QString::fromStdString(folder));
    for (const auto& [name, text] : standIns) {
        WriteAll(folder + "/" + name, text);
        QFile::setPermissions(QString::fromStdString(folder + "/" + name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// The interactive session: the sftp client in a terminal found on PATH,
// started in the destination folder, never with the password. A terminal
// that ends at once with an error is followed by the next; when none stays,
// one box names each and how it ended.
TEST_F(SiphonTest, LaunchStartsTheSftpClientInTheDestination)
{
    const std::string bin = home.Path() + "/bin";
    const std::string record = home.Path() + "/terminal.txt";
    // The recording terminal writes its working folder and then each argument on its own line, so
    // the record shows where and how it was started.
    const std::string records = "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" + record + "'\n";
    // This terminal fails at once with status 1, as one that cannot start would.
    const std::string noFont = "#!/bin/sh\necho 'cannot load font' >&2\nexit 1\n";
    WriteStandIns(bin, {{"x-terminal-emulator", records}, {"sftp", "#!/bin/sh\n"}});
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin));
    // The space in the folder name checks that the destination is passed and entered as one path.
    const std::string destination = home.Path() + "/field data";
    QDir().mkpath(QString::fromStdString(destination));
    Window w = Start();
    // The password is filled in, and the expected arguments below do not contain it.
    w->txtPassword->setText("never-on-a-command-line");
    w->txtDestination->setText(QString::fromStdString(destination));
    // Each case gives the host, the port typed, the port used and the target. An empty port uses
    // 22, an IPv6 address is bracketed, and a host name is passed as typed.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"127.0.0.1", "2222", "2222", "orvan@127.0.0.1:/home/orvan/data/"},
        {"::1", "", "22", "orvan@[::1]:/home/orvan/data/"},
        // A host name is passed as typed.
        {"instrument.local", "22", "22", "orvan@instrument.local:/home/orvan/data/"},
    };
    // Waits until the record holds the target, because the terminal runs as a separate process.
    const auto launched = [&](const std::string& target) {
        return PumpUntil([&] { return ReadAll(record).find(target) != std::string::npos; });
    };
    for (const auto& [host, port, used, target] : cases) {
        QFile::remove(QString::fromStdString(record));
        w->txtIP->setText(host);
        w->txtPort->setText(port);
        // Enabling the start panel makes the launch button clickable.
        EnablePanel(true, w->gbStart, false, PanelRules::Siphon);
        w->btn_launch_winscp->click();
        ASSERT_TRUE(launched(target)) << ReadAll(record);
        // The record must equal the destination as working folder, then "-e", the sftp path found
        // on PATH, the port, the settings' known_hosts file with ask-on-unknown checking, and the
        // target.
        EXPECT_EQ(ReadAll(record), destination + "\n-e\n" + bin + "/sftp\n-P\n" + used + "\n-o\nUserKnownHostsFile="
                                       + SettingsDir() + "known_hosts\n-o\nStrictHostKeyChecking=ask\n" + target + "\n");
    }

    // The terminal x-terminal-emulator names cannot start: the next one does.
    QFile::remove(QString::fromStdString(record));
    // The first terminal now fails at once, so the launch moves on to xterm, which records.
    WriteStandIns(bin, {{"x-terminal-emulator", noFont}, {"xterm", records}});
    w->btn_launch_winscp->click();
    ASSERT_TRUE(launched("orvan@instrument.local:"));
    // rfind with position 0 only matches at the start, so this is a prefix check.
    EXPECT_EQ(ReadAll(record).rfind(destination + "\n-e\n" + bin + "/sftp\n", 0), 0u) << ReadAll(record);

    // xterm now ends on its own SIGTERM, so both terminals fail and one box names each and how it
    // ended.
    WriteStandIns(bin, {{"xterm", "#!/bin/sh\nkill -TERM $$\n"}});
    w->btn_launch_winscp->click();
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Could not start an interactive SFTP session in " + destination + ": " + bin
                                          + "/x-terminal-emulator ended at once with exit status 1; " + bin
                                          + "/xterm ended at once on signal Terminated.");

    // A folder that does not exist is reported at once, without trying any terminal, so the box
    // count rises without pumping.
    w->txtDestination->setText(QString::fromStdString(home.Path() + "/absent"));
    w->btn_launch_winscp->click();
    ASSERT_EQ(boxes->Shown().size(), 2u);
    EXPECT_EQ(boxes->Shown()[1].text,
              "Could not start an interactive SFTP session in " + home.Path() + "/absent: there is no such folder.");

    // With both terminals removed, none is found on PATH, and the box says what the launch needs.
    for (const char* terminal : {"x-terminal-emulator", "xterm"})
        QFile::remove(QString::fromStdString(bin + "/" + terminal));
    w->btn_launch_winscp->click();
    ASSERT_EQ(boxes->Shown().size(), 3u);
    EXPECT_EQ(boxes->Shown()[2].text.rfind("Could not start an interactive SFTP session: it needs", 0), 0u);
    // Restores the PATH saved at the start of the test.
    qputenv("PATH", path);
}

// A terminal that still runs once the grace time is over has started; it is
// reaped at its end.
TEST_F(SiphonTest, ATerminalThatStaysHasStarted)
{
    const std::string bin = home.Path() + "/bin";
    const std::string pidFile = home.Path() + "/terminal.pid";
    WriteStandIns(bin, {{"stays", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 120\n"}});
    // A short grace time, so the test does not wait long to learn that the terminal stayed.
    siphon::InteractiveSession session(50);
    std::optional<std::string> failure;
    // The callback is called once; an empty text means the terminal was still running after the
    // grace time.
    session.Start({{bin + "/stays", {}}}, home.Path(), [&](const std::string& text) { failure = text; });
    ASSERT_TRUE(PumpUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, "");
    const std::string pid = ReadAll(pidFile);
    ASSERT_FALSE(pid.empty());
    // The /proc entry lasts while the process runs and also while it is an unreaped zombie.
    const QString proc = QString::fromStdString("/proc/" + std::to_string(std::stoi(pid)));
    ASSERT_TRUE(QFileInfo::exists(proc));
    ::kill(std::stoi(pid), SIGTERM);
    // The entry disappears only once the session has reaped the killed process.
    EXPECT_TRUE(PumpUntil([&] { return !QFileInfo::exists(proc); }));
}

} // namespace

namespace {

// A text that does not fit is cut after its last whole word that fits with
// "…", again at each width; one that fits is shown whole. What the label
// paints is that text.
TEST(ElidedLabel, CutsAfterAWholeWordAtEachWidth)
{
    // Widgets need an application to exist first.
    TestApplication();
    const QString text = "Last transfer failed: Summaries (/home/orvan/data/summaries): the previous run is still running";
    siphon::ElidedLabel label(text);
    // The full text's width in pixels; every width in the loop below is smaller, so each must
    // elide.
    const int whole = label.fontMetrics().horizontalAdvance(text);
    const int height = label.sizeHint().height();
    const QChar ellipsis(0x2026);
    for (const int width : {whole / 4, whole / 2, whole - 1}) {
        SCOPED_TRACE(width);
        label.setFixedSize(width, height);
        const QString shown = label.ShownText();
        ASSERT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
        const QString kept = shown.chopped(1);
        // The kept part is a prefix of the text that ends right before a space, so a cut never
        // falls inside a word.
        EXPECT_TRUE(text.startsWith(kept) && text.at(kept.size()) == ' ') << shown.toStdString();
        EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), width);
        // The next word would not have fitted.
        const int next = text.indexOf(' ', kept.size() + 1);
        // Adding the next word, or the rest of the text when no space is left, plus the ellipsis,
        // would be too wide.
        EXPECT_GT(label.fontMetrics().horizontalAdvance(text.left(next < 0 ? text.size() : next) + ellipsis), width);
        // text() keeps the full text; only the painted text is shortened.
        EXPECT_EQ(label.text(), text);

        QLabel plain(shown);
        plain.setFixedSize(width, height);
        // A plain QLabel given the shown text must paint identical pixels at the same size.
        EXPECT_EQ(label.grab().toImage(), plain.grab().toImage());
    }
    label.setFixedSize(whole + 10, height);
    EXPECT_EQ(label.ShownText(), text);
    label.setText("Connection Verified");
    // A width that fits exactly shows the text whole.
    label.setFixedSize(label.fontMetrics().horizontalAdvance("Connection Verified"), height);
    EXPECT_EQ(label.ShownText(), "Connection Verified");
}

} // namespace

namespace {

// A download that tells its progress until the session is aborted, and once
// more then, as a read answered meanwhile would. At the abort it counts the
// window's timers, which go with the parts of the window they belong to.
class HeldDownload : public FakeSession {
public:
    // Reports half the progress every 5 ms until aborted. The lock is released around progress so
    // that a callback reaching Abort or Started does not wait on it.
    RemoteFile Download(const std::string&, const std::string&, const DownloadOptions& options) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        while (!aborted) {
            lock.unlock();
            options.progress(1, 2);
            lock.lock();
            // The predicate ends the wait at once when Abort has already set aborted, and the
            // timeout keeps the progress ticking.
            held.wait_for(lock, std::chrono::milliseconds(5), [this] { return aborted; });
        }
        lock.unlock();
        // One more progress report after the abort, as a read answered meanwhile would give, then
        // the cancellation.
        options.progress(2, 2);
        throw Error("Cancelled");
    }
    void Abort() override
    {
        FakeSession::Abort();
        std::lock_guard<std::mutex> lock(mutex);
        *timersAtAbort = window->findChildren<QTimer*>().size();
        aborted = true;
        held.notify_all();
    }
    void ClearAbort() override
    {
        FakeSession::ClearAbort();
        std::lock_guard<std::mutex> lock(mutex);
        aborted = false;
    }
    bool Started() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return started;
    }

    // The window, as a QObject: what is left of it while it goes; the
    // session goes with it, the count is the test's.
    QObject* window = nullptr;
    // Points at the test's counter, which outlives the window and this session.
    std::size_t* timersAtAbort = nullptr;

private:
    mutable std::mutex mutex;
    std::condition_variable held;
    bool started = false;
    bool aborted = false;
};

// A per-file transfer under way when the window goes (the program's end) is
// stopped before any part of the window goes: its progress reaches the
// transfer and the session's worker. Under ASan nothing is used after it is
// gone.
TEST_F(SiphonTest, ATransferUnderWayAtTheEndIsStoppedBeforeTheWindowsPartsGo)
{
    // The window takes ownership of the session; the reference stays usable until the window goes.
    auto owned = std::make_unique<HeldDownload>();
    HeldDownload& session = *owned;
    Window w = Start({}, std::move(owned));
    std::size_t timersAtAbort = 0;
    // Set after Start because the window does not exist before it.
    session.window = w.get();
    session.timersAtAbort = &timersAtAbort;
    const std::string destination = home.Path() + "/dest";
    QDir().mkpath(QString::fromStdString(destination));
    w->txtDestination->setText(QString::fromStdString(destination));
    w->chkReplicateDirectoryStructure->setChecked(false);
    w->chkRaw->setChecked(true);
    auto* entry = new QListWidgetItem("/home/orvan/data/raw/a.qgx", w->listRaw);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Checked);
    // Firing the transfer timer's timeout directly starts a transfer pass without waiting for the
    // timer.
    QMetaObject::invokeMethod(w->trans_timer, "timeout");
    ASSERT_TRUE(PumpUntil([&] { return session.Started(); }));
    // Told in the status bar, the bar's progress handed back meanwhile.
    EXPECT_EQ(w->StatusText(1), "Transfering file 1 of 1");
    // Timers under the window while the transfer runs; the abort must see all of them, so none of
    // the window's parts are gone yet.
    const std::size_t timers = w->findChildren<QTimer*>().size();
    ASSERT_GE(timers, 3u);
    // Destroying the window must abort the session first; equal counts show that the abort came
    // before any timer was destroyed.
    w.reset();
    EXPECT_EQ(timersAtAbort, timers);
}

} // namespace
