#include "IniFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return dir.path().toStdString() + "/" + name; }
    QTemporaryDir dir;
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
    EXPECT_EQ(ini.ReadInteger("Main", "Hex", -1), 31);
    EXPECT_EQ(ini.ReadInteger("Main", "Dollar", -1), 255);
    EXPECT_EQ(ini.ReadInteger("Main", "Bad", -1), -1);
    EXPECT_EQ(ini.ReadInteger("Main", "Empty", -1), -1);
    EXPECT_TRUE(ini.ReadBool("Main", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("Other", "Missing", false));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_TRUE(ini.ValueExists("main", "flag"));
    EXPECT_FALSE(ini.ValueExists("main", "NoEquals"));
    EXPECT_EQ(ini.ReadSection("Main"),
              (std::vector<std::string>{"Name", "Count", "Hex", "Dollar", "Bad", "Flag", "Empty"}));
}

TEST_F(IniFileTest, MissingOrUnreadableFileReadsDefaults)
{
    const IniFile missing(PathOf("missing.ini"));
    EXPECT_EQ(missing.ReadString("A", "B", "d"), "d");
    EXPECT_EQ(missing.ReadInteger("A", "B", 5), 5);
    EXPECT_FALSE(missing.SectionExists("A"));
    const IniFile folder(dir.path().toStdString());
    EXPECT_EQ(folder.ReadString("A", "B", "d"), "d");
}

TEST_F(IniFileTest, WritesThroughKeepingTheRestOfTheFile)
{
    const std::string path = PathOf("write.ini");
    WriteAll(path, "; keep me\n[First]\nA=1\nb=2\n\n[Second]\nC=3\n");
    IniFile writer(path);
    const IniFile reader(path);

    ASSERT_TRUE(writer.WriteString("FIRST", "B", "two"));      // replaced in place, key case kept
    ASSERT_TRUE(writer.WriteInteger("first", "New", -12));     // appended before the blank line
    ASSERT_TRUE(writer.WriteBool("Third", "Flag", true));      // new section at the end
    EXPECT_EQ(reader.ReadString("First", "b", ""), "two");
    EXPECT_EQ(ReadAll(path),
              "; keep me\n[First]\nA=1\nB=two\nNew=-12\n\n[Second]\nC=3\n[Third]\nFlag=1\n");

    ASSERT_TRUE(writer.DeleteKey("first", "a"));
    ASSERT_TRUE(writer.EraseSection("second"));
    EXPECT_EQ(ReadAll(path), "; keep me\n[First]\nB=two\nNew=-12\n\n[Third]\nFlag=1\n");
}

TEST_F(IniFileTest, WriteIntoMissingFolderFailsQuietly)
{
    IniFile ini(PathOf("no/such/folder/x.ini"));
    EXPECT_FALSE(ini.WriteString("A", "B", "c"));
    EXPECT_EQ(ini.ReadString("A", "B", "d"), "d");
}

TEST_F(IniFileTest, NewFileIsCreatedOnFirstWrite)
{
    IniFile ini(PathOf("new.ini"));
    ASSERT_TRUE(ini.WriteString("S", "Key", " spaced value "));
    EXPECT_EQ(ReadAll(ini.FileName()), "[S]\nKey= spaced value \n");
    EXPECT_EQ(ini.ReadString("s", "key", ""), "spaced value");
}

} // namespace
