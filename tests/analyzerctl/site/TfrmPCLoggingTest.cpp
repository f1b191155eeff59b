/*
 * Tests the PC logging window against a scripted host that stands in for the main window. Data
 * lines are applied to a tree built from the shipped schema and handed to the window's LogRecord;
 * commands are queued and answered by the first received line that holds their reply; rate and
 * file calls are recorded. The tests check file naming from a record's time, splits at duration
 * boundaries, the header, column and record format with its trailing check field, and reading the
 * files back through the viewer's loader. Disk fakes drive full disks, slow or failing fsyncs, a
 * file that cannot be cut back, and power cuts; the last test logs a simulated instrument over a
 * loopback TCP socket.
 */
#include "AppendOnly.h"
#include "DataFileLoad.h"
#include "DataItems.h"
#include "DataExchange.h"
#include "DataSet.h"
#include "EventLoopGap.h"
#include "LoopbackSocket.h"
#include "MessageService.h"
#include "PcLoggingHost.h"
#include "PowerCutDisk.h"
#include "RecordCheck.h"
#include "EventPump.h"
#include "SimulatorProcess.h"
#include "SocketCom.h"
#include "SyncedWrites.h"
#include "SettingsFolder.h"
#include "TempHome.h"
#include "TestApplication.h"
#include "SmallTmpfs.h"
#include "TfrmPCLogging.h"
#include "xtree.h"
#include "xtreefuncs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

// Stands in for the main window: the live tree built from the shipped schema,
// received lines applied as the main window applies them, commands written to
// the link (when there is one) and answered by the first line holding their
// reply, and a record of every call the logging window makes.
class ScriptedHost : public PcLoggingHost {
public:
    // One SendAndWait call as the window made it, kept so that tests can check it and run its
    // callback.
    struct Queued {
        std::string command;
        std::string expectedReply;
        std::function<void()> onReply;
        unsigned timeoutMs;
    };

    ScriptedHost(int modelKind, int connectionKind) : modelKind(modelKind), connectionKind(connectionKind)
    {
        // Each host builds its own tree from the schema, so no state is carried between tests or
        // between Open calls.
        std::ifstream schema(KV_RESOURCES_DIR "/4410tree.dtd");
        tree = xtreefuncs::BuildTree(schema);
    }

    xtree* GetTree() const override { return tree.get(); }
    ModelKind GetModelKind() const override { return static_cast<ModelKind>(modelKind); }
    ConnectionKind GetConnectionKind() const override { return static_cast<ConnectionKind>(connectionKind); }
    // Every call is recorded, but the command is only written when a link is set; without one,
    // tests run the callback themselves.
    void SendAndWait(const std::string& command, const std::string& expectedReply, std::function<void()> onReply,
                     unsigned timeoutMs) override
    {
        queued.push_back({command, expectedReply, std::move(onReply), timeoutMs});
        if (link)
            link->Send(command);
    }
    void SetOutputRate(float hz) override { rates.push_back(hz); }
    void SetPCLoggingFile(const std::string& fileName) override { loggingFiles.push_back(fileName); }

    // One received line, applied to the live tree and handed to the logger
    // when it holds a data record.
    void Receive(TfrmPCLogging& window, const std::string& line)
    {
        // The line is wrapped in the root element, so a fragment such as "(Data...)" lands under
        // the model's root as a full line would.
        tree->ApplyText(("(KV4410" + line + ")").c_str(), true);
        // Any line containing "(Data" counts as a record; LogRecord is called after the tree has
        // been updated, so the window logs the values just applied.
        if (line.find("(Data") != std::string::npos) {
            ++dataLines;
            window.LogRecord();
        }
        // Only the front command can be answered, by a substring match, so "(Ack" matches "(Ack)";
        // a line that does not hold it leaves the queue as it is.
        if (link && !queued.empty() && line.find(queued.front().expectedReply) != std::string::npos) {
            // The callback is copied out before the entry is erased, so it can still run after the
            // erase destroys the entry.
            const std::function<void()> onReply = queued.front().onReply;
            queued.erase(queued.begin());
            if (onReply)
                onReply();
        }
    }

    std::unique_ptr<xtree> tree;
    int modelKind;
    int connectionKind;
    std::vector<Queued> queued;
    std::vector<float> rates;
    std::vector<std::string> loggingFiles;
    DataExchange* link = nullptr;
    int dataLines = 0;
};

// Takes each line the link delivers, one per line event, as the main window does.
class LineRouter : public QObject {
public:
    bool event(QEvent* event) override
    {
        // Every other event goes to QObject's handling; each line event pops exactly one line from
        // the link.
        if (event->type() != static_cast<QEvent::Type>(WM_LINE_RECEIVED))
            return QObject::event(event);
        host->Receive(*window, link->PopLine());
        return true;
    }

    DataExchange* link = nullptr;
    ScriptedHost* host = nullptr;
    TfrmPCLogging* window = nullptr;
};

// What the viewer core makes of a set of log files.
struct ViewerReading {
    // Summed over every file read.
    std::uint32_t checksumErrors = 0;
    std::string errorText;
    std::set<std::string> keys;
    std::vector<std::string> units;
    std::vector<double> times;
    std::vector<double> firstValues;
};

// Each file is loaded into its own set, so its checksum errors and error text are gathered before
// it is merged into the shared set; keys, units and records are then read from the merged data.
ViewerReading ReadWithViewer(const std::vector<std::string>& paths, const std::string& instrument)
{
    ViewerReading reading;
    DataSet shared;
    for (const std::string& path : paths) {
        DataSet loaded(path);
        LoadDataFile(loaded, path);
        reading.checksumErrors += loaded.GetChecksumErrors();
        reading.errorText += loaded.GetErrorText();
        shared.TakeLoaded(loaded);
    }
    shared.GetVariableKeys(reading.keys);
    shared.GetUnits(instrument, "DATA", reading.units);
    for (const DataRecord& record : ReadRecords(shared, instrument, "DATA")) {
        reading.times.push_back(record.Seconds());
        // The first value of each record, the first column after time and date.
        reading.firstValues.push_back(record.values[0]);
    }
    return reading;
}

// UTC seconds of 2024-05-07 at the time given.
double May7(int hour, int minute, int second)
{
    // tm_year counts from 1900 and tm_mon from zero; timegm reads the fields as UTC, so the result
    // does not depend on the machine's time zone.
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 4;
    time.tm_mday = 7;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return double(timegm(&time));
}

// CO2 is 400 + index/8 and H2O is 500 + index, so index 1 gives 400.125 and 501.0, the values of
// the first logged record; the diagnostic value is always 8191.
std::string DataLine(int index, int hour, int minute, int second, int millis)
{
    char line[256];
    std::snprintf(line, sizeof line,
                  "(Data(Ndx %d)(Time %02d:%02d:%02d:%03d)(Date 2024-05-07)(CO2MF %.3f)(H2OD %.1f)(DiagVal 8191))",
                  index, hour, minute, second, millis, 400.0 + index * 0.125, 500.0 + index);
    return line;
}

class TfrmPCLoggingTest : public ::testing::Test {
protected:
    // Builds a fresh host and window; the window owns the host, and the fixture keeps a raw
    // pointer to it. The seeded tree gives the header its model, serial, name and version, and
    // gives the rate tests an Ethernet rate of 10 and an RS-232 rate of 0.5.
    void Open(int modelKind, int connectionKind = 2)
    {
        TestApplication();
        auto owned = std::make_unique<ScriptedHost>(modelKind, connectionKind);
        host = owned.get();
        host->tree->ApplyText("(KV4410(EmbeddedSW(Model KV-4410)(Version 8.9.5))(Coef(Current(SerialNo 44X-0123)))"
                              "(Network(Name site-a))(Outputs(ENet(Freq 10))(RS232(Freq 0.5))))",
                              true);
        catalogue = std::make_unique<DataItems>(host->tree.get(), modelKind);
        window = std::make_unique<TfrmPCLogging>(nullptr, std::move(owned), catalogue.get());
    }

    template <class T> T* Control(const char* name) const
    {
        // A missing control is reported by name as a test failure.
        T* control = window->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    void Press(const char* name) const { Control<QPushButton>(name)->click(); }

    // Clears every check, then checks the items whose labels match exactly; a missing label stops
    // only this helper.
    void CheckOnly(const std::vector<std::string>& labels)
    {
        Press("btnSelectNone");
        auto* list = Control<QListWidget>("CheckListBox");
        for (const std::string& label : labels) {
            const auto found = list->findItems(QString::fromStdString(label), Qt::MatchExactly);
            ASSERT_FALSE(found.isEmpty()) << label;
            found.first()->setCheckState(Qt::Checked);
        }
    }

    void SetPath(const std::string& path) { Control<QLineEdit>("txtPath")->setText(QString::fromStdString(path)); }

    void ChooseRate(const char* text)
    {
        auto* rates = Control<QComboBox>("cbFreq");
        // setCurrentIndex does not emit activated, which follows only user choices, so it is
        // emitted here to run the window's rate handling.
        rates->setCurrentIndex(rates->findText(text));
        emit rates->activated(rates->currentIndex());
    }

    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string Folder() const { return folder.path().toStdString(); }

    // Logs the time alone to the disk with the duration of that list index,
    // started at 12:14:00, then fills the disk; the file's path.
    std::string LogOntoADiskThatFills(const SmallTmpfs& disk, int duration)
    {
        Open(2);
        CheckOnly({"Time"});
        SetPath(disk.File("LogFile.txt"));
        Control<QComboBox>("cmbDuration")->setCurrentIndex(duration);
        host->Receive(*window, DataLine(0, 12, 14, 0, 0));
        Press("btnStart");
        const std::string path = disk.File("LogFile-2024-05-07T121400.txt");
        EXPECT_EQ(host->loggingFiles, std::vector<std::string>{path});
        disk.Fill("filler");
        return path;
    }
    // One record, then the event loop until the worker has written it whole
    // to path or told that it could not.
    void ReceiveWritten(const std::string& line, const std::string& path)
    {
        // Size and file count are taken before the line, so the wait below can tell that something
        // changed.
        const std::size_t before = Contents(path).size();
        const std::size_t files = host->loggingFiles.size();
        host->Receive(*window, line);
        ASSERT_TRUE(PumpUntil([&] {
            const std::string now = Contents(path);
            // Done when the window gave up on the file, which adds an entry to the file list, or
            // when the file has grown and ends at a line end.
            return host->loggingFiles.size() != files || (now.size() > before && now.back() == '\n');
        }));
    }
    // The text of the box told when a record does not fit on a full disk.
    static std::string WriteFailedText(const std::string& path)
    {
        return "Unable to write to file: " + path + ": No space left on device\nIt ends with its last whole record."
               "\nLogging goes on in the next file that can be written.";
    }

    TempHome home;
    // Records every box the window shows and answers them from a queue the tests fill.
    ScopedScriptedResponder boxes;
    QTemporaryDir folder;
    ScriptedHost* host = nullptr;
    std::unique_ptr<DataItems> catalogue;
    std::unique_ptr<TfrmPCLogging> window;
};

TEST_F(TfrmPCLoggingTest, ListsTheLoggableItemsCheckedWithTheDefaults)
{
    Open(2);
    auto* list = Control<QListWidget>("CheckListBox");
    std::vector<std::string> expected;
    for (int index = 0; index < catalogue->Count(); ++index) {
        // The default items are those whose flags share a bit with 0x3, in catalogue order, and
        // each is shown checked.
        if (catalogue->GetItem(index)->GetFlags() & 0x3)
            expected.push_back(QString::fromWCharArray(catalogue->GetItem(index)->GetWideLabel()).toStdString());
    }
    ASSERT_EQ(list->count(), int(expected.size()));
    for (int row = 0; row < list->count(); ++row) {
        EXPECT_EQ(list->item(row)->text().toStdString(), expected[row]);
        EXPECT_EQ(list->item(row)->checkState(), Qt::Checked);
    }
    EXPECT_EQ(Control<QComboBox>("cbFreq")->currentText(), "1.0");
    // The duration label is expected exactly as the window spells it.
    EXPECT_EQ(Control<QComboBox>("cmbDuration")->currentText(), "Continous");
    EXPECT_TRUE(Control<QLineEdit>("txtPath")->text().endsWith("/LogFile.txt"));
    EXPECT_FALSE(Control<QPushButton>("btnStop")->isEnabled());
}

TEST_F(TfrmPCLoggingTest, ShowingQueriesTheRateForInstrumentModelsOnly)
{
    Open(2);
    window->show();
    // Showing queues exactly two commands: an info query answered by any Ack, with no callback,
    // and an outputs query whose callback reads the rate.
    ASSERT_EQ(host->queued.size(), 2u);
    EXPECT_EQ(host->queued[0].command, "(Info?)");
    EXPECT_EQ(host->queued[0].expectedReply, "(Ack");
    EXPECT_FALSE(host->queued[0].onReply);
    EXPECT_EQ(host->queued[0].timeoutMs, 2000u);
    EXPECT_EQ(host->queued[1].command, "(Outputs ?)");
    EXPECT_EQ(host->queued[1].expectedReply, "(Outputs");
    EXPECT_EQ(host->queued[1].timeoutMs, 2000u);
    host->queued[1].onReply();
    // The callback reads the Ethernet rate of 10 from the tree into the rate combo.
    EXPECT_EQ(Control<QComboBox>("cbFreq")->currentText(), "10.0");

    for (int kind : {0, 1, 5}) {
        SCOPED_TRACE(kind);
        // Other model kinds over connection kind 1 query nothing; the rate is read from the tree
        // instead, which here is the RS-232 rate of 0.5.
        Open(kind, 1);
        window->show();
        EXPECT_TRUE(host->queued.empty());
        window->SyncRateFromInstrument();
        EXPECT_EQ(Control<QComboBox>("cbFreq")->currentText(), ".5") << "the RS-232 rate off Ethernet";
    }
}

TEST_F(TfrmPCLoggingTest, TheRateQuestionComesOnceAndNoStopsTheStart)
{
    Open(2);
    SetPath(Folder() + "/LogFile.txt");
    ChooseRate("5.0");
    // The No answer is queued before Start, which asks the question from inside the press.
    boxes->PushAnswer(MsgAnswer::No);
    Press("btnStart");
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text,
              "You are going to change the output rate on the instrument.  Do you want to continue?");
    EXPECT_EQ(boxes->Shown()[0].caption, "Confirm");
    EXPECT_TRUE(host->rates.empty());
    // No sets the combo back to the instrument's rate and leaves Start enabled, with no rate sent.
    EXPECT_EQ(Control<QComboBox>("cbFreq")->currentText(), "10.0");
    EXPECT_TRUE(Control<QPushButton>("btnStart")->isEnabled());

    ChooseRate("5.0");
    boxes->PushAnswer(MsgAnswer::Yes);
    Press("btnStart");
    // Yes sends the new rate once and starts logging.
    EXPECT_EQ(host->rates, std::vector<float>{5.0f});
    EXPECT_FALSE(Control<QPushButton>("btnStart")->isEnabled());
    Press("btnStop");
    Press("btnStart");
    // After a stop the question is asked again, but the rate, already sent, is not sent again.
    EXPECT_EQ(boxes->Shown().size(), 2u) << "asked again although the rate was sent";
    EXPECT_EQ(host->rates.size(), 1u);
}

TEST_F(TfrmPCLoggingTest, StartsInTheDefaultFolderOfAnAccountThatHadNone)
{
    const QString documents = QString::fromStdString(GetDocumentsDir());
    ASSERT_TRUE(documents.startsWith(QString::fromStdString(home.Path())));
    // The documents folder does not exist yet, so Start has to make it.
    ASSERT_FALSE(QDir(documents).exists());
    Open(2);
    host->Receive(*window, "(Data(Time 13:45:02:250)(Date 2024-05-07))");
    Press("btnStart");
    EXPECT_TRUE(boxes->Shown().empty()) << boxes->Shown().front().text;
    EXPECT_TRUE(Control<QPushButton>("btnStop")->isEnabled());
    // The documents path is joined with the file name directly, so it ends with a separator.
    EXPECT_TRUE(QFile::exists(documents + "LogFile-2024-05-07T134502.txt"));
    Press("btnStop");
}

TEST_F(TfrmPCLoggingTest, NoFileNameOrAFileThatCannotBeOpenedStartsNothing)
{
    Open(2);
    host->Receive(*window, "(Data(Time 13:45:02:250)(Date 2024-05-07))");
    // An empty path gives one box and opens nothing.
    SetPath("");
    Press("btnStart");
    // A folder that does not exist is not made for a typed path; the error names the stamped file
    // and the system's reason.
    SetPath(Folder() + "/missing/LogFile.txt");
    Press("btnStart");
    const std::vector<MessageBoxRequest> shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Please enter a name for the file");
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[1].text,
              "Unable to open file: " + Folder() + "/missing/LogFile-2024-05-07T134502.txt: No such file or directory");
    EXPECT_EQ(shown[1].caption, "Error");
    EXPECT_TRUE(Control<QPushButton>("btnStart")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnStop")->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>("txtPath")->isEnabled());
    EXPECT_TRUE(host->loggingFiles.empty());
}

// Every line of a file, without LF.
std::vector<std::string> Lines(const std::string& contents)
{
    std::vector<std::string> lines;
    std::istringstream in(contents);
    // getline drops each line end; a final line with no line end still counts, and a trailing line
    // end adds no empty line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether the last line of the file at path holds text: the worker has
// written the record of that time.
bool EndsWith(const std::string& path, const std::string& text)
{
    // The whole file is read on each call, so the wait loops that call it see the worker's latest
    // writes.
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::string> lines = Lines(std::string(std::istreambuf_iterator<char>(in), {}));
    return !lines.empty() && lines.back().find(text) != std::string::npos;
}

TEST_F(TfrmPCLoggingTest, LogsSplitsAtTheQuarterHourAndTheViewerReadsTheFiles)
{
    Open(2);
    CheckOnly({"Time", "Date", "CO2 (µmol/mol)", "H2O (mmol/m³)", "Diagnostic Value"});
    SetPath(Folder() + "/LogFile.txt");
    Control<QComboBox>("cmbDuration")->setCurrentIndex(1);
    Control<QLineEdit>("txtComments")->setText("tower 2");

    // 12:13:58 to 12:15:01.5 at 2 Hz; the 15-minute file changes at 12:15:00.
    host->Receive(*window, DataLine(0, 12, 13, 58, 0));
    Press("btnStart");
    ASSERT_FALSE(Control<QPushButton>("btnStart")->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>("txtPath")->isEnabled());
    int index = 1;
    for (int tick = 0; tick < 2 * 64; ++tick, ++index) {
        const int second = 58 + tick / 2;
        // Two ticks per second, from 12:13:58 on: tick 4 gives second 60, so 12:14:00:000; the
        // last tick, 127, gives second 121, so 12:15:01:500.
        host->Receive(*window, DataLine(index, 12, 13 + second / 60, second % 60, tick % 2 * 500));
        // An Ack after each record gives the window a non-data line between records.
        host->Receive(*window, "(Ack)");
    }
    Press("btnStop");
    // A record after Stop is not logged; the Stop itself adds the empty entry that ends the file
    // list.
    host->Receive(*window, DataLine(index, 12, 15, 2, 0));

    const std::string first = Folder() + "/LogFile-2024-05-07T121358.txt";
    const std::string second = Folder() + "/LogFile-2024-05-07T121500.txt";
    EXPECT_EQ(host->loggingFiles, (std::vector<std::string>{first, second, ""}));
    // The worker has written both files once the last record of each is in.
    ASSERT_TRUE(PumpUntil([&] { return EndsWith(first, "12:14:59:500") && EndsWith(second, "12:15:01:500"); }));

    const std::vector<std::string> firstLines = Lines(Contents(first));
    // µ and ³ in the labels are written as u and ^3 in the column line; the timestamp is that of
    // the first logged record.
    const std::vector<std::string> header = {"Model:\tKV-4410",
                                             "SN:\t44X-0123",
                                             "File Type:\t2",
                                             "Instrument:\tsite-a",
                                             "Software Version:\t8.9.5",
                                             "Timestamp:\t2024-05-07 12:13:58:000",
                                             "Comments:\ttower 2",
                                             "DATAH\tTime\tDate\tCO2 (umol/mol)\tH2O (mmol/m^3)\tDiagnostic Value\tCHK"};
    ASSERT_GT(firstLines.size(), header.size());
    EXPECT_EQ(std::vector<std::string>(firstLines.begin(), firstLines.begin() + header.size()), header);
    // The first logged record is index 1 at 12:13:58:000, with CO2 400.125 and H2O 501.0, followed
    // by its check field.
    const std::string firstRecord = "DATA\t12:13:58:000\t2024-05-07\t400.125\t501.0\t8191\t";
    EXPECT_EQ(firstLines[header.size()], firstRecord + CheckOf(firstRecord));
    // 62 seconds at two records a second is 124 records, from 12:13:58.0 to 12:14:59.5.
    EXPECT_EQ(firstLines.size(), header.size() + 124) << "12:13:58.0 to 12:14:59.5";
    const std::vector<std::string> secondLines = Lines(Contents(second));
    EXPECT_EQ(secondLines[5], "Timestamp:\t2024-05-07 12:15:00:000");
    EXPECT_EQ(secondLines.size(), header.size() + 4) << "12:15:00.0 to 12:15:01.5";

    // Each record: as many fields as the column line, a right-aligned CHK
    // that is the byte sum of everything before it.
    for (const std::vector<std::string>* lines : {&firstLines, &secondLines}) {
        for (std::size_t row = header.size(); row < lines->size(); ++row) {
            const std::string& line = (*lines)[row];
            SCOPED_TRACE(line);
            // DATA, five columns and the check field make seven fields, so six tabs.
            ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 6);
            // The check covers all of the line before it, the last tab included.
            EXPECT_EQ(line.substr(line.rfind('\t') + 1), CheckOf(line.substr(0, line.rfind('\t') + 1)));
        }
    }

    const ViewerReading reading = ReadWithViewer({first, second}, "site-a");
    EXPECT_EQ(reading.checksumErrors, 0u);
    EXPECT_EQ(reading.errorText, "");
    EXPECT_EQ(reading.keys, (std::set<std::string>{"site-a:DATA:CO2 (umol/mol)", "site-a:DATA:H2O (mmol/m^3)",
                                                   "site-a:DATA:Diagnostic Value"}));
    EXPECT_EQ(reading.units, (std::vector<std::string>{"umol/mol", "mmol/m^3", ""}));
    ASSERT_EQ(reading.times.size(), 128u);
    for (std::size_t record = 0; record < reading.times.size(); ++record) {
        SCOPED_TRACE(record);
        // Record n is index n + 1: time 12:13:58 plus half a second per record, CO2 400 + 0.125 ×
        // (n + 1).
        EXPECT_DOUBLE_EQ(reading.times[record], May7(12, 13, 58) + 0.5 * record);
        EXPECT_DOUBLE_EQ(reading.firstValues[record], double(400.0f + 0.125f * (record + 1)));
    }
}

TEST_F(TfrmPCLoggingTest, AFailedSplitWarnsOnceAfterTheLineAndKeepsLogging)
{
    Open(2);
    CheckOnly({"Time"});
    SetPath(Folder() + "/LogFile.txt");
    Control<QComboBox>("cmbDuration")->setCurrentIndex(1);
    host->Receive(*window, DataLine(0, 12, 14, 0, 0));
    Press("btnStart");
    // A folder at the next file's name makes the 12:15 split fail to open it.
    QDir(folder.path()).mkpath("LogFile-2024-05-07T121500.txt");
    host->Receive(*window, DataLine(1, 12, 15, 0, 0));
    // The warning is not shown while the line that caused the split is still being handled.
    EXPECT_TRUE(boxes->Shown().empty()) << "shown from inside the received line";
    host->Receive(*window, DataLine(2, 12, 15, 30, 0));
    // After the next line, running the event loop shows the deferred warning, once.
    QCoreApplication::processEvents();
    const std::vector<MessageBoxRequest> shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Unable to open file: " + Folder() + "/LogFile-2024-05-07T121500.txt: Is a directory");
    EXPECT_EQ(shown[0].caption, "Warning");
    // After the failed split a new file is tried at the next whole minute; 12:16:00 opens one even
    // though it is no quarter hour.
    host->Receive(*window, DataLine(3, 12, 16, 0, 0));
    EXPECT_EQ(host->loggingFiles, (std::vector<std::string>{Folder() + "/LogFile-2024-05-07T121400.txt",
                                                             Folder() + "/LogFile-2024-05-07T121600.txt"}));
    ASSERT_TRUE(PumpUntil([&] { return EndsWith(host->loggingFiles[1], "12:16:00:000"); }));
    // Six header lines, the column line, and the 12:15:00 and 12:15:30 records that stayed in the
    // first file.
    EXPECT_EQ(Lines(Contents(host->loggingFiles[0])).size(), 6u + 1 + 2) << "header, column line, the records of 12:15:00 and 12:15:30";
}

// The fsyncs of the test program by path, counted as they start.
class SyncCount {
public:
    SyncCount()
    {
        // The hook is called from the worker threads, so the count is kept under the mutex.
        onFsync = [this](const std::string& path) {
            std::lock_guard<std::mutex> lock(mutex);
            ++started[path];
        };
    }
    // The hook is cleared before the counter goes, so no fsync calls into a destroyed object.
    ~SyncCount() { onFsync = nullptr; }
    // Copying is deleted because the hook captures this object's address.
    SyncCount(const SyncCount&) = delete;
    SyncCount& operator=(const SyncCount&) = delete;

    int operator()(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return started[path];
    }

private:
    std::mutex mutex;
    std::map<std::string, int> started;
};

// Whether a log file ends in LF after a whole record, its check field right.
bool EndsAtAWholeRecord(const std::string& contents)
{
    const std::vector<std::string> lines = Lines(contents);
    // An empty file, or one whose last byte is not a line end, ends in part of a record.
    if (contents.empty() || contents.back() != '\n' || lines.empty())
        return false;
    const std::string& last = lines.back();
    // The check field is the last three characters; it must equal the check of everything before
    // it, and the line must start with DATA and a tab.
    return last.rfind("DATA\t", 0) == 0 && last.size() > 3
        && CheckOf(last.substr(0, last.size() - 3)) == last.substr(last.size() - 3);
}

// The names of the files in a folder, the filler left out.
std::set<std::string> LogFiles(const std::string& folder)
{
    std::set<std::string> names;
    // Only files are listed, and the filler made to fill the disk is left out.
    for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files))
        if (name != "filler")
            names.insert(name.toStdString());
    return names;
}

// A full disk is told once, however many minutes it stays full: the file that
// hit it ends at its last whole record, the retries leave no files, and the
// status panel drops the file until a minute's file can be written again.
TEST_F(TfrmPCLoggingTest, AFullDiskIsToldOnceLeavesWholeRecordsAndNoEmptyFilesUntilAMinuteWritesAgain)
{
    // 64 KiB tmpfs; the test is skipped where one cannot be made.
    SmallTmpfs disk(64 * 1024);
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    const std::string first = LogOntoADiskThatFills(disk, 0);
    // The file's last page takes some records before the disk refuses one.
    for (int i = 1; i < 2000 && host->loggingFiles.size() == 1; ++i)
        ReceiveWritten(DataLine(i, 12, 14, 1, 0), first);
    EXPECT_EQ(host->loggingFiles, (std::vector<std::string>{first, ""})) << "the status panel drops the file";
    EXPECT_TRUE(EndsAtAWholeRecord(Contents(first)));
    // More records in the same minute open no file and tell nothing more.
    for (int i = 0; i < 5; ++i)
        host->Receive(*window, DataLine(i, 12, 14, 2, 0));
    // Two minutes' retries while the disk is still full.
    for (int minute : {15, 16})
        host->Receive(*window, DataLine(minute, 12, minute, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    // Drained once more, so a second box, if one were shown, would be counted below.
    QCoreApplication::processEvents();
    const std::vector<MessageBoxRequest> shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u) << "once, not once per record or retry";
    EXPECT_EQ(shown[0].text, WriteFailedText(first));
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(LogFiles(disk.File("")), std::set<std::string>{"LogFile-2024-05-07T121400.txt"});
    EXPECT_TRUE(EndsAtAWholeRecord(Contents(first)));

    // With space freed, the 12:17:00 record opens a file again and the status panel shows it.
    disk.Free("filler");
    host->Receive(*window, DataLine(6, 12, 17, 0, 0));
    const std::string resumed = disk.File("LogFile-2024-05-07T121700.txt");
    EXPECT_EQ(host->loggingFiles, (std::vector<std::string>{first, "", resumed})) << "the status panel shows it again";
    ASSERT_TRUE(PumpUntil([&] { return EndsWith(resumed, "12:17:00:000"); }));
    EXPECT_EQ(Lines(Contents(resumed)).size(), 6u + 1 + 1) << "header, column line and the record of 12:17:00";

    Press("btnStop");
    // The record after Stop is not logged but gives 12:17:03 to name the next file.
    host->Receive(*window, DataLine(7, 12, 17, 3, 0));
    Press("btnStart");
    const std::string second = disk.File("LogFile-2024-05-07T121703.txt");
    host->Receive(*window, DataLine(8, 12, 17, 4, 0));
    EXPECT_EQ(host->loggingFiles, (std::vector<std::string>{first, "", resumed, "", second}));
    ASSERT_TRUE(PumpUntil([&] { return EndsWith(second, "12:17:04:000"); }));
    EXPECT_EQ(Lines(Contents(second)).size(), 6u + 1 + 1) << "header, column line and the record of 12:17:04";
    QCoreApplication::processEvents();
    // No further box, so the full disk was told only once in the whole test.
    EXPECT_EQ(boxes->Shown().size(), 1u);
}

// 10 records a second, a split at the quarter hour, and the program's end,
// with every fsync from the split on taking 3 s: the window does not wait for
// the closed file's sync, and the program does not end before the files are
// on the disk.
TEST_F(TfrmPCLoggingTest, ASlowSyncAtASplitNeverStopsTheWindowAndTheProgramEndsWithTheFilesWhole)
{
    // A disk fake whose fsyncs can be made slow and that can cut power; skipped where it cannot be
    // made.
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    SyncCount syncs;
    Open(2);
    CheckOnly({"Time"});
    SetPath(disk.Path() + "/LogFile.txt");
    Control<QComboBox>("cmbDuration")->setCurrentIndex(1);
    host->Receive(*window, DataLine(0, 12, 14, 58, 0));
    Press("btnStart");
    // The first file's folder is synced before the syncs turn slow: a folder
    // sync holds off the files made in it.
    ASSERT_TRUE(PumpUntil([&] { return syncs(disk.Path()) >= 1; }));
    const auto deliver = [&](int index) {
        // Tenths of a second since 12:00: index 0 gives 8980, 12:14:58.0; index 20 gives 9000,
        // 12:15:00.0, the split.
        const int tenths = 14 * 600 + 58 * 10 + index;
        host->Receive(*window, DataLine(index, 12, tenths / 600, tenths / 10 % 60, tenths % 10 * 100));
    };
    for (int index = 1; index < 20; ++index)
        deliver(index);
    const int slowFsyncMs = 3000;
    ASSERT_TRUE(disk.SlowFsync(slowFsyncMs));
    const EventLoopGap gap;
    int index = 20;
    QTimer feed;
    // A 100 ms timer feeds the records, so the loop keeps running and any long stall shows as a
    // gap.
    QObject::connect(&feed, &QTimer::timeout, [&] { deliver(index++); });
    feed.start(100);
    // Records 20 to 45, 26 in all, go to the second file.
    ASSERT_TRUE(PumpUntil([&] { return index > 45; }));
    feed.stop();
    // Under 2000 ms: a gap this long would mean the interface thread waited on a 3 s sync.
    EXPECT_LT(gap.Longest(), slowFsyncMs * 2 / 3) << "only a sync on the interface thread stops the loop this long";

    const std::vector<std::string> paths{disk.Path() + "/LogFile-2024-05-07T121458.txt",
                                         disk.Path() + "/LogFile-2024-05-07T121500.txt"};
    ASSERT_EQ(host->loggingFiles, (std::vector<std::string>{paths[0], paths[1]}));
    // Syncs are back to normal before the end, so the end's waits are not slowed.
    ASSERT_TRUE(disk.SlowFsync(0));
    // The connection ends with the program; the contents read after it are compared again after
    // the cut.
    window->EndConnection(true);
    const std::string closedAtSplit = Contents(paths[0]);
    const std::string closedAtEnd = Contents(paths[1]);
    // Six header lines, the column line and records 1 to 19 of the first file.
    EXPECT_EQ(Lines(closedAtSplit).size(), 6u + 1 + 19) << "header, column line and the records to 12:14:59:900";
    // Unchanged contents after the power cut show that both files were on the disk when the end
    // returned.
    ASSERT_TRUE(disk.Cut());
    EXPECT_EQ(Contents(paths[0]), closedAtSplit);
    EXPECT_EQ(Contents(paths[1]), closedAtEnd);
    EXPECT_EQ(Lines(closedAtEnd).size(), 6u + 1 + 26) << "header, column line and the records from 12:15:00:000";
    EXPECT_TRUE(boxes->Shown().empty());
}

// 10 records a second through the file's interval syncs, each taking 1.5 s:
// the window never waits for a sync of the file its records go to, and the
// program's end leaves every record on the disk.
TEST_F(TfrmPCLoggingTest, RecordsWrittenWhileTheirFileSyncsSlowlyNeverStopTheWindow)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const std::string path = disk.Path() + "/LogFile-2024-05-07T121400.txt";
    SyncCount syncs;
    Open(2);
    CheckOnly({"Time"});
    SetPath(disk.Path() + "/LogFile.txt");
    host->Receive(*window, DataLine(0, 12, 14, 0, 0));
    Press("btnStart");
    // The new file's folder is synced first.
    ASSERT_TRUE(PumpUntil([&] { return syncs(disk.Path()) >= 1; }));
    // Counted after the folder sync, so the two further starts waited for below are syncs of this
    // file.
    const int syncsBefore = syncs(path);
    ASSERT_TRUE(disk.SlowFsync(1500));
    const EventLoopGap gap;
    int index = 1;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        // Ten records a second from 12:14:00.1, with the second taken from index / 10.
        host->Receive(*window, DataLine(index, 12, 14, index / 10, index % 10 * 100));
        ++index;
    });
    feed.start(100);
    // An interval sync runs under the records; the next one's start means it
    // has ended.
    ASSERT_TRUE(PumpUntil([&] { return syncs(path) >= syncsBefore + 2; }, 30000));
    feed.stop();
    // A record that had to wait for the 1.5 s sync would leave a gap of at least 300 ms.
    EXPECT_LT(gap.Longest(), 300) << "a record waited for its file's sync";

    ASSERT_TRUE(disk.SlowFsync(0));
    window->EndConnection(true);
    ASSERT_TRUE(disk.Cut());
    const std::vector<std::string> lines = Lines(Contents(path));
    // Records 1 to index - 1; index 0 came before Start and only named the file.
    ASSERT_EQ(lines.size(), 6u + 1 + std::size_t(index - 1)) << "header, column line and every record";
    char last[32];
    std::snprintf(last, sizeof last, "12:14:%02d:%03d", (index - 1) / 10, (index - 1) % 10 * 100);
    EXPECT_EQ(lines.back().rfind(std::string("DATA\t") + last, 0), 0u);
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(TfrmPCLoggingTest, AFailedSyncIsToldWithItsCauseAndLoggingGoesOnInTheNextMinutesFile)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    Open(2);
    CheckOnly({"Time"});
    SetPath(disk.Path() + "/LogFile.txt");
    host->Receive(*window, DataLine(0, 12, 14, 0, 0));
    Press("btnStart");
    const std::string first = disk.Path() + "/LogFile-2024-05-07T121400.txt";
    // Only the next fsync fails, with an input/output error.
    ASSERT_TRUE(disk.FailNextFsync());
    host->Receive(*window, DataLine(1, 12, 14, 1, 0));
    // The interval's sync fails; the box ends the wait.
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    const std::vector<MessageBoxRequest> shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Unable to write to file: " + first + ": Input/output error\n"
                             "Its last records may not have reached the disk.\n"
                             "Logging goes on in the next file that can be written.");
    EXPECT_EQ(shown[0].caption, "Error");
    // The failed file is dropped from the status panel at once.
    EXPECT_EQ(host->loggingFiles, (std::vector<std::string>{first, ""}));
    // The 12:14:02 record opens nothing; the 12:15:00 record opens the next minute's file even
    // though no duration was chosen.
    host->Receive(*window, DataLine(2, 12, 14, 2, 0));
    host->Receive(*window, DataLine(3, 12, 15, 0, 0));
    EXPECT_EQ(host->loggingFiles, (std::vector<std::string>{first, "", disk.Path() + "/LogFile-2024-05-07T121500.txt"}));
    window->EndConnection(true);
    // Ending the connection tells nothing more.
    EXPECT_EQ(boxes->Shown().size(), 1u);
}

// A split due when the disk is full fails on the new file's header, and the
// record goes to the file before, which refuses it too: the warning of the
// split comes first, then the box of the lost records.
TEST_F(TfrmPCLoggingTest, ASplitOntoAFullDiskThatAlsoStopsTheFileBeforeTellsBoth)
{
    SmallTmpfs disk(64 * 1024);
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    const std::string first = LogOntoADiskThatFills(disk, 1);
    // Records fill the file's last page until the next one does not fit.
    const std::size_t page = 4096;
    // One Time-only record is 22 bytes.
    const std::size_t record = std::string("DATA\t12:14:01:000\t123\n").size();
    for (int i = 1; i < 1000; ++i) {
        const std::size_t size = Contents(first).size();
        // Stops when the file fills its pages exactly, or when the last page has less than one
        // record of room: a size of 4090 leaves 6 bytes, so the loop stops.
        if (size % page == 0 || page - size % page < record)
            break;
        ReceiveWritten(DataLine(i, 12, 14, 1, 0), first);
    }
    ASSERT_EQ(host->loggingFiles, std::vector<std::string>{first}) << "every record so far went in";
    // The 12:15:00 record is due to split; the new file's header does not fit, and the record then
    // does not fit in the old file either.
    host->Receive(*window, DataLine(1000, 12, 15, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return boxes->Shown().size() == 2; }));
    const std::vector<MessageBoxRequest> shown = boxes->Shown();
    // The split's warning comes first, then the write error of the old file.
    EXPECT_EQ(shown[0].text, "Unable to open file: " + disk.File("LogFile-2024-05-07T121500.txt") + ": No space left on device");
    EXPECT_EQ(shown[0].caption, "Warning");
    EXPECT_EQ(shown[1].text, WriteFailedText(first));
    EXPECT_EQ(host->loggingFiles, (std::vector<std::string>{first, ""}));
    EXPECT_EQ(LogFiles(disk.File("")), std::set<std::string>{"LogFile-2024-05-07T121400.txt"});
    EXPECT_TRUE(EndsAtAWholeRecord(Contents(first)));
}

// A file that cannot be cut back after a refused record is told in the box of
// the full disk, with the part of a record it is left with.
TEST_F(TfrmPCLoggingTest, AFileThatCannotBeCutBackIsToldInTheBoxOfTheFullDisk)
{
    SmallTmpfs disk(64 * 1024);
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    const std::string path = disk.File("LogFile-2024-05-07T121400.txt");
    // The file is made before logging starts so that it can be marked append-only; the log then
    // opens this same name.
    std::ofstream(path).close();
    AppendOnly appendOnly(path);
    ASSERT_TRUE(appendOnly.Marked());
    // An append-only file cannot be cut back after a refused record, so the box must tell that it
    // ends in part of one.
    ASSERT_EQ(LogOntoADiskThatFills(disk, 0), path);
    for (int i = 1; i < 2000 && host->loggingFiles.size() == 1; ++i)
        ReceiveWritten(DataLine(i, 12, 14, 1, 0), path);
    host->Receive(*window, DataLine(0, 12, 15, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    QCoreApplication::processEvents();
    const std::vector<MessageBoxRequest> shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Unable to write to file: " + path
                                 + ": No space left on device\nIt could not be cut back to its last whole line and ends in part of one"
                                   " (Operation not permitted).\nLogging goes on in the next file that can be written.");
    EXPECT_EQ(shown[0].caption, "Error");
    // The file is left ending in part of a record.
    EXPECT_FALSE(EndsAtAWholeRecord(Contents(path)));
}

// Runs the event loop until done() holds or ten seconds pass; returns done().
TEST_F(TfrmPCLoggingTest, LogsWhatTheSimulatedInstrumentSendsOverTcp)
{
    // The instrument answers the two queries of the window's showing and
    // sends one record, then streams a minute and a half of 2 Hz records once
    // logging has started.
    const int records = 180;
    // Seconds since 09:00: index 0 is 3570, so 09:59:30; index 60 is 3600, 10:00:00; index 179 is
    // 3659, 10:00:59:500.
    std::vector<std::string> lines;
    for (int index = 0; index < records; ++index) {
        const int second = 59 * 60 + 30 + index / 2;
        lines.push_back(DataLine(index, 9 + second / 3600, second / 60 % 60, second % 60, index % 2 * 500));
    }
    // The simulator answers both queries of the showing, sends one record, then waits for the
    // Started line before streaming the rest.
    std::string script = "expect (Info?)\nsend (Ack)\nexpect (Outputs ?)\nsend (Outputs(ENet(Freq 2)))\n"
                         "send " + lines[0] + "\nexpect (Started)\n";
    for (int index = 1; index < records; ++index)
        script += "send " + lines[index] + "\n";
    SimulatorProcess simulator(script);

    Open(2);
    LineRouter router;
    const std::unique_ptr<WinSocket> socket = LoopbackSocket(AF_INET, simulator.Port());
    // Each received line is posted as an event to the router, which applies it through the host
    // and window.
    auto link = std::make_unique<SocketCom>(socket.get(), 15, &router);
    router.link = link.get();
    router.host = host;
    router.window = window.get();
    // With a link set, the host writes commands to it and matches replies from the lines it
    // receives.
    host->link = link.get();
    ASSERT_TRUE(link->Open());
    link->start();

    window->show();
    // Both queries answered and the first record received; the rate comes from the simulator's
    // reply.
    ASSERT_TRUE(PumpUntil([&] { return host->queued.empty() && host->dataLines == 1; }, 10000));
    EXPECT_EQ(Control<QComboBox>("cbFreq")->currentText(), "2.0");
    CheckOnly({"Time", "Date", "Sequence Number", "CO2 (µmol/mol)"});
    SetPath(Folder() + "/run");
    Control<QComboBox>("cmbDuration")->setCurrentIndex(3);
    Press("btnStart");
    // The chosen rate equals the instrument's, so no rate question is asked and no rate is sent.
    ASSERT_TRUE(host->rates.empty());
    // Releases the simulator's stream, now that logging has started.
    link->Send("(Started)");
    ASSERT_TRUE(PumpUntil([&] { return host->dataLines == records; }, 10000));
    Press("btnStop");
    // The link's thread is stopped and waited for before the files are read.
    link->Stop();
    ASSERT_TRUE(PumpUntil([&] { return link->isFinished(); }, 10000));

    // The hour-long file started at 09:59:30 changes at 10:00.
    const std::string first = Folder() + "/run-2024-05-07T095930.txt";
    const std::string second = Folder() + "/run-2024-05-07T100000.txt";
    ASSERT_EQ(host->loggingFiles, (std::vector<std::string>{first, second, ""}));
    ASSERT_TRUE(PumpUntil([&] { return EndsWith(first, "09:59:59:500") && EndsWith(second, "10:00:59:500"); }));
    // The header is six lines, so index 6 is the column line, with the sequence number taken from
    // Ndx.
    EXPECT_EQ(Lines(Contents(first))[6], "DATAH\tTime\tDate\tSequence Number\tCO2 (umol/mol)\tCHK");
    const ViewerReading reading = ReadWithViewer({first, second}, "site-a");
    EXPECT_EQ(reading.checksumErrors, 0u);
    EXPECT_EQ(reading.errorText, "");
    EXPECT_EQ(reading.keys, (std::set<std::string>{"site-a:DATA:CO2 (umol/mol)", "site-a:DATA:Sequence Number"}));
    // 179 records: index 0 came before Start and only named the file.
    ASSERT_EQ(reading.times.size(), std::size_t(records - 1));
    for (int index = 1; index < records; ++index) {
        SCOPED_TRACE(index);
        EXPECT_DOUBLE_EQ(reading.times[index - 1], May7(9, 59, 30) + 0.5 * index);
        // The first value is the sequence number, which equals the record's index.
        EXPECT_DOUBLE_EQ(reading.firstValues[index - 1], index);
    }
}

} // namespace
