/*
 * Runs LineReader over a plain file and over the entry data.txt of a zip archive, each case once
 * for each through the test parameter. A reader is built from a file name, an entry name (empty
 * for a plain file) and a start offset. ReadLine advances, and LineBegin, LineEnd and LineOffset
 * give the current line and the byte offset of its start. GetStatus and GetErrorText tell how
 * reading ended, whether at the end, on a line too long, on a missing file or entry, on a file
 * that shrank, or on damaged or changed zip data.
 */
#include "LineReader.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "EntryReader.h"
#include "ZipEntry.h"

namespace {

using Lines = std::vector<std::pair<std::string, qint64>>;

constexpr qint64 kMiB = 1024 * 1024;

class LineReaderTest : public testing::TestWithParam<bool> {
protected:
    // Writes the content as a plain file or as the entry "data.txt" of a zip
    // archive (by the test's parameter) and returns the reader's two names.
    std::pair<QString, QString> Store(const std::string& content)
    {
        // Read may be called several times in one test, each storing new content under the same
        // name, so the old file is removed first.
        const QString file = dir.filePath(GetParam() ? "data.zip" : "data.txt");
        QFile::remove(file);
        if (!GetParam()) {
            QFile out(file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            EXPECT_EQ(out.write(content.data(), qint64(content.size())), qint64(content.size()));
            return {file, QString()};
        }
        QuaZip zip(file);
        EXPECT_TRUE(zip.open(QuaZip::mdCreate));
        QuaZipFile entry(&zip);
        EXPECT_TRUE(entry.open(QIODevice::WriteOnly, QuaZipNewInfo("data.txt")));
        EXPECT_EQ(entry.write(content.data(), qint64(content.size())), qint64(content.size()));
        entry.close();
        zip.close();
        return {file, "data.txt"};
    }

    static Lines ReadAll(LineReader& reader)
    {
        Lines lines;
        while (reader.ReadLine())
            lines.emplace_back(std::string(reader.LineBegin(), reader.LineEnd()), reader.LineOffset());
        // Once ReadLine has returned false, it must keep returning false.
        EXPECT_FALSE(reader.ReadLine());
        return lines;
    }

    Lines Read(const std::string& content, qint64 start = 0)
    {
        const auto names = Store(content);
        LineReader reader(names.first, names.second, start);
        // For a zip entry too, DeviceSize is the size of the stored content, not of the archive.
        EXPECT_EQ(reader.DeviceSize(), qint64(content.size()));
        Lines lines = ReadAll(reader);
        EXPECT_EQ(reader.GetStatus(), LineReader::Status::Ok) << reader.GetErrorText();
        return lines;
    }

    QTemporaryDir dir;
};

struct Case {
    const char* name;
    std::string content;
    qint64 start;
    Lines lines;
};

TEST_P(LineReaderTest, SmallContents)
{
    // Lines come without their LF and one CR before it, so y, CR, CR, LF gives y and one CR. A
    // lone CR or NUL stays in the line, and a last line without LF is not delivered. A start at or
    // beyond the size gives no lines, a negative one reads from 0, and offsets always count from
    // the content's first byte.
    const Case cases[] = {
        {"empty", "", 0, {}},
        {"two lines", "a\nb\n", 0, {{"a", 0}, {"b", 2}}},
        {"last line without LF", "a\nb", 0, {{"a", 0}}},
        {"CR LF", "x\r\n\r\ny\r\r\n", 0, {{"x", 0}, {"", 3}, {"y\r", 5}}},
        {"lone CR and NUL", std::string("p\rq\0r\n\n", 7), 0, {{std::string("p\rq\0r", 5), 0}, {"", 6}}},
        {"start at a line", "a\nb\n", 2, {{"b", 2}}},
        {"start at the size", "a\nb\n", 4, {}},
        {"start beyond the size", "a\nb\n", 40, {}},
        {"negative start", "a\nb\n", -7, {{"a", 0}, {"b", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.content, c.start), c.lines);
    }
}

// Lines of varying length from the given offset until the content reaches size.
void AppendLines(std::string& content, Lines& lines, qint64 size)
{
    // Line n is DATA, a tab, n and n % 97 x characters, and every third line ends with CR LF. The
    // expected lines omit their endings, and the last line may carry the content past size.
    for (int n = 0; qint64(content.size()) < size; ++n) {
        std::string line = "DATA\t" + std::to_string(n) + std::string(size_t(n % 97), 'x');
        lines.emplace_back(line, qint64(content.size()));
        content += line + (n % 3 == 0 ? "\r\n" : "\n");
    }
}

TEST_P(LineReaderTest, LinesAcrossBlocksKeepTheirOffsets)
{
    std::string content;
    Lines expected;
    // Content stops about 100 bytes short of kBlockSize, so the 300-byte line crosses the first
    // block's end.
    AppendLines(content, expected, LineReader::kBlockSize - 100);
    const std::string spanning(300, 's');
    expected.emplace_back(spanning, qint64(content.size()));
    content += spanning + "\n";
    // The content then runs past two blocks and 5 MiB more, so later block ends fall inside lines
    // of varying length.
    AppendLines(content, expected, 2 * LineReader::kBlockSize + 5 * kMiB);
    EXPECT_EQ(Read(content), expected);

    // Started in the middle, the reader sees the same lines from there on.
    const size_t from = expected.size() / 2;
    const Lines tail(expected.begin() + long(from), expected.end());
    // Starting at the offset of a middle line gives exactly the lines from it on.
    EXPECT_EQ(Read(content, expected[from].second), tail);
}

TEST_P(LineReaderTest, LongLines)
{
    {
        SCOPED_TRACE("as long as the look-back, after half a block");
        std::string content;
        Lines expected;
        AppendLines(content, expected, LineReader::kBlockSize / 2);
        // A line of exactly kLookBack bytes, starting half a block in, is still read whole.
        const std::string longLine(size_t(LineReader::kLookBack), 'L');
        expected.emplace_back(longLine, qint64(content.size()));
        content += longLine + "\n";
        expected.emplace_back("end", qint64(content.size()));
        content += "end\n";
        EXPECT_EQ(Read(content), expected);
    }
    {
        SCOPED_TRACE("longer than the look-back, half a MiB before the end of a block");
        std::string content;
        Lines before;
        AppendLines(content, before, LineReader::kBlockSize - kMiB / 2);
        const qint64 at = qint64(content.size());
        // Here the line is 1 MiB longer than kLookBack and starts half a MiB before the block's
        // end. The lines before it are delivered, then the status is LineTooLong and the error
        // names the line's offset.
        content += std::string(size_t(LineReader::kLookBack) + kMiB, 'L') + "\nend\n";
        const auto names = Store(content);
        LineReader reader(names.first, names.second, 0);
        EXPECT_EQ(ReadAll(reader), before);
        EXPECT_EQ(reader.GetStatus(), LineReader::Status::LineTooLong);
        EXPECT_NE(reader.GetErrorText().find("at offset " + std::to_string(at)), std::string::npos)
            << reader.GetErrorText();
    }
    {
        SCOPED_TRACE("longer than the buffer");
        // A single line longer than kBufferSize yields no line at all.
        const std::string content = std::string(size_t(LineReader::kBufferSize) + 10, 'H') + "\n";
        const auto names = Store(content);
        LineReader reader(names.first, names.second, 0);
        EXPECT_TRUE(ReadAll(reader).empty());
        EXPECT_EQ(reader.GetStatus(), LineReader::Status::LineTooLong);
    }
}

TEST_P(LineReaderTest, MissingFileOrEntry)
{
    const auto names = Store("a\n");
    // In the zip case the archive exists but lacks the entry; in the plain case the file is
    // missing. Either way nothing is read, DeviceSize is 0 and the error names missing.txt.
    const QString file = GetParam() ? names.first : dir.filePath("missing.txt");
    const QString entry = GetParam() ? "missing.txt" : QString();
    LineReader reader(file, entry, 0);
    EXPECT_FALSE(reader.ReadLine());
    EXPECT_EQ(reader.DeviceSize(), 0);
    EXPECT_EQ(reader.GetStatus(), LineReader::Status::OpenFailed);
    EXPECT_NE(reader.GetErrorText().find("missing.txt"), std::string::npos) << reader.GetErrorText();
}

// testing::Bool runs each test with false (plain file) and true (zip), named Plain and Zip.
INSTANTIATE_TEST_SUITE_P(PlainAndZip, LineReaderTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Zip" : "Plain"; });

// Content that changes while a plain file is read.
class ChangingFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        file = dir.filePath("growing.txt");
        // The content is a little over one block plus 1 MiB, so reading continues past the first
        // block after the file has changed.
        AppendLines(content, lines, LineReader::kBlockSize + kMiB);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(content.data(), qint64(content.size())), qint64(content.size()));
    }

    QTemporaryDir dir;
    QString file;
    std::string content;
    Lines lines;
};

TEST_F(ChangingFileTest, GrowthAfterOpeningIsNotRead)
{
    // The reader is opened before the append, so only the lines present then are read and the
    // status stays Ok.
    LineReader reader(file, QString(), 0);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write("late line\n");
    out.close();
    Lines got;
    while (reader.ReadLine())
        got.emplace_back(std::string(reader.LineBegin(), reader.LineEnd()), reader.LineOffset());
    EXPECT_EQ(got, lines);
    EXPECT_EQ(reader.GetStatus(), LineReader::Status::Ok);
}

TEST_F(ChangingFileTest, ShrinkingIsAReadError)
{
    LineReader reader(file, QString(), 0);
    // Cutting the file to one block plus half a MiB after opening makes reading stop short with
    // ReadError.
    ASSERT_TRUE(QFile::resize(file, LineReader::kBlockSize + kMiB / 2));
    size_t count = 0;
    while (reader.ReadLine())
        ++count;
    EXPECT_LT(count, lines.size());
    EXPECT_EQ(reader.GetStatus(), LineReader::Status::ReadError);
    EXPECT_FALSE(reader.GetErrorText().empty());
}

TEST(DamagedZipTest, CorruptDataIsAReadError)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("damaged.zip");
    std::string content;
    Lines lines;
    for (int n = 0; content.size() < size_t(4 * kMiB); ++n)
        content += std::to_string(int64_t(n) * 7919 % 100003) + "\t" + std::to_string(n) + "\n";
    {
        QuaZip zip(file);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        QuaZipFile entry(&zip);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly, QuaZipNewInfo("data.txt")));
        entry.write(content.data(), qint64(content.size()));
        entry.close();
        zip.close();
    }
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    const qint64 middle = damaged.size() / 2;
    // Overwriting 64 bytes in the middle of the archive damages the deflated entry data, and
    // reading ends with ReadError.
    damaged.seek(middle);
    damaged.write(std::string(64, '\xff').data(), 64);
    damaged.close();

    LineReader reader(file, "data.txt", 0);
    while (reader.ReadLine()) {
    }
    EXPECT_EQ(reader.GetStatus(), LineReader::Status::ReadError) << reader.GetErrorText();
}

// A stored entry whose bytes changed: every line is delivered, and the end
// tells that the data does not match its CRC, from any start, found by name
// or at its record in the directory.
TEST(DamagedZipTest, ChangedStoredDataIsACrcError)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("changed.zip");
    std::string content;
    for (int n = 0; n < 1000; ++n)
        content += "DATA\t" + std::to_string(n) + "\n";
    {
        QuaZip zip(file);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        QuaZipFile entry(&zip);
        // Method 0 and level 0 store the entry uncompressed, so its text appears as-is in the
        // archive and can be found and changed there.
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly, QuaZipNewInfo("data.txt"), nullptr, 0, 0));
        entry.write(content.data(), qint64(content.size()));
        entry.close();
        zip.close();
    }
    QFile changed(file);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    QByteArray bytes = changed.readAll();
    // The entry's local header comes first, so the text is always found past offset 0.
    const int at = bytes.indexOf("DATA\t500\n");
    ASSERT_GT(at, 0);
    // Position at+5 is the first digit of 500. Writing 9 there keeps the length, so all lines
    // remain but the CRC no longer matches.
    bytes[at + 5] = '9';
    changed.seek(0);
    changed.write(bytes);
    changed.close();

    QuaZip zip(file);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    const std::vector<ZipEntry> directory = ReadZipDirectory(zip);
    ASSERT_EQ(directory.size(), 1u);
    // Each way of opening, by name or from the directory record through EntryReader, is tried from
    // the start and from the middle of the content.
    for (const bool byName : {true, false}) {
        for (const qint64 start : {qint64(0), qint64(content.size() / 2)}) {
            SCOPED_TRACE(std::to_string(byName) + " " + std::to_string(start));
            LineReader named(file, "data.txt", start);
            EntryReader entries;
            LineReader& reader = byName ? named : entries.ReadEntry(file, directory[0], start);
            size_t count = 0;
            while (reader.ReadLine())
                ++count;
            // No line is lost to the changed byte: the count matches the LFs from start on, and
            // only at the end does the status become CrcError, naming the entry.
            EXPECT_EQ(count, std::count(content.begin() + start, content.end(), '\n'));
            EXPECT_EQ(reader.GetStatus(), LineReader::Status::CrcError) << reader.GetErrorText();
            EXPECT_NE(reader.GetErrorText().find("data.txt"), std::string::npos) << reader.GetErrorText();
        }
    }
}

}  // namespace
