/*
 * Drives the calibration and configuration-file windows of a main window over a scripted link,
 * with fake timers and a recorder of message boxes from the fixture. Commands go out one at a
 * time: a reply plus an acknowledgement finishes the queue's head, and the next line is written
 * one 50 ms timer step later. Saving a file or a calibration backup first re-queries the sections,
 * and writes the file on another thread, syncing the file and then its folder. A calibration
 * command is sent only once its backup is on the disk. Tests that need the power-cut disk skip
 * without it, and the last test talks to a simulator process over a real socket.
 */
#include "ConfigFileText.h"
#include "GasFormulas.h"
#include "IPV4Socket.h"
#include "MainWindowFixture.h"
#include "PowerCutDisk.h"
#include "ProgramEnd.h"
#include "SimulatorProcess.h"
#include "SocketCom.h"
#include "SyncedWrites.h"
#include "TfrmCalibration.h"
#include "TfrmConfigFiles.h"
#include "TfrmSaveOptions.h"
#include "TfrmStab.h"
#include "WholeFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QHeaderView>
#include <QImage>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <tuple>

using namespace std::chrono_literals;
using Sent = std::vector<std::string>;

namespace {

// Binary mode keeps the bytes exact for comparison with ConfigurationText. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode writes NULs, CR and arbitrary bytes unchanged, as the noise test needs.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// The acknowledgement that finishes the command at the head of the queue.
constexpr const char* Ack = "(Ack(Received TRUE))";

} // namespace

// The calibration and configuration-file windows of a connection over a
// scripted link.
class CalibrationTest : public MainWindowTest {
protected:
    // Connects and answers the network query that showing the main window
    // queues, so the queue is idle; a KV-4420DS has its head chosen.
    ScriptedLink* ConnectIdle(int modelKind = Model4410)
    {
        // Showing the main window queues the network query and nothing else, so answering it
        // leaves the queue idle.
        ScriptedLink* link = Connect(ConnectionEthernet, modelKind, std::string(Config) + "(KV4420DS(HostName dsi-1))");
        EXPECT_EQ(link->Sent(), Sent{"(Network ?)"});
        Answer(link, Ack);
        return link;
    }
    // A reply that finishes the queue's head; the next command goes out one
    // queue step later.
    void Answer(ScriptedLink* link, const std::string& line)
    {
        Deliver(link, line);
        // One 50 ms step lets the queue write its next command.
        timers->Advance(50ms);
    }
    TfrmCalibration* Calibration() const { return main->findChild<TfrmCalibration*>("TfrmCalibration"); }
    TfrmConfigFiles* Files() const { return main->findChild<TfrmConfigFiles*>("TfrmConfigFiles"); }
    static constexpr const char* OlderFile = "(Calibrate(ZeroCO2(Val 0.5)))";
    // Runs disconnected, with an older configuration file on the disk; its path.
    std::string OlderFileOn(const PowerCutDisk& disk)
    {
        const std::string path = disk.Path() + "/site.k4x";
        const WholeFile::Outcome saved = WholeFile::Save(path, OlderFile);
        EXPECT_TRUE(saved.Saved()) << saved.error;
        // Disconnected, a save has nothing to query and writes the file at once.
        main->BeginConnection(ConnectionNone, nullptr, Model4410Disconnected, 1.0f, Config, false);
        return path;
    }
    TfrmSaveOptions* SaveOptions() const { return Files()->findChild<TfrmSaveOptions*>(); }
    QLineEdit* Edit(const char* name) const { return Calibration()->findChild<QLineEdit*>(name); }
    void Press(const char* button) const { Calibration()->findChild<QAbstractButton*>(button)->click(); }
    // Shows the history page; showing the window lists the backups afresh.
    void ShowHistory() const
    {
        TfrmCalibration* window = Calibration();
        window->hide();
        window->show();
        window->findChild<QTabWidget*>("PageControl1")->setCurrentWidget(window->findChild<QWidget*>("tsHistory"));
    }
    std::string Backups() const { return GetSettingsDir() + "old_cals/"; }
    // The backups put in place, without one being saved.
    QStringList BackupNames() const
    {
        QStringList names = QDir(QString::fromStdString(Backups())).entryList(QDir::Files, QDir::Name);
        // Drops WholeFile's temporary files so a save still in progress is not counted as a
        // backup.
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const QString& name) { return WholeFile::IsTemporary(name.toStdString()); }),
                    names.end());
        return names;
    }
    // Whether a line beginning with start was written to the link.
    static bool SentStart(const ScriptedLink* link, const std::string& start)
    {
        const Sent sent = link->Sent();
        return std::any_of(sent.begin(), sent.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }
    Sent SentFrom(ScriptedLink* link, std::size_t from) const
    {
        const Sent all = link->Sent();
        return Sent(all.begin() + std::min(from, all.size()), all.end());
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : boxes->Shown())
            texts.push_back(box.text);
        return texts;
    }
    // Answers each written query with its reply and the acknowledgement
    // until the queue has written nothing new; returns what was written.
    Sent AnswerQueries(ScriptedLink* link, const std::map<std::string, std::string>& replies)
    {
        // Starts at the newest written line, which must be the query waiting for its reply. Each
        // answer may make the queue write another line, which the loop then answers in turn.
        std::size_t answered = link->Sent().size() - 1;
        Sent written;
        while (answered < link->Sent().size()) {
            const std::string line = link->Sent()[answered++];
            written.push_back(line);
            const auto reply = replies.find(line);
            // Queries without a listed reply get the bare acknowledgement.
            Answer(link, (reply == replies.end() ? "" : reply->second) + Ack);
        }
        return written;
    }
};

// Mask 127 re-queries all eleven sections, Network first and Coef last, and each goes out only
// after the one before is acknowledged.
TEST_F(CalibrationTest, SavingEverySectionRequeriesThenWritesOneLine)
{
    ScriptedLink* link = ConnectIdle();
    const std::size_t before = link->Sent().size();
    const std::string path = home.Path() + "/all.k4x";
    Files()->QueryAndSave(127, path, {});
    const Sent written = AnswerQueries(link, {{"(Coef ?)", "(Coef(Current(SerialNo 99X)))"}});
    EXPECT_EQ(written, (Sent{"(Network ?)", "(Info ?)", "(Reg ?)", "(Clock ?)", "(CH4 ?)", "(MeteoDevices ?)",
                             "(FlowBox ?)", "(Inputs ?)", "(Outputs ?)", "(Calibrate ?)", "(Coef ?)"}));
    EXPECT_EQ(link->Sent().size(), before + 11);
    // The file is not written while the queries run; the box appears only once the write has
    // finished.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << "the file waits a second";
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }, 5000)) << "saved is said once the file is";
    const std::string content = ReadFile(path);
    EXPECT_EQ(content, ConfigurationText(*main->GetTree(), 127));
    EXPECT_NE(content.find("(SerialNo 99X)"), std::string::npos);
    EXPECT_EQ(BoxTexts(), Sent{"Instrument settings saved."});
}

// A file save and a CO2 zero are both pending. Each re-queries Coef, and the zero command waits
// until its backup file exists.
TEST_F(CalibrationTest, SaveThenZeroWritesBothFiles)
{
    ScriptedLink* link = ConnectIdle();
    Deliver(link, "(Network(Name gas/01))");
    const std::string path = home.Path() + "/first.k4x";
    Files()->QueryAndSave(SectionCoef, path, {});
    boxes->PushAnswer(MsgAnswer::Yes);
    Press("btnZeroCO2");
    const Sent written = AnswerQueries(link, {{"(Coef ?)", "(Coef(Current(SerialNo 99X)))"}});
    EXPECT_EQ(std::count(written.begin(), written.end(), "(Coef ?)"), 2) << "both requests re-query";
    EXPECT_FALSE(SentStart(link, "(Calibrate(ZeroCO2")) << "the zero waits for its backup";
    // Both the saved file and the backup must exist before the zero command is expected on the
    // link.
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(QString::fromStdString(path)) && !BackupNames().empty(); },
                          5000));
    ASSERT_TRUE(RunUntil([&] { return SentStart(link, "(Calibrate(ZeroCO2(Date \""); }, 5000));
    const std::size_t before = link->Sent().size();
    Answer(link, Ack);
    // Acknowledging the zero re-queries Coef and Calibrate to read back the new values.
    EXPECT_EQ(SentFrom(link, before), (Sent{"(Coef ?)", "(Calibrate ?)"}));
    EXPECT_EQ(ReadFile(path).rfind("(Coef(Current(SerialNo 99X)", 0), 0u);
    ASSERT_EQ(BackupNames().size(), 1);
    // The '/' in the network name "gas/01" becomes '_' in the backup name.
    EXPECT_TRUE(BackupNames()[0].startsWith("gas_01_")) << BackupNames()[0].toStdString();
    const std::string backup = ReadFile(Backups() + BackupNames()[0].toStdString());
    EXPECT_EQ(backup, ConfigurationText(*main->GetTree(), BackupMask));
    const auto shown = BoxTexts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Instrument settings saved."), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Calibration Complete"), 1);
    ASSERT_TRUE(PumpUntil([&] { return Calibration()->findChild<QListWidget*>("lbOldCals")->count() == 1; }, 2000))
        << "the history is relisted once the backup exists";
}

// The settings folder on the power-cut disk: a backup whose sync fails is
// said and its calibration never sent; a calibration that is sent has its
// backup whole on the disk, whenever the power goes after it.
TEST_F(CalibrationTest, TheCalibrationGoesOnlyOnceItsBackupIsOnTheDisk)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    // Puts the settings folder, and with it the backup folder, on the power-cut disk.
    setenv("HOMEPATH", disk.Path().c_str(), 1);
    // The window's end saves its panels into the home of the next test.
    struct HomeBack {
        ~HomeBack() { unsetenv("HOMEPATH"); }
    } homeBack;
    std::string error;
    ASSERT_TRUE(WholeFile::MakeFolders(Backups(), error)) << error;
    ScriptedLink* link = ConnectIdle();
    Deliver(link, "(Network(Name gas-01))");

    boxes->PushAnswer(MsgAnswer::Yes);
    Press("btnZeroCO2");
    AnswerQueries(link, {{"(Coef ?)", "(Coef(Current(SerialNo 1)))"}});
    // Only the backup's sync fails. The first box is the confirmation question and the second
    // reports the failure.
    ASSERT_TRUE(disk.FailNextFsync());
    ASSERT_TRUE(PumpUntil([&] { return BoxTexts().size() == 2; }, 5000));
    const std::string failed = BoxTexts()[1];
    EXPECT_EQ(failed.rfind("Could not save configuraqtion.\n" + Backups() + "gas-01_", 0), 0u) << failed;
    const std::string cause = ": Input/output error\nThe calibration command was not sent.";
    // std::min keeps substr in range when the message is shorter than the expected ending.
    EXPECT_EQ(failed.substr(failed.size() - std::min(failed.size(), cause.size())), cause) << failed;
    // Twenty acknowledgements give the queue time to send anything still pending.
    for (int step = 0; step < 20; ++step)
        Answer(link, Ack);
    EXPECT_FALSE(SentStart(link, "(Calibrate(ZeroCO2")) << "nothing sent without its backup";
    EXPECT_TRUE(QDir(QString::fromStdString(Backups())).isEmpty()) << "no backup and no temporary file";

    boxes->PushAnswer(MsgAnswer::Yes);
    Press("btnZeroCO2");
    AnswerQueries(link, {{"(Coef ?)", "(Coef(Current(SerialNo 2)))"}});
    ASSERT_TRUE(RunUntil([&] { return SentStart(link, "(Calibrate(ZeroCO2"); }, 5000));
    // The power is cut right after the command went out, and the backup must still be whole.
    ASSERT_TRUE(disk.Cut());
    ASSERT_EQ(BackupNames().size(), 1);
    EXPECT_EQ(ReadFile(Backups() + BackupNames()[0].toStdString()), ConfigurationText(*main->GetTree(), BackupMask));
}

// A saved configuration over an older file on the power-cut disk.
TEST_F(CalibrationTest, ASavedConfigurationReplacesTheOlderFileWholeOrNotAtAll)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const std::string path = OlderFileOn(disk);

    // A failed write of the replacement leaves the older file whole, even after a power cut.
    ASSERT_TRUE(disk.FailNextWrite());
    Files()->QueryAndSave(BackupMask, path, {});
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }, 5000));
    EXPECT_EQ(BoxTexts(), Sent{"Could not save configuraqtion.\n" + path + ": No space left on device"});
    ASSERT_TRUE(disk.Cut());
    EXPECT_EQ(ReadFile(path), OlderFile) << "the older file stays whole";

    boxes->ClearShown();
    std::vector<std::thread::id> syncThreads;
    // Records the thread of each sync; Unhook clears the hook at scope end even if an assertion
    // returns early.
    onFsync = [&](const std::string&) { syncThreads.push_back(std::this_thread::get_id()); };
    struct Unhook {
        ~Unhook() { onFsync = nullptr; }
    } unhook;
    Files()->QueryAndSave(BackupMask, path, {});
    // The box comes once the save has ended on its thread.
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }, 5000));
    EXPECT_EQ(BoxTexts(), Sent{"Instrument settings saved."});
    // Two syncs, the file and then its folder, both off the test thread that runs the windows.
    EXPECT_EQ(syncThreads.size(), 2u) << "the file, then its folder";
    for (const std::thread::id thread : syncThreads)
        EXPECT_NE(thread, std::this_thread::get_id()) << "a slow disk's sync holds up no window";
    ASSERT_TRUE(disk.Cut());
    EXPECT_EQ(ReadFile(path), ConfigurationText(*main->GetTree(), BackupMask));

    // Only the folder's sync fails: the box says the file was saved.
    boxes->ClearShown();
    ASSERT_TRUE(disk.FailNextFolderFsync());
    Files()->QueryAndSave(BackupMask, path, {});
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }, 5000));
    EXPECT_EQ(BoxTexts(), Sent{"Saved to file: " + path + "\nIts folder could not be synced: Input/output error\n"
                               "A power cut may bring back the file saved before."});
}

// A configuration save still syncing when every window goes and the
// program ends: its failure is said at the end, with the file and the cause.
TEST_F(CalibrationTest, ASaveFailingAsTheProgramEndsIsSaidAtItsEnd)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const std::string path = OlderFileOn(disk);
    // Slow syncs keep the save running while the window is destroyed. Deferred deletes run, and
    // ProgramEnd::Finish waits for the save and shows its failure. No temporary file is left
    // beside the older file.
    ASSERT_TRUE(disk.SlowFsync(100));
    ASSERT_TRUE(disk.FailNextFsync());
    Files()->QueryAndSave(BackupMask, path, {});
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProgramEnd::Finish();
    EXPECT_EQ(BoxTexts(), Sent{"Could not save configuraqtion.\n" + path + ": Input/output error"});
    EXPECT_EQ(ReadFile(path), OlderFile);
    EXPECT_EQ(QDir(QString::fromStdString(disk.Path())).entryList(QDir::Files), QStringList{"site.k4x"});
}

// This kind greys out and unchecks the four instrument-side boxes, leaving Info, Logging and
// Settings. Cancel closes the dialog without a file dialog; the close box goes on to one.
TEST_F(CalibrationTest, HeadOnlyKindSavesFourSectionsOfSeven)
{
    ScriptedLink* link = ConnectIdle(Model4420DS);
    Files()->SaveConfiguration();
    QPointer<TfrmSaveOptions> options = SaveOptions();
    ASSERT_TRUE(options);
    for (const char* name : {"chkInputs", "chkOutputs", "chkCalValues", "chkCalCoeffs"}) {
        EXPECT_FALSE(options->findChild<QCheckBox*>(name)->isEnabled()) << name;
        EXPECT_FALSE(options->findChild<QCheckBox*>(name)->isChecked()) << name;
    }
    const int mask = options->SectionMask();
    EXPECT_EQ(mask, SectionInfo | SectionLogging | SectionSettings);
    bool fileDialogShown = false;
    auto closeFileDialog = [&] {
        // The single-shot runs inside the modal file dialog's event loop and rejects it, recording
        // that it was shown.
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                fileDialogShown = true;
                dialog->reject();
            }
        });
    };
    closeFileDialog();
    options->findChild<QAbstractButton*>("btnCancel")->click();
    PumpFor(50);
    EXPECT_FALSE(fileDialogShown) << "cancel saves nothing";
    EXPECT_TRUE(PumpUntil([&] { return options.isNull(); }, 2000)) << "the dialog goes once cancelled";

    Files()->SaveConfiguration();
    QPointer<TfrmSaveOptions> closed = SaveOptions();
    closeFileDialog();
    closed->close();
    EXPECT_TRUE(fileDialogShown) << "the close box counts as Continue...";
    EXPECT_TRUE(PumpUntil([&] { return closed.isNull(); }, 2000)) << "the dialog goes once closed";

    auto* calibration = Calibration();
    // The coefficient controls are disabled and the absolute-pressure group is hidden for this
    // kind.
    EXPECT_FALSE(calibration->findChild<QWidget*>("btnCoefApply")->isEnabled());
    EXPECT_FALSE(calibration->findChild<QWidget*>("txtCO2A")->isEnabled());
    EXPECT_FALSE(calibration->findChild<QWidget*>("gbAbsPressureCoef")->isVisibleTo(calibration));

    // The queries this kind sends for that mask, answered with acknowledgements only.
    Files()->QueryAndSave(mask, home.Path() + "/head.k42", {});
    EXPECT_EQ(AnswerQueries(link, {}), (Sent{"(Inputs ?)", "(Outputs ?)", "(Calibrate ?)", "(Coef ?)"}));
}

// With no connection the file is written without queries. A path whose folder does not exist
// reports the system error with the path.
TEST_F(CalibrationTest, DisconnectedKindsWriteAtOnce)
{
    main->BeginConnection(ConnectionNone, nullptr, Model4410Disconnected, 1.0f, Config, false);
    const std::string path = home.Path() + "/local.k4x";
    Files()->QueryAndSave(BackupMask, path, {});
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }, 5000));
    EXPECT_EQ(ReadFile(path), ConfigurationText(*main->GetTree(), BackupMask));
    EXPECT_EQ(BoxTexts(), Sent{"Instrument settings saved."});
    boxes->ClearShown();
    const std::string missing = home.Path() + "/missing/folder.k4x";
    Files()->QueryAndSave(BackupMask, missing, {});
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }, 5000));
    EXPECT_EQ(BoxTexts(), Sent{"Could not save configuraqtion.\n" + missing + ": No such file or directory"});
}

// A file with two RS232 groups: the first fills OrigCfg and the second the live outputs. Answering
// Yes sends the file's text as it was read. A missing file gives an Error box that names it.
TEST_F(CalibrationTest, OpeningPutsTheFirstRs232GroupIntoTheConnectionSettings)
{
    ScriptedLink* link = ConnectIdle();
    const std::string path = home.Path() + "/two.k4x";
    const std::string content = "(ConfigInfo Model: x)(Outputs(RS232(Baud 19200)))(Outputs(RS232(Baud 38400)))";
    WriteFile(path, content);
    const std::size_t before = link->Sent().size();
    boxes->PushAnswer(MsgAnswer::Yes);
    Files()->ReadConfiguration(path);
    EXPECT_EQ(Value("(KV4410(OrigCfg(RS232(Baud)"), "19200");
    EXPECT_EQ(Value("(KV4410(Outputs(RS232(Baud)"), "38400");
    EXPECT_EQ(BoxTexts(), Sent{"Instrument settings opened.  Would you like to send these settings to the instrument?"});
    EXPECT_EQ(SentFrom(link, before), Sent{content}) << "the file goes out unaltered";

    boxes->ClearShown();
    Files()->ReadConfiguration(home.Path() + "/none.k4x");
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    EXPECT_NE(boxes->Shown()[0].text.find("none.k4x"), std::string::npos);
}

TEST_F(CalibrationTest, OpeningAFileThatIsNoTreeTextRefusesItAndSendsNothing)
{
    ScriptedLink* link = ConnectIdle();
    // A fixed seed makes the 4000 random bytes the same on each run.
    std::mt19937 bytes(4410);
    std::string noise(4000, '\0');
    for (char& c : noise)
        c = static_cast<char>(bytes() & 0xff);
    const std::string broken = "(Calibrate(ZeroCO2(Val 2.5)))(Coef(Current(SerialNo 1)";
    const std::string zero = Value("(KV4410(Calibrate(ZeroCO2(Val)");
    // Both the random bytes and the unbalanced text are refused with an Error box naming the file.
    // Nothing is sent and the tree's zero value is unchanged.
    for (const std::string& content : {noise, broken}) {
        const std::string path = home.Path() + "/settings.k4x";
        WriteFile(path, content);
        const std::size_t before = link->Sent().size();
        boxes->ClearShown();
        Files()->ReadConfiguration(path);
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        EXPECT_NE(boxes->Shown()[0].text.find(path), std::string::npos) << "the box names the file";
        EXPECT_EQ(SentFrom(link, before), Sent{});
        EXPECT_EQ(Value("(KV4410(Calibrate(ZeroCO2(Val)"), zero) << "nothing applied";
    }
}

// Disconnected, the file is applied to the tree and the box only reports the opening, asking
// nothing.
TEST_F(CalibrationTest, OpeningOnAHeadRunningDisconnectedOnlySaysSo)
{
    main->BeginConnection(ConnectionNone, nullptr, Model4420DSDisconnected, 1.0f, Config, false);
    const std::string path = home.Path() + "/c.k42";
    WriteFile(path, "(Calibrate(ZeroCO2(Val 2.5)))");
    Files()->ReadConfiguration(path);
    EXPECT_EQ(Value("(KV4410(Calibrate(ZeroCO2(Val)"), "2.5");
    EXPECT_EQ(BoxTexts(), Sent{"Instrument settings opened."});
}

TEST_F(CalibrationTest, SpanCommandsCarryDensityAndTarget)
{
    ScriptedLink* link = ConnectIdle();
    // The data record supplies the pressure and temperature from which the span density is
    // derived.
    Deliver(link, "(Data(Pres 98.0)(AvgTemp 25.0)(Temp 25.0))");
    Calibration()->Open();
    const std::size_t before = link->Sent().size();
    Edit("txtCO2Conc")->setText("400");
    boxes->PushAnswer(MsgAnswer::Yes);
    Press("btnSpanCO2");
    std::ostringstream density;
    // A default-formatted ostream gives the density text the command is expected to carry.
    density << DensityFromMoleFraction(400, 98.0f, 25.0f);
    const Sent sent = SentFrom(link, before);
    ASSERT_EQ(sent.size(), 1u) << "no backup before the CO2 span";
    EXPECT_EQ(sent[0].rfind("(Calibrate(SpanCO2(Date \"", 0), 0u);
    EXPECT_NE(sent[0].find("\")(Tdensity " + density.str() + ")(Target 400)))"), std::string::npos) << sent[0];

    struct Case {
        const char* edit;
        const char* text;
        const char* button;
        const char* message;
    };
    // Each bad entry is refused after the confirmation, so two boxes show. "12.5)(x" fails because
    // it is not a number, and would otherwise split the command.
    const Case bad[] = {
        {"txtCO2Conc", "abc", "btnSpanCO2",
         "Enter a floating point number for the CO2 span gas concentration."},
        {"txtH2OConc", "12.5)(x", "btnSpanH2O",
         "Enter a floating point number for the H2O span gas concentration."},
        {"txtCO2Conc_2", "", "btnSpanCO2_2",
         "Enter a floating point number for the CO2 span gas concentration."},
    };
    for (const Case& c : bad) {
        boxes->ClearShown();
        Edit(c.edit)->setText(c.text);
        boxes->PushAnswer(MsgAnswer::Yes);
        Press(c.button);
        ASSERT_EQ(boxes->Shown().size(), 2u) << c.text;
        EXPECT_EQ(boxes->Shown()[1].text, c.message);
        EXPECT_EQ(link->Sent().size(), before + 1) << c.text << ": nothing sent";
    }
    boxes->ClearShown();
    // Answering No to the confirmation sends nothing.
    boxes->PushAnswer(MsgAnswer::No);
    Press("btnZeroH2O");
    EXPECT_EQ(link->Sent().size(), before + 1) << "No sends nothing";
}

TEST_F(CalibrationTest, KeyFiltersKeepNumberCharacters)
{
    ConnectIdle();
    // Each tuple gives an edit, what is typed into it, and the characters the key filter keeps.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"txtCO2A", "-1.5e-3x,(", "-1.5e-3,"},
        {"txtCX", "a1.0.5", "1.0.5"},
        {"txtCO2Conc", "-400 ppm", "400"},
        {"txtH2OConc_2", "12,5E", "12,5E"},
        {"txtSerialNumber", "72H-0815", "72H-0815"},
    };
    for (const auto& [name, typed, kept] : cases) {
        Edit(name)->clear();
        QTest::keyClicks(Edit(name), typed);
        EXPECT_EQ(Edit(name)->text().toStdString(), kept) << name;
    }
}

TEST_F(CalibrationTest, CoefficientsGoTwiceAndConstantsOnlyWhenChanged)
{
    ScriptedLink* link = ConnectIdle(Model4420A);
    Calibration()->Open();
    // The Coef and Calibrate groups fill the edits: coefficients in five-decimal scientific form,
    // constants as received.
    Deliver(link, "(Coef(Current(SerialNo 72H-1)(CO2(A 1.5))))(Calibrate(ZeroCO2(Val 0.9981))(MaxRef(CX 1)(WX 2)))");
    EXPECT_EQ(Edit("txtCO2A")->text(), "1.50000e+00");
    EXPECT_EQ(Edit("txtCO2ManZero")->text(), "0.9981");
    EXPECT_FALSE(Calibration()->findChild<QWidget*>("gbDifferentialPressure")->isVisibleTo(Calibration()));

    std::size_t before = link->Sent().size();
    Press("btnCoefApply");
    Sent sent = SentFrom(link, before);
    // The coefficient command goes out twice, the second copy only after the first is
    // acknowledged.
    ASSERT_EQ(sent.size(), 1u) << "the second waits for the first's acknowledgement";
    EXPECT_EQ(sent[0].rfind("(Coef(Current(SerialNo \"72H-1\")(Band(A 0.0))", 0), 0u) << sent[0];
    EXPECT_NE(sent[0].find("(DPressure(A0 0.0)(A1 0.0))))"), std::string::npos) << sent[0];
    Answer(link, Ack);
    EXPECT_EQ(SentFrom(link, before), (Sent{sent[0], sent[0]}));
    Answer(link, Ack);

    before = link->Sent().size();
    // The first apply sends every constant. The second, with nothing edited, sends only the MaxRef
    // group.
    Press("btnApplyManual");
    Answer(link, Ack);
    Press("btnApplyManual");
    Answer(link, Ack);
    sent = SentFrom(link, before);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "(Calibrate(ZeroCO2(Val 0.9981))(SpanCO2(Val 0.0))(ZeroH2O(Val 0.0))(SpanH2O(Val 0.0))"
                       "(Span2CO2(Val 0.0))(Span2H2O(Val 0.0)))(Calibrate(MaxRef(CX 1.0)(WX 2.0)))");
    EXPECT_EQ(sent[1], "(Calibrate(MaxRef(CX 1.0)(WX 2.0)))");

    // Two decimal points, trailing letters or an empty edit block the constants. The kept text is
    // put back so each case tests one field.
    const std::pair<const char*, const char*> bad[] = {
        {"txtCX", "1.0.5"}, {"txtCO2ManSpan", "12abc"}, {"txtWX", ""}};
    for (const auto& [edit, text] : bad) {
        boxes->ClearShown();
        const QString kept = Edit(edit)->text();
        Edit(edit)->setText(text);
        Press("btnApplyManual");
        EXPECT_EQ(BoxTexts(), Sent{"Enter floating point numbers for the calibration constants."}) << text;
        Edit(edit)->setText(kept);
    }
    boxes->ClearShown();
    Edit("txtCO2B")->setText("1e");
    Press("btnCoefApply");
    EXPECT_EQ(BoxTexts(), Sent{"Enter floating point numbers for the calibration coefficients."});
    Edit("txtCO2B")->setText("0.0");
    boxes->ClearShown();
    // A serial number carrying parentheses is refused with an Error box.
    Edit("txtSerialNumber")->setText("72H)(Reset");
    Press("btnCoefApply");
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    // The two constant sends are the only lines since before; none of the bad inputs sent
    // anything.
    EXPECT_EQ(link->Sent().size(), before + 2) << "nothing sent for bad input";
}

// The command's time-out counts from its queueing, once the backup is saved,
// so re-queries answered late no longer make it overdue.
TEST_F(CalibrationTest, ABackupAnsweredLateStillGetsItsResult)
{
    ScriptedLink* link = ConnectIdle();
    Deliver(link, "(Network(Name gas-01))");
    boxes->PushAnswer(MsgAnswer::Yes);
    // Resetting RSSI backs up first, so its re-queries start with Network.
    Press("btnResetRSSI");
    EXPECT_EQ(link->Sent().back(), "(Network ?)");
    while (link->Sent().back() != "(Coef ?)")
        Answer(link, Ack);
    // The Coef reply comes 2.5 s late. The command must still be queued afterwards and its
    // acknowledgement reported.
    timers->Advance(2500ms);
    Answer(link, std::string("(Coef(Current(SerialNo 1)))") + Ack);
    ASSERT_TRUE(PumpUntil([&] { return !BackupNames().empty(); }, 5000));
    ASSERT_TRUE(RunUntil([&] { return SentStart(link, "(Calibrate(MaxRef(Date \""); }, 5000));
    // A data record arriving before the acknowledgement does not finish the command.
    Deliver(link, "(Data(CO2Raw 0.1))");
    Deliver(link, Ack);
    EXPECT_EQ(BoxTexts().back(), "Calibration Complete");
}

// With no backups the list is empty, the file name shows dashes, and only the header row is
// filled, with "Value" in column 3. The grid is disabled.
TEST_F(CalibrationTest, HistoryListsShowsDeletesAndRestores)
{
    ScriptedLink* link = ConnectIdle();
    TfrmCalibration* window = Calibration();
    auto* list = window->findChild<QListWidget*>("lbOldCals");
    auto* grid = window->findChild<QTableWidget*>("sgCalData");
    auto* fileName = window->findChild<QLabel*>("lblFileName");
    auto cell = [grid](int row, int column) {
        return grid->item(row, column) ? grid->item(row, column)->text().toStdString() : std::string();
    };
    ShowHistory();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(fileName->text(), "----------");
    EXPECT_EQ(cell(0, 3), "Value");
    EXPECT_EQ(cell(1, 0), "");
    EXPECT_FALSE(grid->isEnabled());

    WriteFile(Backups() + "gas-01_2024-03-05_09-07-02",
              "(Calibrate(ZeroCO2(Date \"Mar 5 2024 at 9:07:02\")(Val 0.9871))(SpanCO2(Date d2)(Target 400)(Val 1.01))"
              "(MaxRef(Date d7)(CX 1.5)(WX 2.5)))(Coef(Current(SerialNo 1)))");
    ShowHistory();
    EXPECT_EQ(fileName->text(), "gas-01_2024-03-05_09-07-02");
    // Row 2 shows the span target 400. A group without a target, like the zero in row 1, shows
    // "-", and row 8 holds WX.
    EXPECT_EQ(cell(2, 2), "400");
    EXPECT_EQ(cell(1, 2), "-");
    EXPECT_EQ(cell(8, 0), "WX");
    EXPECT_EQ(cell(8, 3), "2.5");

    WriteFile(Backups() + "gas-01_2024-03-06_10-00-00", "(Calibrate(ZeroCO2(Date d9)(Val 0.9981)))");
    ShowHistory();
    ASSERT_EQ(list->count(), 2);
    // The newer file is listed first and fills the zero row, while rows the new file lacks keep
    // the earlier values.
    EXPECT_EQ(list->item(0)->text(), "gas-01_2024-03-06_10-00-00") << "newest first";
    EXPECT_EQ(cell(1, 1), "d9");
    EXPECT_EQ(cell(1, 3), "0.9981");
    EXPECT_EQ(cell(2, 3), "1.01") << "values the new file lacks stay";

    WriteFile(Backups() + "broken", "(Calibrate(ZeroCO2(Val 7)))(Foo(Bar");
    ShowHistory();
    ASSERT_EQ(list->item(2)->text(), "broken");
    // Choosing a file that does not parse shows an Error and leaves only the header row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    EXPECT_EQ(cell(1, 0), "") << "header row only";

    boxes->ClearShown();
    boxes->PushAnswer(MsgAnswer::No);
    // Deletion asks first: No keeps all three records and Yes removes one.
    Press("btnDelete");
    EXPECT_EQ(BoxTexts(), Sent{"Are you sure you want to delete this calibration history record?"});
    EXPECT_EQ(list->count(), 3);
    boxes->PushAnswer(MsgAnswer::Yes);
    Press("btnDelete");
    EXPECT_EQ(list->count(), 2);

    boxes->ClearShown();
    const std::size_t before = link->Sent().size();
    boxes->PushAnswer(MsgAnswer::Yes);
    // Restore sends the chosen backup's text and applies it to the tree.
    Press("btnRestore");
    EXPECT_EQ(BoxTexts(), Sent{"Instrument settings opened.  Would you like to send these settings to the instrument?"});
    EXPECT_EQ(SentFrom(link, before), Sent{"(Calibrate(ZeroCO2(Date d9)(Val 0.9981)))"});
    EXPECT_EQ(Value("(KV4410(Calibrate(ZeroCO2(Val)"), "0.9981");
}

// The history grid shows every row, and every cell's text whole, before a
// backup is chosen and with the widest one.
TEST_F(CalibrationTest, HistoryGridShowsEveryCellWhole)
{
    ConnectIdle();
    TfrmCalibration* window = Calibration();
    auto* grid = window->findChild<QTableWidget*>("sgCalData");
    auto expectWhole = [grid](const char* when) {
        SCOPED_TRACE(when);
        QCoreApplication::processEvents();
        const QFontMetrics metrics(grid->font());
        // Text needs the focus-frame margin plus one pixel on each side to show whole.
        const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < grid->columnCount(); ++column) {
                if (const QTableWidgetItem* item = grid->item(row, column)) {
                    EXPECT_LE(metrics.horizontalAdvance(item->text()) + margins, grid->columnWidth(column))
                        << item->text().toStdString();
                }
            }
        }
        // The last column ends within the viewport, and the rows' total height fits in it, so
        // nothing needs scrolling.
        EXPECT_LE(grid->columnViewportPosition(grid->columnCount() - 1) + grid->columnWidth(grid->columnCount() - 1),
                  grid->viewport()->width());
        EXPECT_LE(grid->verticalHeader()->length(), grid->viewport()->height()) << "every row shows";
    };
    window->show();
    window->findChild<QTabWidget*>("PageControl1")->setCurrentWidget(window->findChild<QWidget*>("tsHistory"));
    expectWhole("no backup");
    WriteFile(Backups() + "gas-01_2024-03-05_09-07-02",
              "(Calibrate(ZeroCO2(Date \"Mar 15 2024 at 19:07:02\")(Val 0.98712345))"
              "(SpanCO2(Date \"Mar 15 2024 at 19:08:02\")(Target 400.000)(Val 1.01))"
              "(MaxRef(Date d7)(CX 1.5)(WX 2.5))))");
    ShowHistory();
    expectWhole("a backup");
    window->hide();
}

TEST_F(CalibrationTest, StabilityPanelsJudgeTheRawSlopes)
{
    ScriptedLink* link = ConnectIdle();
    auto* panel = Calibration()->findChild<QWidget*>("panZeroStability")->findChild<TfrmStab*>();
    ASSERT_NE(panel, nullptr);
    auto* co2Label = panel->findChild<QLabel*>("lblDeltaCO2");
    auto* co2Image = panel->findChild<QLabel*>("imgCO2Ready");
    auto* h2oImage = panel->findChild<QLabel*>("imgH2OReady");
    // The green flag, not the red cross.
    auto green = [](QLabel* image) {
        // Samples one pixel, where the green flag and the red cross differ.
        return image->pixmap(Qt::ReturnByValue).toImage().pixelColor(8, 5) == QColor(0, 170, 0);
    };
    auto feed = [&](int records, double co2PerSecond, double h2oPerSecond) {
        for (int i = 0; i < records; ++i) {
            // Records are 0.1 s apart, as at 10 Hz, so a rise per second becomes a rise per
            // record.
            const double t = i / 10.0;
            std::ostringstream line;
            line.precision(12);
            line << "(Data(CO2Raw " << 0.1 + co2PerSecond * t << ")(H2ORaw " << 0.2 + h2oPerSecond * t << "))";
            Deliver(link, line.str());
        }
    };
    Calibration()->show();
    ASSERT_TRUE(PumpUntil([&] { return panel->isVisible(); }));
    // 199 records at 10 Hz do not fill the 200-record window; the 200th turns both flags green.
    feed(199, 0, 0);
    EXPECT_EQ(co2Label->text(), "0.0000E+00");
    EXPECT_FALSE(green(co2Image)) << "not yet 200 records at 10 Hz";
    feed(1, 0, 0);
    EXPECT_TRUE(green(co2Image));
    EXPECT_TRUE(green(h2oImage));

    // Changing the output rate empties the buffers, so both flags go back to red.
    main->SetOutputRate(10.0f);
    feed(1, 0, 0);
    EXPECT_FALSE(green(co2Image)) << "a rate change starts the 20 seconds anew";
    EXPECT_FALSE(green(h2oImage));

    // A CO2 rise of 1e-4 per second and an H2O rise of 2e-5 both fail; a CO2 rise of 4e-5 passes.
    feed(200, 1e-4, 2e-5);
    EXPECT_FALSE(green(co2Image));
    EXPECT_FALSE(green(h2oImage));
    feed(200, 4e-5, 0);
    EXPECT_TRUE(green(co2Image));

    Calibration()->hide();
    // While hidden, the panel keeps taking records but does not redraw. Shown again, it judges
    // them all and shows a slope of 1.0000E-04.
    feed(200, 1e-4, 0);
    EXPECT_TRUE(green(co2Image)) << "a hidden panel shows nothing new";
    Calibration()->show();
    EXPECT_FALSE(green(co2Image)) << "shown again, it judges every record it took in";
    EXPECT_EQ(co2Label->text(), "1.0000E-04");
}

TEST_F(CalibrationTest, ZeroAgainstTheSimulator)
{
    main.reset();
    // A new main window without the scripted link, so the connection goes to the simulator's port.
    main = std::make_unique<TfrmMain>(&connectWindow, nullptr);
    // Runs a zero with a normal simulator and with one that answers the calibration with a false
    // acknowledgement.
    for (const char* fault : {"none", "ack-false"}) {
        SCOPED_TRACE(fault);
        boxes->ClearShown();
        SimulatorProcess simulator(
            QStringList{"--model", "KV-4410", "--set", "(Network(Name gas-01))", "--fault", QString(fault)});
        QPointer<SocketCom> link = ConnectTo(simulator.Port());
        ASSERT_TRUE(link);
        ASSERT_TRUE(PumpUntil([&] { return Value("(KV4410(Network(Name)") == "gas-01"; }));
        const QStringList before = BackupNames();

        boxes->PushAnswer(MsgAnswer::Yes);
        Press("btnZeroCO2");
        const std::string result = fault == std::string("none") ? "Calibration Complete" : "Calibration Failed";
        ASSERT_TRUE(PumpUntil([&] {
            const auto texts = BoxTexts();
            return std::find(texts.begin(), texts.end(), result) != texts.end();
        }));
        // A backup is saved in both runs, since it precedes the command.
        ASSERT_TRUE(PumpUntil([&] { return BackupNames().size() == before.size() + 1; }, 5000));
        if (result == "Calibration Complete") {
            ASSERT_TRUE(PumpUntil([&] { return simulator.Lines().back() == "(Calibrate ?)"; }));
        }
        PumpFor(300); // nothing more follows

        const std::vector<std::string> lines = simulator.Lines();
        const auto zero = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("(Calibrate(ZeroCO2(Date \"", 0) == 0 && line.back() == ')';
        });
        ASSERT_NE(zero, lines.end());
        // The eleven lines before the zero are the backup's section queries, in queue order.
        ASSERT_GE(zero - lines.begin(), 11);
        EXPECT_EQ(std::vector<std::string>(zero - 11, zero),
                  (Sent{"(Network ?)", "(Info ?)", "(Reg ?)", "(Clock ?)", "(CH4 ?)", "(MeteoDevices ?)",
                        "(FlowBox ?)", "(Inputs ?)", "(Outputs ?)", "(Calibrate ?)", "(Coef ?)"}));
        const Sent after(zero + 1, lines.end());
        // Success re-queries Coef and Calibrate; a failure sends nothing after the zero.
        if (result == "Calibration Complete")
            EXPECT_EQ(after, (Sent{"(Coef ?)", "(Calibrate ?)"}));
        else
            EXPECT_TRUE(after.empty()) << "nothing is re-queried after a failure";

        QString added;
        for (const QString& name : BackupNames()) {
            if (!before.contains(name))
                added = name;
        }
        EXPECT_TRUE(added.startsWith("gas-01_")) << added.toStdString();
        const std::string backup = ReadFile(Backups() + added.toStdString());
        // The backup starts with Calibrate, carries Coef, has no Outputs, and is a single line.
        EXPECT_EQ(backup.rfind("(Calibrate(", 0), 0u);
        EXPECT_NE(backup.find(")(Coef(Current("), std::string::npos);
        EXPECT_EQ(backup.find("(Outputs"), std::string::npos);
        EXPECT_EQ(backup.find('\n'), std::string::npos);
        auto* list = Calibration()->findChild<QListWidget*>("lbOldCals");
        EXPECT_EQ(list->count(), BackupNames().size());

        // Disconnects and waits for the socket to go before the next run starts its own simulator.
        main->RequestDisconnect();
        ASSERT_TRUE(PumpUntil([&] { return link.isNull(); }, 10000));
    }
}
