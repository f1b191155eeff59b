// The export dialog's name, extension and state rules offscreen, and the
// export command of the main frame over files loaded by the real loader:
// a typed name used as typed, the mask carried to the frame, an unwritable
// folder reported after the progress dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ExportProgressDialog.h"
#include "ExportTesting.h"
#include "ExportWhatDialog.h"
#include "LoadRecorder.h"
#include "LoggedWarnings.h"
#include "MessageService.h"
#include "MyFrame.h"
#include "PowerCutDisk.h"
#include "ProgramEnd.h"
#include "QDataSet.h"
#include "FileItemModel.h"
#include "SyncedWrites.h"
#include "TestApplication.h"

namespace {

// Fixture that builds the dialog with 12 as its second argument, which comes back as the chosen
// mask, and a scripted save dialog. It hands over the two entries with Site-B first, so the tests
// can see the list put into order.
class Dialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before any widget is made, because Qt widgets need an application object to exist.
        TestApplication();
        dialog = std::make_unique<ExportWhatDialog>(nullptr, 12);
        // Stands in for the file dialog: it records the title and start name it was given and
        // returns whatever browseAnswer holds when it is called. An empty answer plays a cancelled
        // dialog.
        dialog->SetSaveDialog([this](QWidget*, const QString& title, const QString& start) {
            browseTitle = title;
            browseStart = start;
            return browseAnswer;
        });
        dialog->SetFragments({"Site-B:DATA", "Site-A:DATA"});
    }
    template <typename T>
    T* Child(const char* name) const
    {
        // Looks the child up by its object name. A missing child is reported with that name as a
        // non-fatal failure.
        T* child = dialog->findChild<T*>(name);
        EXPECT_TRUE(child) << name;
        return child;
    }
    QLineEdit* Edit() const { return Child<QLineEdit>("filename"); }
    QString Name() const { return Edit()->text(); }
    void Type(int index) const { Child<QComboBox>("fileType")->setCurrentIndex(index); }
    void Entry(int row) const { Child<QListWidget>("list")->setCurrentRow(row); }
    // The answer is set before the click because the click runs the scripted callback straight
    // away, and the callback reads browseAnswer at that moment.
    void Browse(const QString& answer)
    {
        browseAnswer = answer;
        QTest::mouseClick(Child<QPushButton>("browse"), Qt::LeftButton);
    }
    bool ExportEnabled() const { return Child<QPushButton>("exportButton")->isEnabled(); }
    // The defaults differ from the values the tests expect, so a field that GetChoices leaves
    // unset fails the comparison.
    struct Choices {
        std::string entry;
        std::string fileName;
        std::int32_t type = -1;
        std::int32_t split = -1;
        std::uint32_t mask = 0;
    };
    // Gathers the five out-parameters of GetChoices into one value the tests can compare field by
    // field.
    Choices Chosen() const
    {
        Choices c;
        dialog->GetChoices(c.entry, c.fileName, c.type, c.split, c.mask);
        return c;
    }

    std::unique_ptr<ExportWhatDialog> dialog;
    QString browseAnswer;
    QString browseTitle;
    QString browseStart;
};

TEST_F(Dialog, ProposesTheFirstEntryAndSwapsExtensionsByType)
{
    // Site-A is listed first although Site-B was given first, so the list is sorted.
    EXPECT_EQ(Child<QListWidget>("list")->item(0)->text(), "Site-A:DATA");
    // The proposal is the entry in lower case with ':' turned into '-', plus the extension of type
    // 0: "Site-A:DATA" becomes "site-a-data.tob1".
    EXPECT_EQ(Name(), "site-a-data.tob1");
    EXPECT_TRUE(ExportEnabled());
    EXPECT_FALSE(Child<QGroupBox>("timeColumns")->isEnabled());
    EXPECT_EQ(Chosen().mask, 12u);
    EXPECT_TRUE(Child<QCheckBox>("date")->isChecked());

    // Type 1 gives ".txt" and is the only type that enables the time-column group.
    Type(1);
    EXPECT_EQ(Name(), "site-a-data.txt");
    EXPECT_TRUE(Child<QGroupBox>("timeColumns")->isEnabled());
    // Only the extension of a typed path changes with the type; its folder and stem stay.
    Edit()->setText("C:/out/a.txt");
    Type(0);
    EXPECT_EQ(Name(), "C:/out/a.tob1");
    // Type 2 is Diagnostics, which also writes ".txt", so the next switch to text finds nothing to
    // change.
    Type(2);
    EXPECT_EQ(Name(), "C:/out/a.txt");
    EXPECT_EQ(Chosen().type, ExportWhatDialog::Diagnostics);
    Type(1);
    EXPECT_EQ(Name(), "C:/out/a.txt");
}

TEST_F(Dialog, BrowsingAddsTheExtensionAndKeepsTheFolderForTheNextEntry)
{
    Type(1);
    // The answer's ".TXT" does not count as the extension, so the match is case-sensitive and
    // ".txt" is appended.
    Browse("x.TXT");
    EXPECT_EQ(browseTitle, "Export Filename");
    // The browser starts from the name currently in the field.
    EXPECT_EQ(browseStart, "site-a-data.txt");
    EXPECT_EQ(Name(), "x.TXT.txt");
    Browse("");
    EXPECT_EQ(Name(), "x.TXT.txt") << "a cancelled save dialog changes nothing";

    // The folder of a browsed path is kept, and picking another entry proposes that entry's name
    // inside it.
    Browse("/data/exports/mine.txt");
    Entry(1);
    EXPECT_EQ(Name(), "/data/exports/site-b-data.txt");
    // The only separator here is at position 0, so no folder is carried to the next entry.
    Edit()->setText("/a.txt");
    Entry(0);
    EXPECT_EQ(Name(), "site-a-data.txt") << "a separator at position 0 or 1 is no folder";
}

TEST_F(Dialog, TypedNamesHoldUntilTheNextOpening)
{
    Edit()->clear();
    // Real key clicks mark the name as typed. A later change of entry then keeps it rather than
    // proposing the entry's name.
    QTest::keyClicks(Edit(), "report");
    Entry(1);
    EXPECT_EQ(Name(), "report");
    // Split index 5 stands for one day, 86400 seconds, in GetChoices.
    Child<QComboBox>("split")->setCurrentIndex(5);
    const Choices chosen = Chosen();
    EXPECT_EQ(chosen.entry, "Site-B:DATA");
    EXPECT_EQ(chosen.fileName, "report");
    EXPECT_EQ(chosen.type, ExportWhatDialog::Tob1);
    EXPECT_EQ(chosen.split, 86400);
    EXPECT_EQ(chosen.mask, 12u);

    Edit()->clear();
    EXPECT_TRUE(ExportEnabled()) << "typing alone does not run the rules";
    // The dialog checks its rules only on editingFinished, which is why the button stays enabled
    // until this signal is sent.
    emit Edit()->editingFinished();
    EXPECT_FALSE(ExportEnabled());

    // '/', the control byte and ':' each become '-', which gives the two dashes before "data".
    dialog->SetFragments({"AB/12\x01:DATA"});
    EXPECT_EQ(Name(), "ab-12--data.tob1") << "a new opening proposes the entry; separators become '-'";
    // With no entries there is nothing to export, so the button is disabled.
    dialog->SetFragments({});
    EXPECT_FALSE(ExportEnabled());
}

// The main frame over one loaded file; the dialog is answered by act when it shows.
class Command : public ::testing::Test {
protected:
    // Main frame over one 300-second Site-A file. The records field keeps the file's count of
    // accepted DATA records for the export checks.
    void SetUp() override
    {
        TestApplication();
        frame = std::make_unique<MyFrame>(nullptr, KV_BINARY_DIR "/bin/lens44x0");
        DataGenerator::Options options;
        options.instrument = "Site-A";
        options.seconds = 300;
        records = Load(options, "site.data");
    }

    // Generates a file of options, loads it, and gives its count of records.
    std::size_t Load(const DataGenerator::Options& options, const std::string& name)
    {
        // The recorder is attached before AddFiles, so the single Loaded event cannot be missed.
        // The wait then expects exactly one.
        const GeneratedFile file = Generate(options, folder.File(name));
        LoadRecorder recorder(Loader());
        frame->AddFiles({QString::fromStdString(file.path)});
        EXPECT_TRUE(WaitUntil([&] { return recorder.Count(LoadRecorder::Event::Loaded) == 1; }));
        return file.Accepted("DATA").size();
    }

    // Clicking the export button opens the dialog modally, and click() returns only once that
    // modal loop ends. The zero-delay timer therefore fires inside the loop, finds the visible
    // dialog and runs act. The flag shows that act ran at all.
    void Export(const std::function<void(ExportWhatDialog&)>& act)
    {
        bool acted = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = frame->findChild<ExportWhatDialog*>();
            ASSERT_TRUE(dialog && dialog->isVisible());
            acted = true;
            act(*dialog);
        });
        // Whatever happens, the modal loop ends.
        QTimer::singleShot(20000, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        frame->findChild<QPushButton*>("btnExport")->click();
        EXPECT_TRUE(acted);
    }

    // Reaches the frame's data set through its file model. The same object drives the progress
    // dialog in the last test.
    QDataSet& Loader() const { return *frame->findChild<FileItemModel*>()->Loader(); }

    static void TypeName(ExportWhatDialog& dialog, const std::string& name)
    {
        // Selecting everything first makes the key clicks replace the proposed name. Using key
        // events rather than setText makes the name count as typed.
        auto* edit = dialog.findChild<QLineEdit*>("filename");
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(name));
    }

    TempFolder folder;
    std::unique_ptr<MyFrame> frame;
    std::size_t records = 0;
    // Catches the message boxes shown during a test; Shown() lists them, so a test can expect none
    // or exactly one.
    ScopedScriptedResponder boxes;
};

TEST_F(Command, ExportsTheTypedNameWithTheChosenColumns)
{
    const std::string report = folder.File("report");
    std::vector<std::thread::id> syncThreads;
    // Records the thread of each sync, so the test can tell whether the file is synced off the
    // test's own thread.
    onFsync = [&](const std::string&) { syncThreads.push_back(std::this_thread::get_id()); };
    Export([&](ExportWhatDialog& dialog) {
        dialog.findChild<QComboBox*>("fileType")->setCurrentIndex(1);
        TypeName(dialog, report);
        dialog.findChild<QCheckBox*>("date")->setChecked(false);
        dialog.findChild<QCheckBox*>("time")->setChecked(false);
        // With date and time cleared, the text header starts with the SECONDS and TIMESTAMP
        // columns.
        dialog.findChild<QCheckBox*>("seconds")->setChecked(true);
        dialog.findChild<QCheckBox*>("timestamp")->setChecked(true);
        QTest::mouseClick(dialog.findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    });
    onFsync = nullptr;
    EXPECT_EQ(frame->TimeColumns(), 17u);
    ASSERT_FALSE(syncThreads.empty()) << "the file is synced before it is put in place";
    for (const std::thread::id thread : syncThreads)
        EXPECT_NE(thread, std::this_thread::get_id()) << "a slow disk's sync holds up no window";
    const std::string text = FileBytes(report);
    ASSERT_FALSE(text.empty()) << "written as typed, without extension";
    EXPECT_EQ(text.substr(0, 18), "SECONDS\tTIMESTAMP\t");
    // One line per record plus the header line.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), records + 1);
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor ends with the export";

    // The next opening starts from this one's choices and proposes the entry in its folder.
    Export([&](ExportWhatDialog& dialog) {
        // The second opening keeps text as the type and proposes the entry's name inside the
        // folder of the name typed before.
        EXPECT_EQ(dialog.findChild<QLineEdit*>("filename")->text().toStdString(), folder.File("site-a-data.txt"));
        dialog.reject();
    });
}

// The dialog opens again where it was, also after the window system moved it
// (as the user drags it), where it would centre itself on the frame again.
TEST_F(Command, TheDialogOpensAgainWhereItWas)
{
    QPoint dragged;
    Export([&](ExportWhatDialog& dialog) {
        // An arbitrary offset from where the dialog opened, applied through the window handle the
        // way the window system moves a dragged window.
        dragged = dialog.geometry().topLeft() + QPoint(37, 41);
        dialog.windowHandle()->setPosition(dragged);
        // Pumps events until the new position reaches the widget's geometry; the move does not
        // show up synchronously.
        EXPECT_TRUE(PumpUntil([&] { return dialog.geometry().topLeft() == dragged; }));
        dialog.reject();
    });
    Export([&](ExportWhatDialog& dialog) {
        EXPECT_EQ(dialog.geometry().topLeft(), dragged);
        dialog.reject();
    });
}

// A diagnostics export of data that names no DIAG bits says so in the
// Messages tab.
TEST_F(Command, DiagnosticsOfDataWithoutBitNamesAreSaidInTheMessages)
{
    DataGenerator::Options options;
    options.instrument = "Site-B";
    options.seconds = 60;
    // With no DIAG bit names in the data, the diagnostics export can only report that in the
    // Messages tab.
    options.diagBitNames.clear();
    Load(options, "site-b.data");
    const std::string out = folder.File("diag.txt");
    Export([&](ExportWhatDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>("list");
        // The dialog proposes Site-A first, so Site-B has to be picked by its exact text.
        list->setCurrentItem(list->findItems("Site-B:DATA", Qt::MatchExactly).value(0));
        dialog.findChild<QComboBox*>("fileType")->setCurrentIndex(ExportWhatDialog::Diagnostics);
        TypeName(dialog, out);
        QTest::mouseClick(dialog.findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    });
    const std::string messages = frame->findChild<QTextEdit*>("messages")->toPlainText().toStdString();
    EXPECT_NE(messages.find(out + ": the data names no DIAG bits, so the watched bits cannot be told"),
              std::string::npos)
        << messages;
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(Command, AnUnwritableFolderIsReportedAfterTheProgress)
{
    // The subfolder does not exist, so the file cannot be opened.
    const std::string missing = folder.File("missing/x.tob1");
    Export([&](ExportWhatDialog& dialog) {
        TypeName(dialog, missing);
        QTest::mouseClick(dialog.findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    });
    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Unable to open file: " + missing + ": No such file or directory");
    EXPECT_EQ(shown[0].caption, "Error");
    // The failed export does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
}

// A split export whose first file's folder cannot be synced goes on: every
// file is written, and one box after the progress names the file concerned.
TEST_F(Command, ASplitExportGoesOnPastAFolderNotSynced)
{
    PowerCutDisk disk;
    // Skips the test when no power-cut disk can be set up.
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    DataGenerator::Options options;
    options.instrument = "Site-B";
    // Three hours at 1 Hz; with split index 2 this gives the three hourly files expected below.
    options.seconds = 3 * 3600;
    options.rateHz = 1;
    Load(options, "site-b.data");
    // Only the first file's folder sync fails. The later files are synced and written as usual.
    ASSERT_TRUE(disk.FailNextFolderFsync());
    Export([&](ExportWhatDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>("list");
        list->setCurrentItem(list->findItems("Site-B:DATA", Qt::MatchExactly).value(0));
        dialog.findChild<QComboBox*>("split")->setCurrentIndex(2);
        TypeName(dialog, disk.Path() + "/x.tob1");
        QTest::mouseClick(dialog.findChild<QPushButton*>("exportButton"), Qt::LeftButton);
    });
    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Saved to file: " + disk.Path() + "/x-2024-05-01T1200.tob1\n"
                             "Its folder could not be synced: Input/output error\nA power cut may lose the file.");
    EXPECT_EQ(shown[0].caption, "Error");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"x-2024-05-01T1200.tob1", "x-2024-05-01T1300.tob1",
                                               "x-2024-05-01T1400.tob1"}));
}

// The program ends (its event loop quits) while a failing export syncs: the
// failure is said at the program's end, here with no display on standard
// error, and neither the file nor a temporary one is left.
TEST_F(Command, AFailureAsTheProgramEndsIsSaidAtItsEnd)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    // With no responder, the failure has no box to go to and is expected among the logged
    // warnings.
    MessageService::SetResponder(nullptr);
    LoggedWarnings warnings;
    const std::string path = disk.Path() + "/export.txt";
    // The slow sync keeps the export busy when the quit arrives, and the sync that follows fails.
    ASSERT_TRUE(disk.SlowFsync(100));
    ASSERT_TRUE(disk.FailNextFsync());
    // Deferred so that Export, and the modal loop under it, runs inside exec() below.
    QTimer::singleShot(0, [&] {
        Export([&](ExportWhatDialog& dialog) {
            TypeName(dialog, path);
            // The quit is queued before the click, so it is delivered while the export is under
            // way.
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
            QTest::mouseClick(dialog.findChild<QPushButton*>("exportButton"), Qt::LeftButton);
        });
    });
    QCoreApplication::exec();
    // Called once the event loop has returned; only then is the failure expected among the
    // warnings.
    ProgramEnd::Finish();
    EXPECT_TRUE(warnings.Any("Error: Unable to write file: " + path + ": Input/output error"));
    // Neither the export nor any temporary file is left on the disk.
    EXPECT_TRUE(std::filesystem::is_empty(disk.Path()));
}

TEST_F(Command, ProgressFollowsTheInstrumentsTimeRange)
{
    QDataSet& data = Loader();
    // Creating the progress dialog shows it and sets the busy cursor straight away.
    ExportProgressDialog progress(frame.get(), data, "Site-A");
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.labelText(), "Exporting file");
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    // The start of the loaded Site-A data. The last case below fixes its final record at 0.1 s
    // before 300 s.
    const double first = 1714564800.0;
    const double last = first + 300 - 0.1;
    const struct {
        double t;
        int value;
    } cases[] = {{first, 0}, {first + (last - first) / 2, 50}, {last, 100}, {last + 1000, 100}, {0.0, 0}};
    for (const auto& c : cases) {
        progress.Update(c.t);
        EXPECT_EQ(progress.value(), c.value) << c.t;
    }
    progress.SetFilename("a.tob1");
    EXPECT_EQ(progress.labelText(), "Exporting file: a.tob1");

    // Site-B is not loaded, so its time range is empty.
    ExportProgressDialog unknown(frame.get(), data, "Site-B");
    unknown.Update(first);
    EXPECT_EQ(unknown.value(), 0) << "an empty range keeps the bar at 0";
}

}  // namespace
