/*
 * Checks IniFile against real files in a temporary folder. Reads match section and key names
 * case-insensitively, trim names and values, and parse integers strictly. Writes go through to the
 * file, keeping comments, order and untouched lines. Names and values that would change the file's
 * line structure are refused or stripped. The new contents are synced to a temporary file before
 * it replaces the old one. In a batch, changes are kept until Commit writes them once. Each
 * expectation re-reads the file with ReadAll to see exactly what was written.
 */
#include "IniFile.h"
#include "LoggedWarnings.h"
#include "SyncedWrites.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "WholeFile.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each test gets its own TempFolder; PathOf only names a file inside it and does not create it.
class IniFileTest : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return folder.File(name); }
    TempFolder folder;
};

TEST_F(IniFileTest, ReadsWithTheProfileRules)
{
    const std::string path = PathOf("read.ini");
    WriteAll(path,
             "; comment\r\n"
             "[Main]\r\n"
             "  Name  =  a,b \"quoted\"  \r\n"
             "Count=42\r\n"
             "Hex=0x1F\r\n"
             "Dollar=$FF\r\n"
             "Bad=12abc\r\n"
             "Flag=1\r\n"
             "Empty=\r\n"
             "NoEquals\r\n"
             "[main]\r\n"
             "Count=99\r\n"
             "[Other]\r\n"
             "Count=7\r\n");
    const IniFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    };
    // A line without "=" is not a key, so NoEquals reads the default just as a missing key does.
    // Empty= reads as the empty string, not the default.
    const Case cases[] = {
        {"main", "NAME", "a,b \"quoted\""}, // no unquoting, no lists, trimmed
        {"MAIN", "count", "42"},            // the first of two equal sections wins
        {"Other", "Count", "7"},
        {"Main", "Empty", ""},
        {"Main", "NoEquals", "default"},
        {"Main", "Missing", "default"},
        {"Nowhere", "Count", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected);
    }
    EXPECT_EQ(ini.ReadInteger("Main", "Count", -1), 42);
    // 0x1F reads as 31 and $FF as 255. 12abc has trailing letters and an empty value has no
    // digits, so both give the default -1.
    EXPECT_EQ(ini.ReadInteger("Main", "Hex", -1), 31);
    EXPECT_EQ(ini.ReadInteger("Main", "Dollar", -1), 255);
    EXPECT_EQ(ini.ReadInteger("Main", "Bad", -1), -1);
    EXPECT_EQ(ini.ReadInteger("Main", "Empty", -1), -1);
    EXPECT_TRUE(ini.ReadBool("Main", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("Other", "Missing", false));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_TRUE(ini.ValueExists("main", "flag"));
    // NoEquals has no "=", so it is not a value even though the line exists.
    EXPECT_FALSE(ini.ValueExists("main", "NoEquals"));
    // Only the first Main counts: its keys are listed in file order with their written case,
    // without NoEquals and without the keys of the later [main].
    EXPECT_EQ(ini.ReadSection("Main"),
              (std::vector<std::string>{"Name", "Count", "Hex", "Dollar", "Bad", "Flag", "Empty"}));
}

TEST_F(IniFileTest, IntegersAreOneOptionalSignAndDigits)
{
    struct Case {
        const char* text;
        int expected;
    };
    // 77 is the default, so each 77 marks a text that is refused as a whole. Hex and $ forms take
    // 32 bits, so 0xFFFFFFFF wraps to -1, while a decimal must fit an int: 2147483648 is refused
    // and -2147483648 accepted. One sign is allowed, only before the prefix. A bare sign or
    // prefix, embedded blanks and 64-bit-sized numbers are all refused.
    const Case cases[] = {
        {"-5", -5},
        {"+5", 5},
        {"-0x10", -16},
        {"0xFFFFFFFF", -1},
        {"$7FFFFFFF", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 77},
        {"--5", 77},
        {"+-5", 77},
        {"-+5", 77},
        {"0x-1", 77},
        {"0x+1", 77},
        {"$-1", 77},
        {"--9223372036854775808", 77},
        {"-9223372036854775808", 77},
        {"18446744073709551616", 77},
        {"-", 77},
        {"0x", 77},
        {"5 5", 77},
    };
    const std::string path = PathOf("integers.ini");
    // One IniFile is kept while the file is rewritten for each case, so each ReadInteger has to
    // see the file as it is now.
    IniFile ini(path);
    for (const Case& c : cases) {
        WriteAll(path, std::string("[Main]\nValue=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("Main", "Value", 77), c.expected) << c.text;
    }
}

TEST_F(IniFileTest, LineBreaksInAValueAreNeverWritten)
{
    LoggedWarnings warnings;
    const std::string path = PathOf("breaks.ini");
    WriteAll(path, "[Connect]\nHost=old\nPort=4464\n");
    IniFile ini(path);
    // A host name pasted with line breaks that would open a section and a key.
    EXPECT_TRUE(ini.WriteString("Connect", "Host", "10.0.0.5\r\n[Evil]\nPort=1\n"));
    // CR and LF are dropped wherever they stand, leading and trailing too, so this writes
    // Name=site.
    EXPECT_TRUE(ini.WriteString("Connect", "Name", "\rsite\n"));

    // Host keeps its place, with "[Evil]" and "Port=1" left inside its value. The new Name key is
    // appended after Port, the last key of Connect.
    EXPECT_EQ(ReadAll(path), "[Connect]\nHost=10.0.0.5[Evil]Port=1\nPort=4464\nName=site\n");
    EXPECT_EQ(ini.ReadInteger("Connect", "Port", 0), 4464);
    EXPECT_FALSE(ini.SectionExists("Evil"));
    // One warning for each value that held a break; the first names its key.
    ASSERT_EQ(warnings.Texts().size(), 2u);
    EXPECT_NE(warnings.Texts()[0].find("Host"), std::string::npos) << warnings.Texts()[0];
}

TEST_F(IniFileTest, MissingOrUnreadableFileReadsDefaults)
{
    const IniFile missing(PathOf("missing.ini"));
    EXPECT_EQ(missing.ReadString("A", "B", "d"), "d");
    EXPECT_EQ(missing.ReadInteger("A", "B", 5), 5);
    EXPECT_FALSE(missing.SectionExists("A"));
    // A folder path cannot be read as a file, so it also gives defaults instead of failing.
    const IniFile directory(folder.path);
    EXPECT_EQ(directory.ReadString("A", "B", "d"), "d");
}

TEST_F(IniFileTest, WritesThroughKeepingTheRestOfTheFile)
{
    const std::string path = PathOf("write.ini");
    WriteAll(path, "; keep me\n[First]\nA=1\nb=2\n\n[Second]\nC=3\n");
    IniFile writer(path);
    // The reader is made before any write yet sees the new value, so reads are not served from
    // contents taken at construction.
    const IniFile reader(path);

    ASSERT_TRUE(writer.WriteString("FIRST", "B", "two"));      // replaced in place, key case kept
    ASSERT_TRUE(writer.WriteInteger("first", "New", -12));     // appended before the blank line
    ASSERT_TRUE(writer.WriteBool("Third", "Flag", true));      // new section at the end
    EXPECT_EQ(reader.ReadString("First", "b", ""), "two");
    // The new key goes after the last key of First and before the blank line. The leading comment
    // is kept, and Third is appended after Second's last line.
    EXPECT_EQ(ReadAll(path),
              "; keep me\n[First]\nA=1\nB=two\nNew=-12\n\n[Second]\nC=3\n[Third]\nFlag=1\n");

    // Both match names case-insensitively. Erasing Second removes its header and key but leaves
    // the blank line that ended First.
    ASSERT_TRUE(writer.DeleteKey("first", "a"));
    ASSERT_TRUE(writer.EraseSection("second"));
    EXPECT_EQ(ReadAll(path), "; keep me\n[First]\nB=two\nNew=-12\n\n[Third]\nFlag=1\n");
}

TEST_F(IniFileTest, WriteIntoMissingFolderFailsQuietly)
{
    IniFile ini(PathOf("no/such/folder/x.ini"));
    // The write fails and returns false, and the key still reads its default.
    EXPECT_FALSE(ini.WriteString("A", "B", "c"));
    EXPECT_EQ(ini.ReadString("A", "B", "d"), "d");
}

TEST_F(IniFileTest, NewFileIsCreatedOnFirstWrite)
{
    IniFile ini(PathOf("new.ini"));
    // The value is written with its spaces; only reading trims it.
    ASSERT_TRUE(ini.WriteString("S", "Key", " spaced value "));
    EXPECT_EQ(ReadAll(ini.FileName()), "[S]\nKey= spaced value \n");
    EXPECT_EQ(ini.ReadString("s", "key", ""), "spaced value");
}

TEST_F(IniFileTest, NamesThatALineCannotHoldAreRefusedAndNothingIsWritten)
{
    LoggedWarnings warnings;
    const std::string path = PathOf("names.ini");
    const std::string before = "[Connect]\nHost=old\n";
    WriteAll(path, before);
    IniFile ini(path);
    struct Case {
        std::string section;
        std::string key;
    };
    // Each name would read back as a different line or a different name: a line break, a bracket
    // that opens or closes a section, an "=", padding that reading trims, or a leading ";" or "#"
    // that reads as a comment. Each write must return false, log one warning and leave the file
    // byte-for-byte unchanged.
    const Case cases[] = {
        {"Connect", "Host\nPort"}, {"Connect", "Host\r"}, {"Connect", "[Evil]"}, {"Connect", "a=b"},
        {"Connect", "a]"},          {"Con]nect", "Host"},   {"Con\nnect", "Host"}, {"[Connect", "Host"},
        {"Con=nect", "Host"},
        // Names are trimmed when read, and a key after ";" or "#" reads as a comment.
        {"Connect ", "Host"},       {" Connect", "Host"},   {"Connect\t", "Host"},  {"Connect", " Pad"},
        {"Connect", "Pad\v"},       {"Connect", "\fPad"},   {"Connect", ";Key"},     {"Connect", "#Key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section + " / " + c.key);
        warnings.Clear();
        EXPECT_FALSE(ini.WriteString(c.section, c.key, "1"));
        EXPECT_EQ(warnings.Texts().size(), 1u);
        EXPECT_EQ(ReadAll(path), before);
    }
    EXPECT_TRUE(ini.WriteString("Con [nect", "Key [;#1", "1")) << "blanks, \"[\", \";\" and \"#\" inside a name are fine";
    EXPECT_EQ(ini.ReadString("Con [nect", "Key [;#1", ""), "1");
    EXPECT_TRUE(ini.WriteString(";Section", "Key", "2")) << "a section may start with \";\"";
    EXPECT_EQ(ini.ReadString(";Section", "Key", ""), "2");
}

TEST_F(IniFileTest, TheNewFileIsSyncedBeforeItReplacesTheOldOne)
{
    const std::string path = PathOf("synced.ini");
    WriteAll(path, "[A]\nK=old\n");
    std::vector<std::string> synced;
    std::vector<std::string> oldFileAtSync;
    // The hook gets each synced path. Recording the target's contents at each call shows the order
    // of steps.
    onFsync = [&](const std::string& syncedPath) {
        synced.push_back(syncedPath);
        oldFileAtSync.push_back(ReadAll(path));
    };
    IniFile ini(path);
    const bool written = ini.WriteString("A", "K", "new");
    // The hook is reset before any ASSERT can return early, so a failing test cannot leave it
    // capturing these locals.
    onFsync = nullptr;
    ASSERT_TRUE(written);
    const std::string folderPath = std::filesystem::canonical(folder.path).string();
    // Exactly two syncs. First, a temporary file beside the target whose name starts with the
    // target's name, while the target still holds the old contents. Then the folder, after the
    // rename has put the new contents in place.
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_EQ(synced[0].rfind(folderPath + "/synced.ini.", 0), 0u) << synced[0];
    EXPECT_TRUE(WholeFile::IsTemporary(synced[0])) << synced[0];
    EXPECT_EQ(oldFileAtSync[0], "[A]\nK=old\n") << "synced before the rename";
    EXPECT_EQ(synced[1], folderPath) << "then its folder, after the rename";
    EXPECT_EQ(oldFileAtSync[1], "[A]\nK=new\n");
    EXPECT_EQ(ReadAll(path), "[A]\nK=new\n");
}

TEST_F(IniFileTest, ABatchIsReadBackAndWrittenOnceAtItsCommit)
{
    const std::string path = PathOf("batch.ini");
    WriteAll(path, "[A]\nK=old\nGone=1\n");
    int syncs = 0;
    // Only temporary files are counted, one per whole-file write.
    onFsync = [&](const std::string& synced) { syncs += WholeFile::IsTemporary(synced) ? 1 : 0; };
    IniFile ini(path);
    // Until Commit, writes and deletes change only what reads see; nothing reaches the file.
    ini.BeginBatch();
    EXPECT_TRUE(ini.WriteString("A", "K", "new"));
    EXPECT_TRUE(ini.WriteInteger("B", "N", 7));
    EXPECT_TRUE(ini.DeleteKey("A", "Gone"));
    // A padded key is refused inside a batch too and changes nothing.
    EXPECT_FALSE(ini.WriteString("A", " K", "refused"));
    EXPECT_EQ(ini.ReadString("a", "k", ""), "new");
    EXPECT_EQ(ReadAll(path), "[A]\nK=old\nGone=1\n") << "nothing written before the commit";
    // One temporary-file sync writes all changes at once: K replaced, Gone removed, section B
    // appended.
    EXPECT_TRUE(ini.Commit());
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(ReadAll(path), "[A]\nK=new\n[B]\nN=7\n");

    // Written through again after the commit; a batch that changed nothing writes nothing.
    EXPECT_TRUE(ini.WriteString("A", "K", "again"));
    // After the commit, each write goes straight to the file again.
    EXPECT_EQ(syncs, 2);
    IniFile untouched(PathOf("untouched.ini"));
    untouched.BeginBatch();
    EXPECT_EQ(untouched.ReadString("A", "K", "default"), "default");
    // A batch that only read commits true without writing or creating the file.
    EXPECT_TRUE(untouched.Commit());
    onFsync = nullptr;
    EXPECT_EQ(syncs, 2);
    EXPECT_FALSE(std::filesystem::exists(PathOf("untouched.ini")));
}

} // namespace
