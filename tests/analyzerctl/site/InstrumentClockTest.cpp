/*
 * Runs the Settings and PC-logging windows against a simulator process and reads what they show or
 * write. Connect starts the simulator as a KV-4410 with extra options and connects the main window
 * to its port; each test calls it first. The logging test reads the log through the folder's
 * single file twice: while it grows, through LoggedRecords, and after Stop, through the data-file
 * loader. That second read checks the times where the viewer reads them.
 */
#include "DataFileLoad.h"
#include "SettingsFixture.h"
#include "SimulatorProcess.h"
#include "TfrmPCLogging.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

// The instrument's clock as the windows meet it, against instrument-sim on
// loopback: its zone on the Settings window's Time page, and its times with
// milliseconds through a PC log into the viewer.
class InstrumentClock : public SettingsTest {
protected:
    // Options follow the model, so a test can preset instrument values such as the output rate; a
    // failed connection stops the test at once.
    void Connect(const QStringList& options)
    {
        simulator = std::make_unique<SimulatorProcess>(QStringList{"--model", "KV-4410"} + options);
        ASSERT_TRUE(ConnectTo(simulator->Port(), Model4410));
    }
    // The data records written so far to the folder's one log file.
    long LoggedRecords() const
    {
        // Zero unless exactly one file is present, so the count never mixes several files and
        // reads as nothing until logging has created one.
        const QStringList files = QDir(folder.path()).entryList(QDir::Files);
        if (files.size() != 1)
            return 0;
        std::ifstream in(folder.filePath(files.front()).toStdString());
        long records = 0;
        for (std::string line; std::getline(in, line);)
            records += line.rfind("DATA\t", 0) == 0;
        return records;
    }

    QTemporaryDir folder;
    std::unique_ptr<SimulatorProcess> simulator;
};

TEST_F(InstrumentClock, SettingsShowTheInstrumentsZoneAndTime)
{
    Connect({});
    main->findChild<QToolButton*>("tbSettings")->click();
    settings = ConnectionForm<TfrmSettings>(main.get());
    ASSERT_NE(settings, nullptr);
    // Waits for the instrument's zone to arrive instead of reading it at once; UTC is not the
    // list's first entry, so a match cannot come from the default selection.
    ASSERT_TRUE(RunUntil([&] { return Control<QComboBox>("cmbTimeZone")->currentText() == "UTC"; }))
        << "not the list's first, " << Control<QComboBox>("cmbTimeZone")->currentText().toStdString();
    ASSERT_TRUE(RunUntil([&] { return !Value("(KV4410(Data(Time)").empty(); }));
    const std::string time = Value("(KV4410(Data(Time)");
    // Twelve characters hold hours, minutes, seconds and milliseconds, as in 13:45:02:250.
    EXPECT_EQ(time.size(), 12u) << time << ": hours to milliseconds";
    EXPECT_TRUE(Control<QTimeEdit>("timePicker")->time().isValid());
}

// Ten records a second carry ten times a second, through the log file into
// the viewer's records.
TEST_F(InstrumentClock, TenHertzPcLogCarriesTenDistinctTimesASecondIntoTheViewer)
{
    // Presets the simulator's network output rate to 10 Hz, so the logging window's 10.0 must come
    // from the instrument.
    Connect({"--set", "(Outputs(ENet(Freq 10.0)))"});
    auto* logging = ConnectionForm<TfrmPCLogging>(main.get());
    ASSERT_NE(logging, nullptr);
    logging->show();
    auto* rates = logging->findChild<QComboBox*>("cbFreq");
    ASSERT_TRUE(RunUntil([&] { return rates->currentText() == "10.0"; })) << "the instrument's rate";
    // Clears every item first so the log carries only the three checked below.
    logging->findChild<QPushButton*>("btnSelectNone")->click();
    auto* items = logging->findChild<QListWidget*>("CheckListBox");
    for (const char* label : {"Time", "Date", "Sequence Number"})
        items->findItems(label, Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    logging->findChild<QLineEdit*>("txtPath")->setText(folder.filePath("LogFile.txt"));
    logging->findChild<QPushButton*>("btnStart")->click();
    // Forty-five records at ten a second span about five seconds, enough for the four or more
    // distinct seconds asserted below.
    ASSERT_TRUE(RunUntil([&] { return LoggedRecords() >= 45; })) << LoggedRecords();
    logging->findChild<QPushButton*>("btnStop")->click();
    EXPECT_TRUE(boxes->Shown().empty());

    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const std::string path = folder.filePath(files.front()).toStdString();
    DataSet set(path);
    LoadDataFile(set, path);
    // No loaded record may fail its check field.
    EXPECT_EQ(set.GetChecksumErrors(), 0u);
    const std::vector<DataRecord> records = ReadRecords(set, "KV-4410-SIM", "DATA");
    ASSERT_GE(records.size(), 45u);
    std::map<long, std::set<double>> timesBySecond;
    // Groups each record's time by its whole second; a set keeps only distinct times, so repeated
    // times shrink a second's count below ten.
    for (std::size_t i = 0; i < records.size(); ++i) {
        timesBySecond[long(std::floor(records[i].Seconds()))].insert(records[i].Seconds());
        if (i > 0) {
            // Consecutive first values must differ by exactly 30, so a dropped record shows as a
            // larger step.
            EXPECT_EQ(records[i].values[0] - records[i - 1].values[0], 30.0) << "no record lost at " << i;
        }
    }
    // The seconds between the first and the last are whole.
    ASSERT_GE(timesBySecond.size(), 4u);
    // Skips the first and last seconds, which logging started and stopped partway through; each
    // second between must hold ten distinct times.
    for (auto second = std::next(timesBySecond.begin()); second != std::prev(timesBySecond.end()); ++second) {
        SCOPED_TRACE(second->first);
        EXPECT_EQ(second->second.size(), 10u);
    }
}
