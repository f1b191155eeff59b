// The loader against generated files: parallel loads, progress, messages,
// archives, removal and reloading, and ending while files load.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <quazipfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>

#include "LoadRecorder.h"
#include "QDataSet.h"

namespace {

using Event = LoadRecorder::Event;

// One application object for the whole process, made on the first call. argc and argv are static
// because QCoreApplication keeps references to them for as long as it lives.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Members are built in declaration order and destroyed in reverse. The recorder is connected to a
// loader that already exists, and the folder outlives the loader, whose threads may still be
// reading its files.
class QDataSetTest : public ::testing::Test {
protected:
    // Makes sure the application object exists before any test waits on the event loop.
    void SetUp() override { App(); }

    // Collecting into a std::set makes the returned keys sorted and unique, so EXPECT_EQ against
    // ExpectedKeys does not depend on the loader's own order.
    std::vector<std::string> Keys()
    {
        std::set<std::string> keys;
        loader.GetVariableKeys(keys);
        return {keys.begin(), keys.end()};
    }
    bool Idle() { return RunningLoads(loader).isEmpty(); }

    TempFolder folder;
    QDataSet loader;
    LoadRecorder recorder{loader};
};

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Zero-padded to four digits, e.g. 7 gives "AB12-0007"; the ":" that follows in keys keeps
// "AB12-0001:" apart from "AB12-0011:".
std::string Instrument(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "AB12-%04d", i);
    return name;
}

TEST_F(QDataSetTest, TwelveFilesTenRunTheRestStartInOrder)
{
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files << Q(GenerateFor(folder, Instrument(i), 120).path);
    for (const QString& file : files)
        loader.AddFile(file);
    // Right after adding, the first MaxThreads files run, in the order added, and the rest wait.
    EXPECT_EQ(RunningLoads(loader), files.mid(0, QDataSet::MaxThreads));

    // Every finished load is still listed when it reports, so the union of
    // what was seen is what has started: always the first files added.
    QStringList started;
    // Stays true only while each union seen so far is a leading slice of files. For example, after
    // files 0 to 9 and then 10, started must equal files.mid(0, 11).
    bool prefix = true;
    // Connected after the AddFile calls, so it only samples the running list at each FileLoaded
    // delivered on this thread.
    QObject::connect(&loader, &QDataSet::FileLoaded, [&](const QString&) {
        for (const QString& name : RunningLoads(loader)) {
            if (!started.contains(name))
                started << name;
        }
        EXPECT_LE(RunningLoads(loader).size(), QDataSet::MaxThreads);
        prefix = prefix && started == files.mid(0, started.size());
    });
    // Waits for the running list to empty as well as for twelve Loaded events, since a load may
    // still be listed when it reports.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(Event::Loaded) == 12 && Idle(); }));
    EXPECT_TRUE(prefix) << started.join(" ").toStdString();
    for (const QString& file : files)
        EXPECT_EQ(recorder.Percents(file).back(), 100) << file.toStdString();
    // Every generated file yields the same number of keys, taken here from a one-second file of
    // the throwaway instrument "x". Twelve distinct instruments keep their keys apart, so the
    // total is twelve times that.
    EXPECT_EQ(Keys().size(), 12 * ExpectedKeys(GenerateFor(folder, "x", 1), "x").size());
}

TEST_F(QDataSetTest, ProgressOfTenThousandLines)
{
    const GeneratedFile file = GenerateFor(folder, Instrument(1), 1000);
    const QString name = Q(file.path);
    const qint64 size = QFile(name).size();
    loader.AddFile(name);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(Event::Loaded) == 1; }));

    // Expected shape: two leading 0 reports, then 5 to 10 strictly rising values below 100, then
    // 100.
    const std::vector<int> percents = recorder.Percents(name);
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents[0], 0);
    EXPECT_EQ(percents[1], 0);
    EXPECT_EQ(percents.back(), 100);
    // middle drops the two leading zeros and the final 100.
    const std::vector<int> middle(percents.begin() + 2, percents.end() - 1);
    EXPECT_GE(middle.size(), 5u);
    EXPECT_LE(middle.size(), 10u);
    for (std::size_t i = 0; i < middle.size(); ++i) {
        // The first middle value must exceed 0, and each later one its predecessor.
        EXPECT_GT(middle[i], i ? middle[i - 1] : 0);
        EXPECT_LT(middle[i], 100);
    }
    // Every progress event carries the file's size in bytes, measured before loading began.
    for (const Event& event : recorder.Of(name)) {
        if (event.kind == Event::Progress) {
            EXPECT_EQ(event.size, size);
        }
    }
    EXPECT_EQ(Keys(), ExpectedKeys(file, Instrument(1)));
}

TEST_F(QDataSetTest, ChecksumErrorsThenErrorTextAfterProgress100)
{
    const GeneratedFile file = GenerateFor(folder, Instrument(2), 60, 7);
    int bad = 0;
    // Counts the DATA records the generator marked with a bad checksum; the bool adds as 0 or 1.
    for (const auto& record : file.records)
        bad += record.tag == "DATA" && !record.checksumGood;
    ASSERT_GT(bad, 0);
    {
        // Appending an unknown zone line and a further header line after the records makes the
        // load end with an error naming that zone.
        std::ofstream out(file.path, std::ios::app);
        out << "Timezone:\tNowhere/Atlantis\nDATAH\tSECONDS\tNANOSECONDS\tCO2\tCHK\n";
    }
    const QString name = Q(file.path);
    loader.AddFile(name);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(Event::Loaded) == 1; }));

    // Expected tail of this file's events: progress 100, the checksum count, the error text, then
    // Loaded.
    const std::vector<Event> events = recorder.Of(name);
    ASSERT_GE(events.size(), 4u);
    const Event& loaded = events[events.size() - 1];
    const Event& errorText = events[events.size() - 2];
    const Event& checksums = events[events.size() - 3];
    const Event& done = events[events.size() - 4];
    EXPECT_EQ(loaded.kind, Event::Loaded);
    EXPECT_EQ(done.kind, Event::Progress);
    EXPECT_EQ(done.percent, 100);
    EXPECT_EQ(checksums.kind, Event::Message);
    EXPECT_EQ(checksums.text, QString("Checksum errors: %1").arg(bad));
    EXPECT_EQ(errorText.kind, Event::Message);
    EXPECT_TRUE(errorText.text.startsWith("ERROR: ")) << errorText.text.toStdString();
    EXPECT_TRUE(errorText.text.contains("Nowhere/Atlantis"));
}

// Large files loaded at once share the loader's threads: each gives the
// checksum count and the block values of a load on one thread.
TEST_F(QDataSetTest, LargeFilesSharingThreadsLoadAsOnOneThread)
{
    std::vector<GeneratedFile> files;
    for (int i = 0; i < 2; ++i)
        files.push_back(GenerateFor(folder, Instrument(20 + i), 5400, 9 + i));
    for (const GeneratedFile& file : files)
        loader.AddFile(Q(file.path));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(Event::Loaded) == 2 && Idle(); }));
    for (int i = 0; i < 2; ++i) {
        const GeneratedFile& file = files[static_cast<std::size_t>(i)];
        SCOPED_TRACE(file.path);
        // The reference loads the same file with LoadDataFile on this thread. Its values are then
        // read through shared, which took alone's load.
        DataSet alone(file.path);
        LoadDataFile(alone, file.path);
        EXPECT_GT(alone.GetChecksumErrors(), 0u);
        bool counted = false;
        for (const Event& event : recorder.Of(Q(file.path)))
            counted = counted || event.text == QString("Checksum errors: %1").arg(alone.GetChecksumErrors());
        EXPECT_TRUE(counted);
        DataSet shared;
        shared.TakeLoaded(alone);
        for (const std::string& key : ExpectedKeys(file, Instrument(20 + i))) {
            for (const char* statistic : {"", "max", "min"}) {
                std::vector<double> times;
                std::vector<double> values;
                loader.GetData(key, statistic, times, values, 0.0, 2147483648.0);
                std::vector<double> expectedTimes;
                std::vector<double> expectedValues;
                shared.GetData(key, statistic, expectedTimes, expectedValues, 0.0, 2147483648.0);
                EXPECT_EQ(times, expectedTimes) << key;
                ASSERT_EQ(values.size(), expectedValues.size()) << key;
                // memcmp compares bit patterns, so the means must match exactly and NaNs compare
                // equal, where == on doubles would fail for NaN.
                EXPECT_EQ(std::memcmp(values.data(), expectedValues.data(), values.size() * sizeof(double)), 0) << key;
            }
        }
    }
}

TEST_F(QDataSetTest, ReadFailureIsReported)
{
    DataGenerator::Options options;
    options.instrument = Instrument(3);
    options.overlongLine = true;
    const QString name = Q(Generate(options, folder.File("long.txt")).path);
    loader.AddFile(name);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(Event::Loaded) == 1; }));
    ASSERT_EQ(recorder.Count(Event::Message), 1);
    // The error message is the second to last of this file's events, just before Loaded.
    const Event& message = recorder.Of(name)[recorder.Of(name).size() - 2];
    EXPECT_TRUE(message.text.startsWith("ERROR: ")) << message.text.toStdString();
    EXPECT_FALSE(Keys().empty()) << "records before the long line stay";
}

// A file that yields no record says why in one message, after its progress
// reached 100: random bytes under an archive's name, an archive cut short,
// one whose list of entries is damaged, an empty archive, data lines without
// their header line, an empty file and a header without records.
TEST_F(QDataSetTest, FileThatYieldsNothingSaysWhy)
{
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random(72);
    QByteArray noise(4096, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    const QString whole = Q(folder.File("whole.zip"));
    // Base64 and hex of the noise give a well-formed archive of two entries to damage below.
    WriteZip(whole, {{"a.data", noise.toBase64()}, {"b.data", noise.toHex()}});
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray archive = source.readAll();
    // Where the end record says the list of entries starts: past the end.
    QByteArray damaged = archive;
    // "PK\x05\x06" is the zip end of central directory signature. Offset 16 from it holds the
    // start offset of the entry list, and 0x7f7f7f7f puts that start far past the file's end.
    const int end = damaged.lastIndexOf(QByteArray("PK\x05\x06", 4));
    ASSERT_GT(end, 0);
    damaged.replace(end + 16, 4, QByteArray(4, '\x7f'));
    // Each case gives a file name, its bytes and the single message its load must send. The cut
    // case keeps the first two thirds of the archive, so its end record is gone.
    const struct {
        const char* name;
        QByteArray bytes;
        std::string message;
    } cases[] = {
        {"AB12-0345-noise.qgx", noise, "not an archive the viewer can read"},
        {"AB12-0345-cut.qgx", archive.left(archive.size() * 2 / 3),
         "the archive is cut short or damaged: the list of its entries at its end is missing, as after an "
         "interrupted copy"},
        {"AB12-0345-damaged.qgx", damaged, "the archive is damaged: the list of its entries cannot be read"},
        {"AB12-0345-copying.qgx", "", "the archive is empty (0 bytes): its copy may have been cut short"},
        {"AB12-0345-headless.data", "DATA\t1714564800\t1\nDATA\t1714564801\t2\n", "no data header found"},
        {"AB12-0345-empty.data", "", "no data header found"},
        {"AB12-0345-header.data", "DATAH\tSECONDS\tA\n", "no data records found"},
    };
    // All files are added before waiting, so they load in parallel.
    for (const auto& test : cases) {
        QFile file(Q(folder.File(test.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(test.bytes), test.bytes.size());
        file.close();
        loader.AddFile(file.fileName());
    }
    const int count = static_cast<int>(std::size(cases));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(Event::Loaded) == count; }));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<Event> events = recorder.Of(Q(folder.File(test.name)));
        ASSERT_GE(events.size(), 3u);
        // Progress 100 comes third from last, before the message and Loaded.
        EXPECT_EQ(events[events.size() - 3].percent, 100);
        EXPECT_EQ(events[events.size() - 2].kind, Event::Message);
        EXPECT_EQ(events[events.size() - 2].text.toStdString(), test.message);
        EXPECT_EQ(events.back().kind, Event::Loaded);
    }
    // Exactly one message per file, and no file leaves any key.
    EXPECT_EQ(recorder.Count(Event::Message), count);
    EXPECT_TRUE(Keys().empty());
}

TEST_F(QDataSetTest, ArchivesByNameEntryByEntry)
{
    const GeneratedFile plain = GenerateFor(folder, Instrument(4), 60);
    QFile source(Q(plain.path));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray text = source.readAll();
    // Splits just after the first line break past the middle, so a.txt and b.txt each hold whole
    // lines.
    const int half = text.indexOf('\n', text.size() / 2) + 1;

    const QString upper = Q(folder.File("DATA.ZIP"));
    // An upper-case ".ZIP" name still opens as an archive, and its metadata entry adds neither
    // keys nor messages, as the single-message check below requires.
    WriteZip(upper, {{"a.txt", text.left(half)}, {"a.Metadata", "not data\n"}, {"b.txt", text.mid(half)}});
    const QString metadataOnly = Q(folder.File("meta.qgx"));
    // An archive whose only entry is metadata yields no data: progress 0, 0, 100 and "no data
    // header found".
    WriteZip(metadataOnly, {{"x.METADATA", text}});
    // ".qgx.txt" is read as plain text, holding the same keys as the archive.
    const QString notArchive = Q(folder.File("data.qgx.txt"));
    ASSERT_TRUE(QFile::copy(Q(plain.path), notArchive));

    for (const QString& name : {upper, metadataOnly, notArchive})
        loader.AddFile(name);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(Event::Loaded) == 3; }));

    EXPECT_EQ(recorder.Percents(metadataOnly), (std::vector<int>{0, 0, 100}));
    ASSERT_EQ(recorder.Count(Event::Message), 1);
    const std::vector<Event> metadataEvents = recorder.Of(metadataOnly);
    EXPECT_EQ(metadataEvents[metadataEvents.size() - 2].text.toStdString(), "no data header found");
    EXPECT_EQ(Keys(), ExpectedKeys(plain, Instrument(4)));
    // Keys held by two sources stay until both are removed.
    loader.RemoveFile(notArchive);
    EXPECT_EQ(Keys(), ExpectedKeys(plain, Instrument(4))) << "the archive holds the same keys";
    loader.RemoveFile(upper);
    EXPECT_TRUE(Keys().empty());
}

TEST_F(QDataSetTest, RemovedWhileRunningOrWaitingNeverLoads)
{
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files << Q(GenerateFor(folder, Instrument(i), 300).path);
    for (const QString& file : files)
        loader.AddFile(file);
    // The first file is among those running and the last among those waiting; neither may send
    // Loaded.
    loader.RemoveFile(files[0]);   // running
    loader.RemoveFile(files[11]);  // waiting
    EXPECT_FALSE(RunningLoads(loader).contains(files[11]));

    // Ten Loaded events: twelve files minus the two removed.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(Event::Loaded) == 10 && Idle(); }));
    for (const QString& removed : {files[0], files[11]}) {
        int loadedCount = 0;
        for (const Event& event : recorder.Of(removed))
            loadedCount += event.kind == Event::Loaded;
        EXPECT_EQ(loadedCount, 0) << removed.toStdString();
    }
    for (const std::string& key : Keys()) {
        // rfind(prefix, 0) returns 0 only when the key starts with prefix, so no key of a removed
        // instrument may remain.
        EXPECT_NE(key.rfind(Instrument(0) + ":", 0), 0u) << key;
        EXPECT_NE(key.rfind(Instrument(11) + ":", 0), 0u) << key;
    }
}

TEST_F(QDataSetTest, AddedAgainWhileLoadedReloadsClean)
{
    const GeneratedFile file = GenerateFor(folder, Instrument(5), 120);
    const QString name = Q(file.path);
    const std::string key = ExpectedKeys(file, Instrument(5)).front();
    loader.AddFile(name);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(Event::Loaded) == 1; }));
    std::vector<double> times;
    std::vector<double> values;
    loader.GetData(key, "max", times, values, 0.0, 2147483648.0);
    const std::size_t points = times.size();
    ASSERT_GT(points, 0u);

    // Clearing first makes the next recorded event the second AddFile's own.
    recorder.events.clear();
    loader.AddFile(name);
    // Adding a loaded file again removes it at once: Removed is the first signal and the keys are
    // gone before the event loop runs.
    EXPECT_EQ(recorder.events.front().kind, Event::Removed);
    EXPECT_TRUE(Keys().empty()) << "removed at once";
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(Event::Loaded) == 1; }));
    times.clear();
    values.clear();
    loader.GetData(key, "max", times, values, 0.0, 2147483648.0);
    // The reload gives the same number of max points as the first load, not twice as many.
    EXPECT_EQ(times.size(), points);
}

TEST_F(QDataSetTest, MissingFilesAndFoldersAreDroppedSilently)
{
    loader.AddFile(Q(folder.File("absent.txt")));
    // folder.File("") names the folder itself, a directory.
    loader.AddFile(Q(folder.File("")));
    loader.AddFile(QString());
    // Each of the three inputs gets Removed with no progress, and nothing is left running.
    EXPECT_EQ(recorder.Count(Event::Progress), 0);
    EXPECT_EQ(recorder.Count(Event::Removed), 3);
    EXPECT_TRUE(Idle());
}

// The threads of this process, the test's own included.
int ThreadCount()
{
    // Each entry of /proc/self/task is one thread of this process on Linux.
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                          std::filesystem::directory_iterator()));
}

TEST(QDataSetLifetime, DestroyedWhileTwelveFilesLoad)
{
    App();
    TempFolder folder;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i)
        paths.push_back(GenerateFor(folder, Instrument(i), 600).path);
    const int threadsBefore = ThreadCount();
    for (int round = 0; round < 3; ++round) {
        auto loader = std::make_unique<QDataSet>();
        for (const std::string& path : paths)
            loader->AddFile(Q(path));
        // Up to 0, 5 and 10 ms of event processing across the rounds, so the loader is destroyed
        // at different points of loading.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5 * round);
        loader.reset();
        // A thread that run() has left takes a moment more to leave the process.
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threadsBefore; }, 10000))
            << "every thread of the loader ends with it: " << ThreadCount() << " of " << threadsBefore;
    }
    // Delivers events still queued after the last loader is gone.
    QCoreApplication::processEvents();
}

}  // namespace
