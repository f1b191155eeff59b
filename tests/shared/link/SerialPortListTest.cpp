/*
 * Checks SerialPortList: it looks up paths by one-based COM number, turns the setting text into a
 * list and back, and scans a folder for serial device names. The scan test writes files with
 * device-like names into a TempFolder. It expects only ttyS, ttyUSB and ttyACM names that end in
 * digits, listed group by group in that order and sorted by number within each group.
 */
#include "SerialPortList.h"
#include "TempFolder.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

TEST(SerialPortListTest, ComNumberIsOneBasedEntry)
{
    SerialPortList list({"/dev/ttyS0", "/tmp/pair/a"});
    EXPECT_EQ(list.Path(1), "/dev/ttyS0");
    EXPECT_EQ(list.Path(2), "/tmp/pair/a");
    // Index 0, indexes past the end and negative indexes all give an empty path instead of
    // failing.
    EXPECT_EQ(list.Path(0), "");
    EXPECT_EQ(list.Path(3), "");
    EXPECT_EQ(list.Path(-1), "");
}

TEST(SerialPortListTest, SettingTextRoundTrips)
{
    // Blanks around each entry are trimmed and empty entries between semicolons are dropped, but
    // the space inside the second path is kept.
    SerialPortList list = SerialPortList::Parse(" /dev/ttyUSB0 ;;/tmp/x y/a; ");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Path(1), "/dev/ttyUSB0");
    EXPECT_EQ(list.Path(2), "/tmp/x y/a");
    EXPECT_EQ(list.ToText(), "/dev/ttyUSB0;/tmp/x y/a");
    EXPECT_EQ(SerialPortList::Parse(list.ToText()).Paths(), list.Paths());
    EXPECT_EQ(SerialPortList::Parse("").Count(), 0);
}

TEST(SerialPortListTest, ScanListsTheThreeGroupsInNumericOrder)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string& dir = folder.path;
    for (const char* name : {"ttyUSB1", "ttyS10", "ttyACM0", "ttyS2", "ttyUSB0", "ttyS", "ttySx", "tty0",
                             "ttyS1a", "null"})
        folder.Write(name, std::string(1, '\0'));
    // ttyS2 comes before ttyS10, so the sort is by number, not by text. Bare ttyS, names with
    // trailing letters, and other kinds of names are left out.
    const std::vector<std::string> expected = {dir + "/ttyS2", dir + "/ttyS10", dir + "/ttyUSB0",
                                               dir + "/ttyUSB1", dir + "/ttyACM0"};
    EXPECT_EQ(SerialPortList::Scan(dir).Paths(), expected);
    // Scanning a folder that no longer exists gives an empty list rather than an error.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(SerialPortList::Scan(dir).Count(), 0);
}

}  // namespace
