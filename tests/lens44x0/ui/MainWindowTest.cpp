// The real main window offscreen: files from the command line and from drops
// loading in parallel, removal while loading and waiting, messages, settings,
// help, and closing while files load.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "EventPump.h"
#include "FakeOpener.h"
#include "FileItemModel.h"
#include "FileItemView.h"
#include "FileWidget.h"
#include "IniByteArray.h"
#include "IniFile.h"
#include "LoadRecorder.h"
#include "MessageService.h"
#include "MyFrame.h"
#include "MyMainWindow.h"
#include "PowerCutDisk.h"
#include "ProgramEnd.h"
#include "QDataSet.h"
#include "TestApplication.h"

namespace {

// Title given to every MyMainWindow; the first test checks that the window shows it unchanged.
const char* const Title = "KV-4410/4420A/4470/46xx File Viewer";

// The viewer's settings file.
std::string SettingsPath()
{
    // Resolved from the generic config location on each call, so it follows XDG_CONFIG_HOME when
    // ConfigHome changes it; SetUp deletes this file so each fixture test starts with no stored
    // settings.
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Orvan/lens44x0.conf")
        .toStdString();
}

std::string StoredSetting(const char* key)
{
    // Reads one key of the [General] section; a missing file or key yields an empty string, which
    // the tests treat as not stored.
    return IniFile(SettingsPath()).ReadString("General", key, "");
}

// The viewer's settings folder below folder while it lives.
class ConfigHome {
public:
    // Points the config location at folder; the old value is already in saved, because member
    // initializers run before the constructor body.
    explicit ConfigHome(const std::string& folder) { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder)); }
    // Restores the earlier value, so later tests in the same process get their own settings path
    // back.
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", saved); }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

private:
    QByteArray saved = qgetenv("XDG_CONFIG_HOME");
};

// Arguments as main receives them.
class Arguments {
public:
    // Keeps its own copies of the strings so the char pointers stay valid while this object lives;
    // texts is not resized after the pointers are taken.
    explicit Arguments(const std::vector<std::string>& args) : texts(args)
    {
        for (std::string& text : texts)
            pointers.push_back(text.data());
        // The vector ends in a null pointer after Count() entries, as main's argv does.
        pointers.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(texts.size()); }
    char** Vector() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes sure the application object exists before any widget is built.
        TestApplication();
        std::remove(SettingsPath().c_str());
    }

    void Open(std::vector<std::string> files)
    {
        // The program path goes in front as argv[0], and it is also passed to the window on its
        // own.
        files.insert(files.begin(), ProgramPath().toStdString());
        Arguments args(files);
        // The recorder watches the window's loader, so it goes first; a new one is attached only
        // after the new window exists, so it records only that window's loads.
        recorder.reset();
        window.reset();  // one frame holds the error stream at a time
        window = std::make_unique<MyMainWindow>(Title, ProgramPath(), args.Count(), args.Vector());
        recorder = std::make_unique<LoadRecorder>(Loader());
    }
    static QString ProgramPath() { return KV_BINARY_DIR "/bin/lens44x0"; }
    // Closes the window and ends as main does: the settings are saved, or
    // said not to be, once this returns.
    bool Close()
    {
        // close() reports whether the window accepted being closed.
        const bool closed = window->close();
        ProgramEnd::Finish();
        return closed;
    }

    MyFrame& Frame() const { return *qobject_cast<MyFrame*>(window->centralWidget()); }
    FileItemView& View() const { return *Frame().findChild<FileItemView*>("view"); }
    FileItemModel& Model() const { return *qobject_cast<FileItemModel*>(View().model()); }
    QDataSet& Loader() const { return *Model().Loader(); }
    FileWidget& Tabs() const { return *Frame().findChild<FileWidget*>("fileWidget"); }
    QString BarText() const { return Frame().findChild<QProgressBar*>("bar")->text(); }
    QPushButton& ExportButton() const { return *Frame().findChild<QPushButton*>("btnExport"); }
    void RemoveSelected() const { Frame().findChild<QToolButton*>("btnRemove")->click(); }
    // Page 0 is the page shown without files and page 1 holds the file tabs, as the first tests
    // check.
    int Page() const { return Frame().findChild<QStackedWidget*>("stack")->currentIndex(); }
    QString Messages() const { return Tabs().findChild<QTextEdit*>("messages")->toPlainText(); }
    // The names the file list shows, in order.
    QStringList Names() const
    {
        QStringList names;
        // Reads each row's display data, so rows that load nothing, such as a folder, show up as
        // empty strings.
        for (int row = 0; row < Model().rowCount(); ++row)
            names << Model().data(Model().index(row)).toString();
        return names;
    }
    int ColumnCount() const { return Frame().findChild<QTableWidget*>("table")->columnCount(); }
    bool AllLoaded(int files)
    {
        // Rows that load nothing raise no Loaded event, so files must count only real data files.
        return recorder->Count(LoadRecorder::Event::Loaded) == files && RunningLoads(Loader()).isEmpty();
    }

    // Names run AB12-1000, AB12-1001, and so on, in the fixture's temp folder; seconds goes to
    // GenerateFor, and the large values keep loads running while a test acts on them.
    std::vector<std::string> Files(int count, std::int64_t seconds)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i)
            paths.push_back(GenerateFor(folder, "AB12-" + std::to_string(1000 + i), seconds).path);
        return paths;
    }

    TempFolder folder;
    std::unique_ptr<MyMainWindow> window;
    std::unique_ptr<LoadRecorder> recorder;
};

TEST_F(MainWindow, WithoutFilesShowsTheAboutPage)
{
    // "-x" adds no row, so the page stays at 0 and export is off; 12 time columns is the default.
    Open({"-x"});
    EXPECT_EQ(window->windowTitle(), Title);
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_EQ(Page(), 0);
    EXPECT_FALSE(ExportButton().isEnabled());
    EXPECT_EQ(Frame().TimeColumns(), 12u);
}

TEST_F(MainWindow, CommandLineFilesLoadIntoTheSummary)
{
    const std::vector<std::string> paths = Files(2, 60);
    // A name in UTF-8 opens as it is.
    const std::string utf8 = folder.File("d\xc3\xa9j\xc3\xa0-vu.txt");
    // The second file now has a non-ASCII name, so its path must reach the window as UTF-8 bytes
    // and come back unchanged.
    ASSERT_TRUE(QFile::rename(QString::fromStdString(paths[1]), QString::fromUtf8(utf8.c_str())));
    // paths[0] is passed twice but two rows are expected, so a repeated path adds only one row.
    Open({"-x", paths[0], utf8, paths[0]});

    EXPECT_EQ(Names(), (QStringList{QFileInfo(QString::fromStdString(paths[0])).fileName(),
                                    QString::fromUtf8("d\xc3\xa9j\xc3\xa0-vu.txt")}));
    EXPECT_EQ(Page(), 1);
    ASSERT_TRUE(WaitUntil([&] { return AllLoaded(2); }));
    for (const QString& path : {QString::fromStdString(paths[0]), QString::fromUtf8(utf8.c_str())}) {
        const auto events = recorder->Of(path);
        EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                                [](const auto& event) { return event.kind == LoadRecorder::Event::Loaded; }))
            << path.toStdString();
    }
    // Once both files are loaded, the bar shows nothing remaining and the summary has one column
    // per loaded file.
    EXPECT_EQ(BarText(), "0 Files Remaining (100% Done)");
    EXPECT_EQ(ColumnCount(), 2);
    EXPECT_TRUE(ExportButton().isEnabled());
    EXPECT_EQ(Messages(), "");

    QStringList entries;
    // Stores the list the frame emits for export, one "name:tag" entry per file.
    QObject::connect(&Frame(), &MyFrame::ExportRequested, [&](const QStringList& list) { entries = list; });
    // The export dialog that follows is closed at once.
    QTimer::singleShot(0, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    ExportButton().click();
    EXPECT_EQ(entries, (QStringList{"AB12-1000:DATA", "AB12-1001:DATA"}));
}

void Drop(QWidget& target, const QList<QUrl>& urls, Qt::DropActions possible, Qt::DropAction proposed,
          bool expectAccepted)
{
    // One mime object serves both events, as in a single drag.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), possible, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(proposed);
    // Both events start out ignored, so only the target's own handlers can accept them.
    enter.ignore();
    QCoreApplication::sendEvent(&target, &enter);
    EXPECT_EQ(enter.isAccepted(), expectAccepted);
    QDropEvent drop(QPointF(5, 5), possible, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(proposed);
    drop.ignore();
    QCoreApplication::sendEvent(&target, &drop);
    EXPECT_EQ(drop.isAccepted(), expectAccepted);
    if (expectAccepted) {
        // An accepted drop is turned into a copy whatever action was proposed, so the source does
        // not treat the files as moved.
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    }
}

TEST_F(MainWindow, DroppedFilesTenLoadAndTheRestWait)
{
    const std::vector<std::string> paths = Files(12, 120);
    Open({});
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(path));

    // Only a move is possible here, so the frame must refuse both events.
    Drop(Frame(), urls, Qt::MoveAction, Qt::MoveAction, false);
    EXPECT_EQ(Model().rowCount(), 0) << "a drop that cannot copy adds nothing";

    // File managers propose a move; a copy is possible, so the drop reads the files.
    Drop(Frame(), urls, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction, true);
    EXPECT_EQ(Model().rowCount(), 12);
    // Twelve files against a cap of QDataSet::MaxThreads loads at once: the rest wait, and the bar
    // counts all 12 as remaining.
    EXPECT_EQ(RunningLoads(Loader()).size(), QDataSet::MaxThreads);
    EXPECT_TRUE(BarText().startsWith("12 Files Remaining")) << BarText().toStdString();

    // A folder and a non-local URL get rows that load nothing.
    Drop(Frame(), {QUrl::fromLocalFile(QString::fromStdString(folder.File(""))), QUrl("https://example.org/x.txt")},
         Qt::CopyAction, Qt::CopyAction, true);
    // Rows 12 and 13 are the folder and the URL; each gets a row, but neither loads anything.
    EXPECT_EQ(Model().rowCount(), 14);
    EXPECT_EQ(Model().data(Model().index(13)).toString(), "");

    // Only the 12 data files raise Loaded, so the table ends with 12 columns.
    ASSERT_TRUE(WaitUntil([&] { return AllLoaded(12); }));
    EXPECT_EQ(BarText(), "0 Files Remaining (100% Done)");
    EXPECT_EQ(Frame().findChild<QProgressBar*>("bar")->value(), 100);
    EXPECT_EQ(ColumnCount(), 12);
}

TEST_F(MainWindow, ChecksumAndParseErrorsInMessages)
{
    // The bad-checksum count below comes from the generated records, not from a fixed number.
    const GeneratedFile file = GenerateFor(folder, "AB12-2000", 60, 9);
    int bad = 0;
    // A bool adds as 0 or 1, so bad counts the DATA records whose checksum is wrong.
    for (const auto& record : file.records)
        bad += record.tag == "DATA" && !record.checksumGood;
    {
        // The stream is closed at the end of its scope, so the text is on disk before the window
        // reads the file.
        std::ofstream out(file.path, std::ios::app);
        // Text after the data that the parser must report as an error.
        out << "Timezone:\tNowhere/Atlantis\nDATAH\tSECONDS\tCHK\n";
    }
    Open({file.path});
    ASSERT_TRUE(WaitUntil([&] { return AllLoaded(1); }));
    const QStringList lines = Messages().split('\n');
    // Exactly two messages, each starting with the file path: the checksum total and one parse
    // error.
    ASSERT_EQ(lines.size(), 2) << Messages().toStdString();
    EXPECT_EQ(lines[0], QString::fromStdString(file.path) + ": Checksum errors: " + QString::number(bad));
    EXPECT_TRUE(lines[1].startsWith(QString::fromStdString(file.path) + ": ERROR: ")) << lines[1].toStdString();
}

TEST_F(MainWindow, ErrorStreamLinesFromAnyThread)
{
    // Kept to check that destroying the window puts cerr's buffer back.
    std::streambuf* const original = std::cerr.rdbuf();
    Open({});
    // The last piece has no newline and must wait for the worker's text to complete the line; the
    // markup must arrive as plain text.
    std::cerr << "first line\nsecond <b>line</b>\nunfinished";
    // Written from another thread, so the window has to carry it to the GUI thread; the flush
    // sends it before join.
    std::thread worker([] { std::cerr << " and finished on a worker\n" << std::flush; });
    worker.join();
    // The text reaches the messages only through the event loop, so the wait gets a longer bound.
    ASSERT_TRUE(WaitUntil([&] { return Messages().contains("worker"); }, 10000));
    EXPECT_EQ(Messages(), "first line\nsecond <b>line</b>\nunfinished and finished on a worker");
    window.reset();
    EXPECT_EQ(std::cerr.rdbuf(), original);
}

TEST_F(MainWindow, RemovingWhileLoadingAndWhileWaiting)
{
    // The 900-second files are still loading when the rows are removed.
    const std::vector<std::string> paths = Files(12, 900);
    Open(paths);
    ASSERT_EQ(RunningLoads(Loader()).size(), QDataSet::MaxThreads);
    FileItemView& view = View();
    view.selectionModel()->select(Model().index(11), QItemSelectionModel::Select);  // waiting
    view.selectionModel()->select(Model().index(0), QItemSelectionModel::Select);   // running
    // One click removes a waiting file and a running file together.
    RemoveSelected();

    QStringList expected;
    for (int i = 1; i < 11; ++i)
        expected << QFileInfo(QString::fromStdString(paths[i])).fileName();
    EXPECT_EQ(Names(), expected);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
    // The removed waiting file must never be started.
    EXPECT_FALSE(RunningLoads(Loader()).contains(QString::fromStdString(paths[11])));
    ASSERT_TRUE(WaitUntil([&] { return AllLoaded(10); }));
    // Neither removed file may report Loaded, not even the one whose load was running when it was
    // removed.
    for (const std::string& removed : {paths[0], paths[11]}) {
        for (const auto& event : recorder->Of(QString::fromStdString(removed)))
            EXPECT_NE(event.kind, LoadRecorder::Event::Loaded) << removed;
    }
    EXPECT_EQ(ColumnCount(), 10);
    EXPECT_TRUE(ExportButton().isEnabled());

    // All ten remaining rows are selected, then removed with a single click.
    for (int row = Model().rowCount() - 1; row >= 0; --row)
        view.selectionModel()->select(Model().index(row), QItemSelectionModel::Select);
    RemoveSelected();
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_FALSE(ExportButton().isEnabled());
    EXPECT_EQ(Page(), 1) << "the file tabs stay";
}

TEST_F(MainWindow, ClosingWhileFilesLoadEndsCleanly)
{
    const std::vector<std::string> paths = Files(12, 900);
    // Two rounds check that a window closed mid-load leaves nothing behind that stops the next one
    // from opening and closing.
    for (int round = 0; round < 2; ++round) {
        Open(paths);
        window->show();
        // Processes events for up to 50 ms, so loads are under way when the window closes.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(Close());
        window.reset();
    }
    EXPECT_FALSE(StoredSetting("geometry").empty());
    // No test set the column count, so the stored 12 is the default written back.
    EXPECT_EQ(StoredSetting("timecols"), "12");
}

TEST_F(MainWindow, TimeColumnsAndGeometryKept)
{
    // A stored 0 is not taken; the window falls back to 12.
    std::ofstream(SettingsPath()) << "[General]\ntimecols=0\n";
    Open({});
    EXPECT_EQ(Frame().TimeColumns(), 12u);
    window->setGeometry(40, 50, 900, 600);
    Frame().SetTimeColumns(37);
    Close();
    // Read after Close while the window object still exists, for comparison with the reopened
    // window.
    const QRect geometry = window->geometry();

    Open({});
    EXPECT_EQ(Frame().TimeColumns(), 37u);
    EXPECT_EQ(window->geometry().size(), geometry.size());
}

// A geometry stored in Qt's settings form, as QSettings writes it, or in the
// base64url text of the version before: the window opens there either way and
// stores it back in Qt's form.
TEST_F(MainWindow, GeometryStoredInEitherFormIsRestoredAndStoredInQtsForm)
{
    Open({});
    window->setGeometry(40, 50, 900, 600);
    // The window's own saved bytes, written below in each form.
    const QByteArray stored = window->saveGeometry();
    const QRect geometry = window->geometry();
    const QString path = QString::fromStdString(SettingsPath());
    const std::pair<const char*, std::function<void()>> forms[] = {
        {"Qt's form", [&] { QSettings(path, QSettings::IniFormat).setValue("geometry", stored); }},
        {"base64url",
         [&] {
             // Writes the same bytes by hand as unpadded base64url text, the older form.
             std::ofstream(SettingsPath()) << "[General]\ngeometry="
                                           << stored.toBase64(QByteArray::Base64UrlEncoding |
                                                              QByteArray::OmitTrailingEquals).toStdString()
                                           << "\n";
         }},
    };
    for (const auto& [form, store] : forms) {
        SCOPED_TRACE(form);
        // Each round drops the window and the file first, so it starts from just the form under
        // test.
        window.reset();
        std::remove(SettingsPath().c_str());
        store();
        Open({});
        EXPECT_EQ(window->geometry(), geometry);
        Close();
        const QVariant written = QSettings(path, QSettings::IniFormat).value("geometry");
        // Whichever form was read, Close writes a byte array in QSettings' own form.
        EXPECT_EQ(written.type(), QVariant::ByteArray);
        EXPECT_EQ(written.toByteArray(), window->saveGeometry());
    }
}

// Byte for byte the text QSettings writes for the same bytes.
TEST(IniByteArray, IsTheTextOfQtsSettingsStore)
{
    std::string everyByte;
    // All 256 byte values in order, so every escape QSettings uses gets exercised.
    for (int c = 0; c < 256; ++c)
        everyByte += static_cast<char>(c);
    const std::pair<const char*, std::string> cases[] = {
        {"every byte", everyByte},
        {"digits after escapes", std::string("\0" "1\x01" "a\x7f" "F\x1fg\x80" "9", 10)},
        {"named escapes", "\a\b\f\n\r\t\v\"\\"},
        {"quoted for , ; =", "a,b;c=d"},
        {"plain", "AdnQywAD"},
        {"empty", ""},
    };
    TempFolder folder;
    const QString path = QString::fromStdString(folder.File("qt.conf"));
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Each case starts from a fresh file.
        std::remove(path.toStdString().c_str());
        {
            // Scoped so QSettings writes the file when it is destroyed, before the file is read
            // back.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue("v", QByteArray::fromStdString(bytes));
        }
        std::ifstream file(path.toStdString(), std::ios::binary);
        std::string line;
        std::string written;
        while (std::getline(file, line)) {
            // Keeps the text after "v=" exactly as written, quotes and escapes included.
            if (line.rfind("v=", 0) == 0)
                written = line.substr(2);
        }
        EXPECT_EQ(IniByteArrayText(bytes), written);
    }
}

// The settings on the power-cut disk: a save is whole after a cut, and one
// whose sync fails is said with its cause and leaves the old file.
TEST_F(MainWindow, SettingsSurviveACutAndAFailedSaveIsSaid)
{
    PowerCutDisk disk;
    // Skips the test where the special disk is not available.
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    // For this test the viewer's settings folder is on that disk.
    const ConfigHome configHome(disk.Path());
    // Records message boxes instead of showing them.
    ScopedScriptedResponder boxes;
    Open({});
    Frame().SetTimeColumns(37);
    Close();
    // After a cut, the settings read back as they were at close.
    ASSERT_TRUE(disk.Cut());
    EXPECT_EQ(StoredSetting("timecols"), "37");
    EXPECT_FALSE(StoredSetting("geometry").empty());

    Open({});
    EXPECT_EQ(Frame().TimeColumns(), 37u);
    Frame().SetTimeColumns(17);
    // Only the next sync fails, so the save of 17 must be reported and the 37 must stay on disk.
    ASSERT_TRUE(disk.FailNextFsync());
    Close();
    window.reset();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    // The message names the settings file and the system's text for the failed sync.
    EXPECT_EQ(boxes->Shown()[0].text,
              "Could not save the viewer's settings to " + SettingsPath() + ": Input/output error.");
    ASSERT_TRUE(disk.Cut());
    EXPECT_EQ(StoredSetting("timecols"), "37") << "the old settings stay whole";
}

// The settings folder on a disk that stops answering syncs: the close holds
// up no window, and the program's end gives up on the save after its bound,
// naming the file once.
TEST_F(MainWindow, SettingsOnADiskThatNeverAnswersEndTheProgramWithinTheBound)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const ConfigHome configHome(disk.Path());
    ScopedScriptedResponder boxes;
    Open({});
    // The settings folder is there: a held folder sync would hold up every
    // lookup in its folder, the disk's control file's too.
    Close();
    Open({});
    // From here on, syncs on the disk do not return until released.
    ASSERT_TRUE(disk.HangFsync());
    // close() must return true at once, even though the save cannot finish.
    EXPECT_TRUE(window->close());
    // Finish gets a 100 ms wait here, yet the box text below still names 1 s.
    ProgramEnd::Finish(std::chrono::milliseconds(100));
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Could not save " + SettingsPath() + ": the disk did not finish a sync within 1 s.");
    // Lets the held sync return before the disk object is destroyed.
    ASSERT_TRUE(disk.ReleaseFsync());
}

// Whether the process has a handler of its own for SIGTERM.
bool CatchesTerm(qint64 pid)
{
    // The Linux status file of the process; its SigCgt line is a hex mask of the signals it
    // catches.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// The program itself sent SIGTERM (a logout) ends as when its window is
// closed: the settings are stored and it exits normally.
TEST_F(MainWindow, TerminationEndsTheProgramAsItsCloseDoes)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child stores its settings in the temp folder, which is read back at the end.
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder.path));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(ProgramPath(), QStringList());
    ASSERT_TRUE(program.waitForStarted(20000));
    // Without its handler, the program would end by the default action instead of its own close
    // path, so the test waits until the handler is in place.
    ASSERT_TRUE(PumpUntil([&] { return CatchesTerm(program.processId()); }, 60000));
    // On Unix, terminate() sends SIGTERM.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // The settings file must hold a geometry line, as after a normal close.
    EXPECT_NE(ReadAll(folder.File("Orvan/lens44x0.conf")).find("geometry="), std::string::npos);
}

TEST_F(MainWindow, FirstStartShowsFourInstrumentsWhole)
{
    // The window is shown so layout gives the widgets real widths.
    Open(Files(4, 60));
    window->show();
    ASSERT_TRUE(WaitUntil([&] { return AllLoaded(4); }));
    // The summary tab is made current and events are processed so the table gets laid out.
    Tabs().setCurrentWidget(Tabs().findChild<QWidget*>("summary"));
    QCoreApplication::processEvents();
    auto* table = Frame().findChild<QTableWidget*>("table");
    ASSERT_EQ(table->columnCount(), 4);
    for (int column = 0; column < table->columnCount(); ++column) {
        const QString header = table->horizontalHeaderItem(column)->text();
        // Each column must be at least as wide as its header and cell texts, measured in the
        // table's font.
        EXPECT_GE(table->columnWidth(column), table->fontMetrics().horizontalAdvance(header)) << column;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (const QTableWidgetItem* item = table->item(row, column)) {
                EXPECT_GE(table->columnWidth(column), table->fontMetrics().horizontalAdvance(item->text()));
            }
        }
    }
    // All four columns fit in the visible area without scrolling.
    EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width()) << "four columns read whole";
    EXPECT_LE(View().sizeHintForColumn(0), View().viewport()->width()) << "the file names read whole";
    const QTabBar* tabs = Tabs().tabBar();
    EXPECT_LE(tabs->sizeHint().width(), tabs->width());

    // A stored geometry wins.
    window->resize(900, 600);
    Close();
    // Reopening with no files must use the stored 900x600 instead of first-start sizing.
    Open({});
    EXPECT_EQ(window->size(), QSize(900, 600));
}

void PressHelp(MyFrame& frame)
{
    // Clicks the frame's help button.
    frame.findChild<QPushButton*>("btnHelp")->click();
}

TEST_F(MainWindow, HelpOpensTheFileBesideTheProgram)
{
    Open({});
    const QString built = QFileInfo(KV_BINARY_DIR "/bin/help/lens44x0.pdf").canonicalFilePath();
    ASSERT_FALSE(built.isEmpty());
    ScopedScriptedResponder boxes;
    // Exit code 0 makes the opener report success; it records each path it is asked to open.
    FakeOpener opener(0);
    // A frame whose program path is in the temp folder, where no help file sits beside it.
    MyFrame missing(nullptr, QString::fromStdString(folder.File("lens44x0")));
    PressHelp(missing);
    PressHelp(Frame());
    // The open is recorded only as events are processed.
    ASSERT_TRUE(PumpUntil([&] { return !opener.Opened().empty(); }));
    std::vector<std::string> expected{built.toStdString()};
    EXPECT_EQ(opener.Opened(), expected) << "a missing file opens nothing";

    // The help file is named after the program without its extension.
    const std::pair<const char*, const char*> programs[] = {
        {"kv/bin/lens44x0", "kv/bin/help/lens44x0.pdf"},
        {"kv.1/bin/lens44x0.exe", "kv.1/bin/help/lens44x0.pdf"},
        {"kv.1/.hidden", "kv.1/help/.hidden.pdf"},
    };
    for (const auto& [program, help] : programs) {
        SCOPED_TRACE(program);
        // Writes the help file before the frame looks for it; a bare PDF header is enough.
        folder.Write(help, "%PDF-1.4\n");
        MyFrame frame(nullptr, QString::fromStdString(folder.File(program)));
        PressHelp(frame);
        // Compared as canonical paths, the form in which opens are recorded.
        expected.push_back(QFileInfo(QString::fromStdString(folder.File(help))).canonicalFilePath().toStdString());
        ASSERT_TRUE(PumpUntil([&] { return opener.Opened().size() == expected.size(); }));
    }
    EXPECT_EQ(opener.Opened(), expected);
    // No box was shown, not even for the missing help file.
    EXPECT_TRUE(boxes->Shown().empty());
}

// The box names the help file and why it could not be shown.
TEST_F(MainWindow, HelpSaysSoWhenTheDesktopCannotShowIt)
{
    Open({});
    // The built help file that the real frame opens.
    const std::string help = QFileInfo(KV_BINARY_DIR "/bin/help/lens44x0.pdf").canonicalFilePath().toStdString();
    ASSERT_FALSE(help.empty());
    ScopedScriptedResponder boxes;
    const std::pair<int, const char*> cases[] = {
        {FakeOpener::NoOpener, "xdg-open is not installed"},
        {3, "no application to open it was found (xdg-open exit code 3)"},
        {4, "the application that opens it failed (xdg-open exit code 4)"},
        {1, "xdg-open ended with exit code 1"},
    };
    for (const auto& [exitCode, cause] : cases) {
        SCOPED_TRACE(exitCode);
        // Each case starts with no recorded boxes.
        boxes->ClearShown();
        // NoOpener means xdg-open is absent; other values are xdg-open exit codes, where 3 and 4
        // get their own causes and the rest are named by code.
        FakeOpener opener(exitCode);
        PressHelp(Frame());
        ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
        // The text joins the help path, the cause and a fixed final line.
        EXPECT_EQ(boxes->Shown()[0].text, help + ": " + cause + ".\nCould not display help files.");
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    }
}

}  // namespace
