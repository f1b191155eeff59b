/*
 * Checks the DataItems catalogue against a tab-separated fixture of expected rows, each giving a
 * wide label, label, key, tree path, decimals, flags and the kinds that list it. LoadRows reads
 * the fixture, SchemaFor nests the rows' paths into a parenthesised schema rooted at KV4410, and
 * Tree builds an xtree from that text, so each DataItems is built against a tree holding the paths
 * the rows name. The tests compare item order and count per kind, flags, node identity and the
 * Time formatter. They also check that a schema lacking a path a kind needs makes the constructor
 * throw xmlError.
 */
#include "DataItems.h"
#include "ModelKind.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"
#include "xtreefuncs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One line of catalogue_rows.tsv: the expected catalogue, row by row.
struct ExpectedRow
{
    // Compared with the item's wide label only after Utf8 converts it, so labels with µ or ° match
    // byte for byte.
    std::string wideLabel;  // UTF-8
    std::string label;
    std::string key;
    std::string path;
    int decimals = 0;
    int flags = 0;
    // Set by a "K+" prefix on the flags column: the item's flags must then also carry
    // ExpectedKindMask for the kind under test.
    bool withKindMask = false;
    // Kinds whose catalogue contains this row, read from the comma-separated last column.
    std::vector<int> kinds;
};

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    // getline yields no field after a final separator, so one is added: "a\tb\t" gives "a", "b"
    // and "". An empty text gives no fields, and "a,,b" keeps its empty middle field.
    if (!text.empty() && text.back() == separator)
        fields.emplace_back();
    return fields;
}

std::vector<ExpectedRow> LoadRows()
{
    // The two adjacent literals join into one path. A missing file yields no rows rather than an
    // error, which FixtureHoldsTheWholeTable then reports.
    std::ifstream in(KV_SOURCE_DIR "/tests/shared/dataitems/catalogue_rows.tsv");
    std::vector<ExpectedRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = Split(line, '\t');
        // Exactly seven columns: wide label, label, key, path, decimals, flags, kinds. Any other
        // count stops the test with the offending line.
        if (f.size() != 7)
            throw std::runtime_error("bad fixture line: " + line);
        ExpectedRow row{f[0], f[1], f[2], f[3], std::stoi(f[4]), 0, false, {}};
        std::string flags = f[5];
        // rfind at position 0 is a prefix test. For "K+10" the mask flag is set and "10" is left
        // for the hex parse below.
        if (flags.rfind("K+", 0) == 0) {
            row.withKindMask = true;
            flags = flags.substr(2);
        }
        // The flags are hexadecimal: "K+10" gives 0x10, and for kind 0 the expected flags become
        // 0x2 | 0x10 = 0x12.
        row.flags = std::stoi(flags, nullptr, 16);
        for (const std::string& kind : Split(f[6], ','))
            row.kinds.push_back(std::stoi(kind));
        rows.push_back(row);
    }
    return rows;
}

// The extra mask expected on K+ rows: kind 0 gets 0x2, kinds 1 and 5 get 0x3, and every other kind
// gets 0x7.
int ExpectedKindMask(int kind)
{
    switch (kind) {
    case 0:
        return 0x2;
    case 1:
    case 5:
        return 0x3;
    default:
        return 0x7;
    }
}

// Encodes each wchar_t on its own as one, two or three UTF-8 bytes. For example, U+00B5 (µ) is
// below 0x800 and gives 0xC2 then 0xB5. A null pointer gives an empty string.
std::string Utf8(const wchar_t* wide)
{
    std::string out;
    for (; wide && *wide; ++wide) {
        const auto c = static_cast<unsigned>(*wide);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A schema holding every path of the rows except the one left out.
struct SchemaNode
{
    // A std::map keys children by name, so a path prefix shared by many rows is added once and
    // Write emits siblings in sorted order.
    std::map<std::string, SchemaNode> children;

    // Emits "(name", then each child in turn, then ")". A root KV4410 whose child Data holds Time
    // gives "(KV4410(Data(Time)))".
    void Write(const std::string& name, std::string& out) const
    {
        out += "(" + name;
        for (const auto& [child, node] : children)
            node.Write(child, out);
        out += ")";
    }
};

// Skips rows with no path and any row whose whole path equals leftOut. "(KV4410(Data(Time)" splits
// on '(' into "", "KV4410", "Data" and "Time)"; the ')' is dropped, and Data then Time nest under
// the root.
std::string SchemaFor(const std::vector<ExpectedRow>& rows, const std::string& leftOut = "")
{
    SchemaNode root;
    for (const ExpectedRow& row : rows) {
        if (row.path.empty() || row.path == leftOut)
            continue;
        SchemaNode* node = &root;
        std::vector<std::string> names = Split(row.path, '(');
        for (std::string name : names) {
            if (!name.empty() && name.back() == ')')
                name.pop_back();
            // The root name is skipped here because Write adds it once as the outermost node.
            if (!name.empty() && name != "KV4410")
                node = &node->children[name];
        }
    }
    std::string schema;
    root.Write("KV4410", schema);
    return schema;
}

std::unique_ptr<xtree> Tree(const std::string& schema)
{
    std::istringstream in(schema);
    return xtreefuncs::BuildTree(in);
}

class DataItemsTest : public ::testing::Test
{
protected:
    // Members initialise in declaration order, so rows is loaded before tree's initialiser reads
    // it. Both are rebuilt for every test.
    std::vector<ExpectedRow> rows = LoadRows();
    std::unique_ptr<xtree> tree = Tree(SchemaFor(rows));
};

TEST_F(DataItemsTest, FixtureHoldsTheWholeTable)
{
    EXPECT_EQ(rows.size(), 75u);
}

TEST_F(DataItemsTest, EachKindGetsItsRowsInTableOrder)
{
    // For kinds 0 to 6, the catalogue must hold exactly the fixture rows that list that kind, in
    // fixture order; index counts those rows.
    for (int kind = 0; kind <= 6; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const DataItems items(tree.get(), kind);
        int index = 0;
        for (const ExpectedRow& row : rows) {
            if (std::find(row.kinds.begin(), row.kinds.end(), kind) == row.kinds.end())
                continue;
            SCOPED_TRACE(row.wideLabel);
            ASSERT_LT(index, items.Count());
            const Item* item = items.GetItem(index);
            EXPECT_EQ(Utf8(item->GetWideLabel()), row.wideLabel);
            EXPECT_EQ(Utf8(items.GetWideLabel(index)), row.wideLabel);
            EXPECT_EQ(item->GetLabel(), row.label);
            EXPECT_EQ(items.GetLabel(index), row.label);
            EXPECT_EQ(item->GetKey(), row.key);
            EXPECT_EQ(item->GetDecimals(), row.decimals);
            // Rows without K+ must carry exactly their own flags. K+ rows must also carry the
            // kind's mask.
            EXPECT_EQ(item->GetFlags(), row.withKindMask ? (ExpectedKindMask(kind) | row.flags) : row.flags);
            if (row.path.empty())
                EXPECT_EQ(item->GetNode(), nullptr);
            else
                EXPECT_EQ(item->GetNode(), tree->Query(row.path.c_str()));
            // Only the item labelled Time has a format item.
            EXPECT_EQ(item->GetFormatItem() != nullptr, row.wideLabel == "Time");
            ++index;
        }
        // Fails if the catalogue holds items beyond the rows the fixture gives this kind.
        EXPECT_EQ(items.Count(), index);
    }
}

TEST_F(DataItemsTest, ItemCountsPerKind)
{
    const std::pair<int, int> counts[] = {{Model4410, 71}, {Model4410Disconnected, 71}, {Model4420A, 54},
                                          {Model4420ADisconnected, 54}, {Model4420DS, 51},
                                          {Model4420DSDisconnected, 51}, {ModelUnrecognised, 53}};
    for (const auto& [kind, count] : counts) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(DataItems(tree.get(), kind).Count(), count);
    }
}

TEST_F(DataItemsTest, KindMaskDecidesOutputAndAnalogUse)
{
    // Returns -1 when the kind has no item with that label; the last check uses this to prove
    // Block Temperature is absent for Model4420A.
    auto flagsOf = [&](int kind, const wchar_t* label) {
        const DataItems items(tree.get(), kind);
        for (int i = 0; i < items.Count(); ++i)
            if (std::wstring(items.GetWideLabel(i)) == label)
                return items.GetItem(i)->GetFlags();
        return -1;
    };
    EXPECT_EQ(flagsOf(Model4420DS, L"CO2 (µmol/mol)"), 0x13);
    EXPECT_EQ(flagsOf(Model4410, L"CO2 (µmol/mol)"), 0x17);
    EXPECT_EQ(flagsOf(ModelUnrecognised, L"CO2 (µmol/mol)"), 0x12);
    EXPECT_EQ(flagsOf(Model4410, L"Block Temperature (°C)"), 0x5);
    EXPECT_EQ(flagsOf(Model4420A, L"Block Temperature (°C)"), -1);
}

TEST_F(DataItemsTest, NoOutputKeyRepeatsWithinAKind)
{
    for (int kind = 0; kind <= 6; ++kind) {
        const DataItems items(tree.get(), kind);
        std::map<std::string, int> seen;
        for (int i = 0; i < items.Count(); ++i) {
            const std::string key = items.GetItem(i)->GetKey();
            // Items with an empty key are allowed to repeat; every other key must appear once per
            // kind.
            if (!key.empty()) {
                EXPECT_EQ(++seen[key], 1) << key << " in kind " << kind;
            }
        }
    }
}

TEST_F(DataItemsTest, WithoutATreeNoItemHasANode)
{
    // With no tree the catalogue still has its 71 Model4410 items, and no item has a node.
    const DataItems items(nullptr, Model4410);
    ASSERT_EQ(items.Count(), 71);
    for (int i = 0; i < items.Count(); ++i)
        EXPECT_EQ(items.GetItem(i)->GetNode(), nullptr);
}

TEST_F(DataItemsTest, ASchemaLackingAPathYieldsNoCatalogue)
{
    // Each case leaves one path out of the schema. Building Model4410 must then throw xmlError
    // with that query message; reaching ADD_FAILURE means the catalogue built anyway.
    const struct
    {
        const char* path;
        const char* message;
    } cases[] = {
        {"(KV4410(SonicData(AnemDiag)", "Could not process query: AnemDiag in :KV4410 SonicData AnemDiag "},
        {"(KV4410(Data(Time)", "Could not process query: Time in :KV4410 Data Time "},
        {"(KV4410(Outputs(Logging(HTCVin)", "Could not process query: HTCVin in :KV4410 Outputs Logging HTCVin "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::unique_ptr<xtree> partial = Tree(SchemaFor(rows, c.path));
        try {
            DataItems items(partial.get(), Model4410);
            ADD_FAILURE() << "built " << items.Count() << " items";
        } catch (const xmlError& e) {
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
    // A kind that does not use the missing path builds.
    const std::unique_ptr<xtree> partial = Tree(SchemaFor(rows, "(KV4410(Outputs(Logging(HTCVin)"));
    // Model4420A never queries the HTCVin path, so it still builds all 54 items.
    EXPECT_EQ(DataItems(partial.get(), Model4420A).Count(), 54);
}

TEST_F(DataItemsTest, TimeShowsWithoutMilliseconds)
{
    // In Model4420DS the second item is Time, whose decimals are -1.
    const DataItems items(tree.get(), Model4420DS);
    const Item* time = items.GetItem(1);
    ASSERT_EQ(time->GetLabel(), "Time");
    ASSERT_EQ(time->GetDecimals(), -1);
    // ApplyText writes a value into the shared tree, and the item's node then reads it back.
    tree->ApplyText("(KV4410(Data(Time 12:34:56:789)))", true);
    std::string text = time->GetNode()->GetValue();
    time->GetFormatItem()->Format(text);
    EXPECT_EQ(text, "12:34:56");

    // The expected results cut the text at its last colon: "12:34" gives "12", ":" gives "",
    // "a:b:" gives "a:b", and text with no colon is kept whole.
    const std::pair<std::string, std::string> cases[] = {
        {"12:34:56:789", "12:34:56"}, {"12:34", "12"}, {"plain", "plain"}, {"", ""}, {":", ""}, {"a:b:", "a:b"}};
    for (const auto& [input, shown] : cases) {
        std::string value = input;
        FormatItem().Format(value);
        EXPECT_EQ(value, shown) << input;
    }
}

TEST_F(DataItemsTest, IndexOutsideTheCatalogueThrows)
{
    const DataItems items(tree.get(), Model4420DS);
    // Both Count() and -1 lie outside the range 0 to Count()-1.
    EXPECT_THROW(items.GetItem(items.Count()), std::out_of_range);
    EXPECT_THROW(items.GetLabel(-1), std::out_of_range);
}

// The schema shipped with the programs defines every path of the catalogue.
TEST_F(DataItemsTest, ShippedSchemaHoldsEveryPath)
{
    // KV_RESOURCES_DIR supplies the folder of the DTD. Every row path must be queryable in that
    // schema, and every kind must build against it.
    std::ifstream in(KV_RESOURCES_DIR "/4410tree.dtd");
    ASSERT_TRUE(in) << "no schema file";
    const std::unique_ptr<xtree> shipped = xtreefuncs::BuildTree(in);
    for (const ExpectedRow& row : rows) {
        if (row.path.empty())
            continue;
        EXPECT_NO_THROW(shipped->Query(row.path.c_str())) << row.path;
    }
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_NO_THROW(DataItems(shipped.get(), kind)) << kind;
}

} // namespace
