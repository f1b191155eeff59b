/*
 * Checks the default ini files under the resources folder against the item catalogue and the
 * controls that read them. Entries rebuilds, from DataItems, the list offered for one kind of
 * data. The tests check that every view label, and the chart's stored index, names an entry of
 * that list for each of kinds 0 to 6. The connect file must hold a key for each control of the
 * connect pages, and the two port values are checked.
 */
#include "DataItems.h"
#include "IniFile.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Folder holding the default ini files, built from the resources path that KV_RESOURCES_DIR gives
// at compile time.
const std::string defaults = std::string(KV_RESOURCES_DIR) + "/defaults/";

std::string Utf8(const wchar_t* text)
{
    // Labels are wide strings. Converting them to UTF-8 lets them compare with the std::string
    // values read from the ini files, including non-ASCII text such as µ.
    return QString::fromWCharArray(text).toStdString();
}

// Entry texts of a list built from the catalogue the way the windows build them.
std::vector<std::string> Entries(int kind, int flagMask, bool skipTimeColumns)
{
    const DataItems items(nullptr, kind);
    std::vector<std::string> entries;
    for (int i = 0; i < items.Count(); ++i) {
        const Item* item = items.GetItem(i);
        const std::string label = Utf8(item->GetWideLabel());
        // An item is kept only when its flags share at least one bit with flagMask.
        if (!(item->GetFlags() & flagMask))
            continue;
        // Dropping these three columns shifts the position of every later entry, which matters
        // where a file stores an index instead of a label.
        if (skipTimeColumns && (label == "Date" || label == "Time" || label == "Sequence Number"))
            continue;
        entries.push_back(label);
    }
    return entries;
}

TEST(DefaultFilesTest, ViewLabelsAreOfferedByThePickerOfEveryKind)
{
    const IniFile view(defaults + "view-default.ini");
    // Each of the seven view labels must appear in the list of every kind from 0 to 6.
    for (int kind = 0; kind <= 6; ++kind) {
        const auto entries = Entries(kind, 0x1 | 0x2 | 0x100, false);
        for (int n = 1; n <= 7; ++n) {
            // A missing label reads as empty and then fails the search.
            const std::string label = view.ReadString("view" + std::to_string(n), "label", "");
            SCOPED_TRACE("kind " + std::to_string(kind) + ", view" + std::to_string(n) + ": " + label);
            EXPECT_NE(std::find(entries.begin(), entries.end(), label), entries.end());
        }
    }
}

TEST(DefaultFilesTest, ChartOptionsHoldEveryKeyAndAValidItemForEveryKind)
{
    const IniFile chart(defaults + "chartoptions-default.ini");
    for (const char* key : {"cbChoices", "cbChoicesRight", "leftColorBox", "rightColorBox", "chkLAutoScale",
                            "chkRAutoScale", "rbSeconds", "rbMinutes", "rbDecTime", "txtXmax", "txtYmax",
                            "txtYmin", "txtYmaxRight", "txtYminRight"})
        EXPECT_TRUE(chart.ValueExists("frmChartOptions", key)) << key;
    // The chart file stores a position in the list, not a label, and a missing key reads as -1.
    const int left = chart.ReadInteger("frmChartOptions", "cbChoices", -1);
    for (int kind = 0; kind <= 6; ++kind) {
        const auto entries = Entries(kind, 0x1 | 0x2 | 0x8, true);
        // Stops the test before the index is used when it falls past the end of the list.
        ASSERT_LT(left, static_cast<int>(entries.size()));
        // The same stored position must name the same item for every kind.
        EXPECT_EQ(entries[static_cast<size_t>(left)], "CO2 (µmol/mol)") << "kind " << kind;
    }
}

TEST(DefaultFilesTest, ConnectHoldsEveryControlOfTheConnectPages)
{
    const IniFile connect(defaults + "connect-default.ini");
    std::vector<std::string> keys = {"tsEthernet", "tsSerial", "tsDisconnect", "tsReconnect", "cbEthFreq",
                                     "cbIPHistory", "cbSerialBaud", "cbSerialFreq", "txtAddr", "txtPort",
                                     "txtIPV6Addr", "txtStatusPort", "chk_port_forwarded_gd23_IP_address",
                                     "rbRunOpenPathA", "rbRunClosedPath", "rbRunOpenPathDS", "spinPort"};
    // The IP history has twenty numbered keys, txtIPHistory0 to txtIPHistory19.
    for (int i = 0; i < 20; ++i)
        keys.push_back("txtIPHistory" + std::to_string(i));
    for (const auto& key : keys)
        EXPECT_TRUE(connect.ValueExists("pcConTypes", key)) << key;
    // Ports are read back as text.
    EXPECT_EQ(connect.ReadString("pcConTypes", "txtPort", ""), "4410");
    EXPECT_EQ(connect.ReadString("pcConTypes", "txtStatusPort", ""), "5050");
}

} // namespace
