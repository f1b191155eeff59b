// The viewer's file load on archives: entries in archive order, cancel within
// the entries' lines, entry sizes that no archive can hold, and damaged entries.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <quazip.h>
#include <quazipfile.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DataFileLoad.h"
#include "DataSet.h"
#include "FileLoad.h"
#include "LoadRecorder.h"

namespace {

QByteArray Entry(int first, int count)
{
    QByteArray text = "DATAH\tSECONDS\tA\n";
    for (int i = 0; i < count; ++i)
        text += "DATA\t" + QByteArray::number(1714564800 + first + i) + "\t" + QByteArray::number(i) + "\n";
    return text;
}

std::uint64_t Records(const DataSet& set)
{
    std::uint64_t records = 0;
    for (const auto& fragment : set.fragments)
        records += fragment->RecordCount();
    return records;
}

TEST(FileLoad, EveryEntryInArchiveOrderAlsoUnderOneName)
{
    TempFolder folder;
    const QString path = QString::fromStdString(folder.File("AB12-0345-many.qgx"));
    std::vector<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 100; ++i)
        entries.push_back({QString("part-%1.data").arg(i), Entry(i * 10, 3)});
    entries.push_back({"same.data", Entry(5000, 2)});
    entries.push_back({"same.data", Entry(6000, 4)});
    WriteZip(path, entries);

    DataSet set(path.toStdString());
    std::vector<int> percents;
    FileLoadCallbacks callbacks;
    callbacks.progress = [&](int percent) { percents.push_back(percent); };
    ASSERT_TRUE(LoadDataFile(path, set, callbacks));
    EXPECT_EQ(set.GetErrorText(), "");
    ASSERT_EQ(set.fragments.size(), entries.size());
    EXPECT_EQ(Records(set), 100u * 3 + 2 + 4);
    EXPECT_EQ(set.fragments[100]->FirstTime(), 1714564800.0 + 5000);
    EXPECT_EQ(set.fragments[101]->FirstTime(), 1714564800.0 + 6000) << "the second entry of the name";
    for (std::size_t i = 1; i < percents.size(); ++i)
        EXPECT_GT(percents[i], percents[i - 1]);
}

TEST(FileLoad, CancelIsSeenBeforeTheNextLine)
{
    TempFolder folder;
    const QString path = QString::fromStdString(folder.File("AB12-0345-cancel.qgx"));
    WriteZip(path, {{"a.data", Entry(0, 40)}, {"b.data", Entry(100, 40)}, {"c.data", Entry(200, 40)}});
    for (const int after : {1, 30, 60, 123}) {
        SCOPED_TRACE(after);
        DataSet set(path.toStdString());
        int asked = 0;
        FileLoadCallbacks callbacks;
        callbacks.cancelled = [&] { return ++asked >= after; };
        EXPECT_FALSE(LoadDataFile(path, set, callbacks));
        EXPECT_EQ(asked, after) << "nothing is read once cancelled";
        EXPECT_LT(Records(set), static_cast<std::uint64_t>(after));
    }
}

// A stored zip entry whose central and local headers declare, through their
// ZIP64 fields, sizes other than those of its text.
struct ClaimingEntry {
    QByteArray name;
    QByteArray text;
    std::uint64_t uncompressed;
    // The stored size; the text's when not given.
    std::optional<std::uint64_t> compressed;
};

QByteArray Zip64Claiming(const std::vector<ClaimingEntry>& entries)
{
    auto put = [](QByteArray& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    auto extra = [&](QByteArray& out, const ClaimingEntry& entry) {
        put(out, 0x0001, 2);
        put(out, 16, 2);
        put(out, entry.uncompressed, 8);
        put(out, entry.compressed.value_or(static_cast<std::uint64_t>(entry.text.size())), 8);
    };
    QByteArray zip;
    QByteArray central;
    for (const ClaimingEntry& entry : entries) {
        const auto offset = static_cast<std::uint64_t>(zip.size());
        put(zip, 0x04034b50, 4);
        put(zip, 45, 2);
        put(zip, 0, 2);
        put(zip, 0, 2);  // stored
        put(zip, 0, 4);  // time, date
        put(zip, 0, 4);  // CRC
        put(zip, 0xFFFFFFFF, 4);
        put(zip, 0xFFFFFFFF, 4);
        put(zip, static_cast<std::uint64_t>(entry.name.size()), 2);
        put(zip, 20, 2);
        zip += entry.name;
        extra(zip, entry);
        zip += entry.text;

        put(central, 0x02014b50, 4);
        put(central, 45, 2);
        put(central, 45, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 4);
        put(central, 0, 4);
        put(central, 0xFFFFFFFF, 4);
        put(central, 0xFFFFFFFF, 4);
        put(central, static_cast<std::uint64_t>(entry.name.size()), 2);
        put(central, 20, 2);
        put(central, 0, 2);  // comment
        put(central, 0, 2);  // disk
        put(central, 0, 2);  // internal attributes
        put(central, 0, 4);  // external attributes
        put(central, offset, 4);
        central += entry.name;
        extra(central, entry);
    }
    const auto centralOffset = static_cast<std::uint64_t>(zip.size());
    zip += central;
    put(zip, 0x06054b50, 4);
    put(zip, 0, 4);
    put(zip, entries.size(), 2);
    put(zip, entries.size(), 2);
    put(zip, static_cast<std::uint64_t>(central.size()), 4);
    put(zip, centralOffset, 4);
    put(zip, 0, 2);
    return zip;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FileLoad, EntrySizesNearThe64BitLimit)
{
    TempFolder folder;
    const QString path = QString::fromStdString(folder.File("AB12-0345-huge.qgx"));
    WriteBytes(path, Zip64Claiming({{"a.data", Entry(0, 3), INT64_MAX, {}}, {"b.data", Entry(100, 2), INT64_MAX, {}}}));

    DataSet set(path.toStdString());
    std::vector<int> percents;
    FileLoadCallbacks callbacks;
    callbacks.progress = [&](int percent) { percents.push_back(percent); };
    ASSERT_TRUE(LoadDataFile(path, set, callbacks));
    EXPECT_EQ(Records(set), 5u);
    for (int percent : percents)
        EXPECT_TRUE(percent >= 1 && percent <= 99) << percent;
    // Each entry ends before its claimed size.
    ASSERT_EQ(set.GetWarnings().size(), 2u);
    EXPECT_EQ(set.GetWarnings()[0].kind, LoadWarning::Kind::ReadFailed);
    EXPECT_EQ(set.GetWarnings()[0].entry, "a.data");
    EXPECT_EQ(set.GetWarnings()[1].entry, "b.data");
}

// Sizes beyond the 64-bit range cannot be where the entry's data ends: the
// entry is skipped with a warning that names it, alone or among others read
// in parallel, and the load goes on.
TEST(FileLoad, EntryDeclaringAnImpossibleSizeIsSkippedWithAWarning)
{
    constexpr std::uint64_t AllOnes = UINT64_MAX;
    constexpr std::uint64_t TwoTo63 = std::uint64_t(1) << 63;
    struct Case {
        const char* name;
        std::vector<ClaimingEntry> entries;
        std::uint64_t records;
    };
    const std::vector<Case> cases = {
        {"all ones", {{"a.data", Entry(0, 1), AllOnes, AllOnes}}, 0},
        {"2^63", {{"a.data", Entry(0, 1), TwoTo63, TwoTo63}}, 0},
        {"after a readable entry, in parallel",
         {{"b.data", Entry(100, 2), INT64_MAX, {}}, {"a.data", Entry(0, 1), TwoTo63, TwoTo63}},
         2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        const QString path = QString::fromStdString(folder.File("AB12-0345-impossible.qgx"));
        WriteBytes(path, Zip64Claiming(test.entries));
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            DataSet set(path.toStdString());
            std::vector<int> percents;
            FileLoadCallbacks callbacks;
            callbacks.progress = [&](int percent) { percents.push_back(percent); };
            ASSERT_TRUE(LoadDataFile(path, set, callbacks, threads));
            EXPECT_EQ(Records(set), test.records);
            const std::vector<LoadWarning>& warnings = set.GetWarnings();
            const auto skipped = std::find_if(warnings.begin(), warnings.end(),
                                              [](const LoadWarning& w) { return w.entry == "a.data"; });
            ASSERT_NE(skipped, warnings.end());
            EXPECT_EQ(skipped->kind, LoadWarning::Kind::ReadFailed);
            EXPECT_NE(skipped->text.find("a.data"), std::string::npos) << skipped->text;
            for (int percent : percents)
                EXPECT_TRUE(percent >= 1 && percent <= 99) << percent;
        }
    }
}

// The first entry's data in an archive's bytes: from behind its local
// header, of its stored size.
std::pair<int, int> FirstEntryData(const QByteArray& zip)
{
    auto word = [&](int at) { return int(quint8(zip[at])) | int(quint8(zip[at + 1])) << 8; };
    const int compressed = word(18) | word(20) << 16;
    return {30 + word(26) + word(28), compressed};
}

// A bit of the first entry's deflated data whose flip still inflates, to
// other bytes of the declared size: only the CRC can tell.
std::optional<QByteArray> FlipThatInflates(const QByteArray& zip, const QByteArray& text)
{
    const auto [begin, length] = FirstEntryData(zip);
    for (int bit = 0; bit < 8 * length; ++bit) {
        QByteArray flipped = zip;
        flipped[begin + bit / 8] = static_cast<char>(flipped[begin + bit / 8] ^ (1 << (bit % 8)));
        QBuffer buffer(&flipped);
        QuaZip archive(&buffer);
        if (!archive.open(QuaZip::mdUnzip) || !archive.goToFirstFile())
            continue;
        QuaZipFile entry(&archive);
        if (!entry.open(QIODevice::ReadOnly))
            continue;
        const QByteArray read = entry.readAll();
        if (entry.getZipError() == 0 && read.size() == text.size() && read != text)
            return flipped;
    }
    return std::nullopt;
}

// The last record of the archive's directory declares a comment that runs
// past the archive's end.
QByteArray CommentPastTheEnd(QByteArray zip)
{
    const int record = zip.lastIndexOf(QByteArray("PK\x01\x02", 4));
    zip[record + 32] = static_cast<char>(0xFF);
    zip[record + 33] = static_cast<char>(0xFF);
    return zip;
}

// The first entry declares, in its local header and its record of the
// directory, that it holds no bytes.
QByteArray DeclaresNoBytes(QByteArray zip)
{
    const int record = zip.indexOf(QByteArray("PK\x01\x02", 4));
    for (const int at : {22, record + 24})
        zip.replace(at, 4, QByteArray(4, '\0'));
    return zip;
}

// The first entry declares, in both headers, no bytes and a CRC of 0 (the
// CRC of no bytes), and with sizes a compressed size of 0 too.
std::function<QByteArray(QByteArray)> DeclaresNoBytesNorCrc(bool sizes)
{
    return [sizes](QByteArray zip) {
        const int record = zip.indexOf(QByteArray("PK\x01\x02", 4));
        for (const int at : {14, 22, record + 16, record + 24})
            zip.replace(at, 4, QByteArray(4, '\0'));
        if (sizes) {
            for (const int at : {18, record + 20})
                zip.replace(at, 4, QByteArray(4, '\0'));
        }
        return zip;
    };
}

// A damaged entry loads what it holds and is named in a warning, one of the
// same warnings on one thread as on several: a changed value in a stored
// entry, a flipped bit in a deflated one, a record of the directory that
// cannot be read, an entry that declares no bytes but holds some, with its
// CRC or with the CRC of no bytes. A large entry between lets several
// threads read.
TEST(FileLoad, DamagedEntryIsNamedInAWarning)
{
    const QByteArray small = Entry(0, 100);
    const std::int64_t later = 400000 + 10;
    struct Case {
        const char* name;
        bool stored;
        std::function<std::optional<QByteArray>(const QByteArray&)> damage;
        std::string warning;
        // All records loaded; not checked when negative.
        std::int64_t records;
        // Records of the first entry; small's when 0.
        int first = 0;
    };
    const std::vector<Case> cases = {
        {"changed value, stored",
         true,
         [](QByteArray zip) -> std::optional<QByteArray> {
             const int at = zip.indexOf("DATA\t1714564850\t50\n");
             if (at < 0)
                 return std::nullopt;
             zip[at + 17] = '9';
             return zip;
         },
         "CRC error in a.data: its data may be damaged",
         100 + later},
        {"flipped bit, deflated",
         false,
         [&](const QByteArray& zip) { return FlipThatInflates(zip, small); },
         "CRC error in a.data: its data may be damaged",
         -1},
        {"unreadable record", false, CommentPastTheEnd, "Skipped c.data: it cannot be read", 100 + later - 10},
        {"declares no bytes", false, DeclaresNoBytes, "CRC error in a.data: its data may be damaged", later},
        {"declares no bytes and no CRC", false, DeclaresNoBytesNorCrc(false),
         "Size error in a.data: it declares no bytes but holds some", later, 18000},
        {"declares no bytes, no compressed bytes and no CRC", false, DeclaresNoBytesNorCrc(true),
         "Size error in a.data: it declares no bytes but holds some", later, 18000},
        {"declares no bytes and no CRC, stored", true, DeclaresNoBytesNorCrc(false),
         "Size error in a.data: it declares no bytes but holds some", later},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        const QString path = QString::fromStdString(folder.File("AB12-0345-damaged.qgx"));
        const std::vector<std::pair<QString, QByteArray>> entries = {
            {"a.data", test.first > 0 ? Entry(0, test.first) : small},
            {"bulk.data", Entry(1000000, 400000)},
            {"c.data", Entry(1900000, 10)}};
        WriteZip(path, entries, test.stored);
        const std::optional<QByteArray> damaged = test.damage(ReadBytes(path));
        ASSERT_TRUE(damaged);
        WriteBytes(path, *damaged);
        DataSet sequential(path.toStdString());
        ASSERT_TRUE(LoadDataFile(path, sequential, {}, 1));
        DataSet parallel(path.toStdString());
        ASSERT_TRUE(LoadDataFile(path, parallel, {}, 4));
        for (const DataSet* set : {&sequential, &parallel}) {
            const std::vector<LoadWarning>& warnings = set->GetWarnings();
            const auto named = std::find_if(warnings.begin(), warnings.end(),
                                            [&](const LoadWarning& w) { return w.text == test.warning; });
            ASSERT_NE(named, warnings.end()) << set->GetErrorText();
            EXPECT_EQ(named->kind, LoadWarning::Kind::ReadFailed);
            EXPECT_EQ(named->entry, test.warning.find("c.data") != std::string::npos ? "c.data" : "a.data");
            EXPECT_NE(set->GetErrorText().find("ERROR: " + test.warning), std::string::npos);
            if (test.records >= 0) {
                EXPECT_EQ(Records(*set), static_cast<std::uint64_t>(test.records));
            }
        }
        ExpectSameWarnings(sequential, parallel);
        EXPECT_EQ(Records(sequential), Records(parallel));
    }
}

// An entry stored without a name goes by "entry N" on one thread as on
// several, and its records are read again from it.
TEST(FileLoad, EntryWithoutANameIsNamedAndReadAgain)
{
    TempFolder folder;
    const QString path = QString::fromStdString(folder.File("AB12-0345-unnamed.qgx"));
    WriteZip(path, {{"a.data", Entry(0, 100)}, {"", Entry(1000, 50)}, {"bulk.data", Entry(2000, 400000)}});
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        DataSet set(path.toStdString());
        ASSERT_TRUE(LoadDataFile(path, set, {}, threads));
        ASSERT_EQ(set.fragments.size(), 3u);
        EXPECT_EQ(set.fragments[0]->Entry().name, "a.data");
        EXPECT_EQ(set.fragments[1]->Entry().name, "entry 2");
        EXPECT_EQ(set.fragments[2]->Entry().name, "bulk.data");
        const std::vector<DataRecord> unnamed = ReadRecords(*set.fragments[1]);
        ASSERT_EQ(unnamed.size(), 50u);
        EXPECT_EQ(unnamed.front().time.seconds, 1714564800 + 1000);
        EXPECT_EQ(ReadRecords(*set.fragments[0]).size(), 100u);
    }
}

// An entry whose record in the directory declares a name that runs past the
// archive's end goes by its number, the same on one thread as on several:
// the warning holds nothing but what the archive and the viewer wrote. The
// walk through the directory stops at the next entry, which cannot be read
// either.
TEST(FileLoad, NameLongerThanTheArchiveGoesByNumber)
{
    TempFolder folder;
    const QString path = QString::fromStdString(folder.File("AB12-0345-long-name.qgx"));
    std::vector<std::pair<QString, QByteArray>> entries = {
        {"a.data", Entry(0, 100)}, {"bulk.data", Entry(1000000, 400000)}, {"c.data", Entry(1900000, 10)}};
    // Records behind the damaged one, so that a name's first bytes can be read.
    for (int i = 0; i < 5; ++i)
        entries.push_back({QString("later-%1-%2.data").arg(i).arg(QString(40, 'x')), Entry(2000000 + i * 10, 10)});
    WriteZip(path, entries);
    QByteArray zip = ReadBytes(path);
    const int record = zip.lastIndexOf("c.data") - 46;
    ASSERT_EQ(zip.mid(record, 4), QByteArray("PK\x01\x02", 4));
    constexpr int Declared = 39577;
    ASSERT_GT(record + 46 + Declared, zip.size());
    zip[record + 28] = static_cast<char>(Declared & 0xFF);
    zip[record + 29] = static_cast<char>(Declared >> 8);
    WriteBytes(path, zip);

    DataSet sequential(path.toStdString());
    ASSERT_TRUE(LoadDataFile(path, sequential, {}, 1));
    DataSet parallel(path.toStdString());
    ASSERT_TRUE(LoadDataFile(path, parallel, {}, 4));
    for (const DataSet* set : {&sequential, &parallel}) {
        EXPECT_EQ(set->GetErrorText(),
                  "ERROR: Skipped entry 3: it cannot be readERROR: Skipped entry 4: it cannot be read");
        ASSERT_EQ(set->GetWarnings().size(), 2u);
        EXPECT_EQ(set->GetWarnings()[0].entry, "entry 3");
        EXPECT_EQ(Records(*set), 100u + 400000u);
    }
    ExpectSameWarnings(sequential, parallel);
}

// A file gone by the time its load starts loads as nothing, and says so.
TEST(FileLoad, FileGoneBeforeItsLoadSaysItCannotBeRead)
{
    TempFolder folder;
    const QString path = QString::fromStdString(folder.File("AB12-0345-gone.data"));
    DataSet set(path.toStdString());
    ASSERT_TRUE(LoadDataFile(path, set));
    EXPECT_TRUE(set.fragments.empty());
    EXPECT_EQ(set.GetNoRecordsReason(), "the file cannot be read");
}

// Many entries, each opened at its record in the directory, load in archive
// order with the right records, also one of two under the same name, on one
// thread as on several.
TEST(FileLoad, ManyEntriesEachReadWhereItStands)
{
    TempFolder folder;
    const QString path = QString::fromStdString(folder.File("AB12-0345-entries.qgx"));
    std::vector<std::pair<QString, QByteArray>> entries;
    constexpr int Count = 2000;
    constexpr int PerEntry = 220;
    for (int i = 0; i < Count; ++i) {
        const QString name = i == 1500 ? QString("part-700.data") : QString("part-%1.data").arg(i);
        entries.push_back({name, Entry(i * PerEntry, PerEntry)});
        if (i == 1000)
            entries.push_back({"part.metadata", "not data\n"});
    }
    WriteZip(path, entries);
    DataSet sequential(path.toStdString());
    ASSERT_TRUE(LoadDataFile(path, sequential, {}, 1));
    DataSet parallel(path.toStdString());
    ASSERT_TRUE(LoadDataFile(path, parallel, {}, 4));
    for (const DataSet* set : {&sequential, &parallel}) {
        EXPECT_EQ(set->GetErrorText(), "");
        ASSERT_EQ(set->fragments.size(), std::size_t(Count));
        for (int i = 0; i < Count; ++i) {
            const DataFragment& fragment = *set->fragments[std::size_t(i)];
            const int archiveIndex = i > 1000 ? i + 1 : i;
            ASSERT_EQ(fragment.Entry().name, entries[std::size_t(archiveIndex)].first.toStdString()) << i;
            ASSERT_EQ(fragment.Entry().index, archiveIndex) << i;
            ASSERT_EQ(fragment.RecordCount(), std::uint64_t(PerEntry)) << i;
            ASSERT_EQ(fragment.FirstTime(), 1714564800.0 + i * PerEntry) << i;
        }
    }
}

}  // namespace
