/*
 * Tests the helpers behind the calibration and configuration windows, without any window. These
 * are the text built from a schema tree for each section mask, the renaming done on a loaded file,
 * the check that text reads as configuration, backup file names, the windowed slope buffer, and
 * the grid writer driven through a fake grid. Each test builds its own tree from the schema, so
 * applied text never carries from one test into the next. The fake grid records every column count
 * it is given, so the order of the writer's calls can be checked as well as its result.
 */
#include "ConfigFileText.h"
#include "GridWriter.h"
#include "SlopeBuffer.h"
#include "xnode.h"
#include "xtree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <utility>

namespace {

// Reads the schema file from the resources folder and builds a fresh, empty tree from it. The
// caller owns the tree.
std::unique_ptr<xtree> SchemaTree()
{
    std::ifstream schema(KV_RESOURCES_DIR "/4410tree.dtd");
    return xtreefuncs::BuildTree(schema);
}

// One instrument's state, with live output settings that differ from those
// found at connection.
constexpr const char* Instrument =
    "(KV4410(EmbeddedSW(Model KV-4410)(Version 8.9.5)(DSP 2.1)(FPGA 7))"
    "(Inputs(Aux(Name a1)))"
    "(Outputs(BW 10)(RS232(Baud 57600))(Logging(Freq 10)))"
    "(OrigCfg(RS232(Baud 9600))(ENet(Freq 20)))"
    "(Calibrate(ZeroCO2(Date \"Mar 5 2024 at 9:07:02\")(Val 0.9981)))"
    "(Coef(Current(SerialNo 72H-0815)(CO2(A 1.5))))"
    "(CH4(Head 1))(Reg(Reg7 3))(Clock(Zone UTC))(FlowBox(State 1)))";

} // namespace

// The mask 127 sets all seven low bits, so every section is written in one line.
TEST(ConfigFileText, SectionsInFileOrderOnOneLine)
{
    auto tree = SchemaTree();
    tree->ApplyText(Instrument, true);
    const std::string all = ConfigurationText(*tree, 127);
    EXPECT_EQ(all.find('\n'), std::string::npos);
    EXPECT_EQ(all.rfind("(ConfigInfo Model: KV-4410 ARM Version: 8.9.5 DSP Version: 2.1 FPGA Version: 7)(Inputs", 0), 0u);
    std::size_t last = 0;
    // The markers must appear in this order. The connection-time RS-232 group from OrigCfg is
    // written as a second Outputs group, placed between the first Outputs group and Calibrate.
    for (const char* marker : {"(Inputs(", "(Outputs(BW 10)", "(Outputs(RS232(Baud 9600)", "(Calibrate(", "(Coef(",
                               "(Outputs(Logging(Freq 10)", "(CH4(Head 1))(MeteoDevices", "(Reg(Reg7 3))",
                               "(Clock(PTP", "(FlowBox(BusAddress"}) {
        const std::size_t at = all.find(marker);
        ASSERT_NE(at, std::string::npos) << marker << " in " << all;
        EXPECT_GT(at, last) << marker;
        last = at;
    }
    // Only the OrigCfg baud (9600) is written; the live Outputs value never reaches the file.
    EXPECT_EQ(all.find("57600"), std::string::npos) << "the live RS-232 settings are not saved";
    EXPECT_EQ(all.find("(Network"), std::string::npos);

    // The backup mask starts straight at Calibrate with no ConfigInfo header, followed by the Coef
    // group, and ends on a closing parenthesis.
    const std::string backup = ConfigurationText(*tree, BackupMask);
    EXPECT_EQ(backup.rfind("(Calibrate(ZeroCO2(Date \"Mar 5 2024 at 9:07:02\")(Val 0.9981))", 0), 0u) << backup;
    const std::size_t coef = backup.find(")(Coef(Current(SerialNo 72H-0815)");
    ASSERT_NE(coef, std::string::npos);
    EXPECT_EQ(backup.back(), ')');
    // A zero mask selects no section and gives an empty string, not a header.
    EXPECT_EQ(ConfigurationText(*tree, 0), "");
}

// Round trip: the file's connection-time outputs land in OrigCfg of a tree whose live baud
// differs. The live 115200 survives while OrigCfg takes 9600 and the ENet frequency 20.
TEST(ConfigFileText, SavedOutputsLoadIntoTheSettingsFoundAtConnection)
{
    auto source = SchemaTree();
    source->ApplyText(Instrument, true);
    const std::string file = ConfigurationText(*source, SectionOutputs | SectionInfo);

    auto target = SchemaTree();
    target->ApplyText("(KV4410(Outputs(RS232(Baud 115200))))", true);
    // The loaded text is a list of top-level groups, so it is wrapped in the root node before it
    // is applied.
    target->ApplyText(("(KV4410" + LoadedText(file) + ")").c_str(), true);
    EXPECT_EQ(target->Query("(KV4410(OrigCfg(RS232(Baud)")->GetValue(), "9600");
    EXPECT_EQ(target->Query("(KV4410(OrigCfg(ENet(Freq)")->GetValue(), "20");
    EXPECT_EQ(target->Query("(KV4410(Outputs(RS232(Baud)")->GetValue(), "115200");
    EXPECT_EQ(target->Query("(KV4410(Outputs(BW)")->GetValue(), "10");
}

TEST(ConfigFileText, OnlyTheFirstRs232GroupIsRenamed)
{
    // Only the first Outputs group that holds RS232 becomes OrigCfg. Text without one, and the
    // empty string, come back unchanged.
    const std::map<std::string, std::string> cases = {
        {"(Outputs(RS232(Baud 1)))(Outputs(RS232(Baud 2)))", "(OrigCfg(RS232(Baud 1)))(Outputs(RS232(Baud 2)))"},
        {"(Outputs(BW 5))", "(Outputs(BW 5))"},
        {"", ""},
    };
    for (const auto& [content, loaded] : cases)
        EXPECT_EQ(LoadedText(content), loaded) << content;
}

// First checks that a full file written by ConfigurationText passes. The cases then cover what
// passes: balanced groups, CR/LF between them. They also cover what fails: empty or blank text,
// unbalanced parentheses, text outside a group, a space or nothing after an opening parenthesis, a
// NUL, a control byte, and non-ASCII bytes.
TEST(ConfigFileText, OnlyTreeTextReadsAsConfiguration)
{
    auto source = SchemaTree();
    source->ApplyText(Instrument, true);
    EXPECT_TRUE(IsConfigurationText(ConfigurationText(*source, 127))) << "every file the program writes";

    const std::pair<std::string, bool> cases[] = {
        {"(Calibrate(ZeroCO2(Val 0.9981)))", true},
        {"(Outputs(BW 5))\r\n(Coef)\n", true},
        {"", false},
        {" \n", false},
        {"(Outputs(BW 5)", false},
        {"(Outputs(BW 5)))", false},
        {"Outputs(BW 5)", false},
        {"(Outputs(BW 5))trailing", false},
        {"(Outputs(BW 5)junk(Delay 3))", false},
        {"( BW 5)", false},
        {"()", false},
        {std::string("(Outputs(BW 5") + '\0' + "))", false},
        {"(Outputs(BW \x06 5))", false},
        {"(Outputs(BW \xc3\xa9))", false},
    };
    for (const auto& [content, accepted] : cases)
        EXPECT_EQ(IsConfigurationText(content), accepted) << content;
}

// tm_year counts from 1900 and tm_mon from zero, so these fields mean 2024-03-05 09:07:02. The
// name keeps '-' and '.' but turns '/', newline, tab and DEL into '_'. An empty name still gets
// the leading '_' before the time.
TEST(ConfigFileText, BackupNames)
{
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 9;
    time.tm_min = 7;
    time.tm_sec = 2;
    const std::pair<std::string, std::string> cases[] = {
        {"gas-01", "gas-01_2024-03-05_09-07-02"},
        {"../../etc/x", ".._.._etc_x_2024-03-05_09-07-02"},
        {"a\nb\tc\x7f", "a_b_c__2024-03-05_09-07-02"},
        {"", "_2024-03-05_09-07-02"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(BackupName(name, time), expected) << name;
}

// Each case pushes samples that rise by perSecond per second at the given rate. It then expects
// the slope per second, within 2% plus 1e-7, and whether the window has filled.
TEST(SlopeBuffer, RampsAndWindows)
{
    struct Case {
        const char* name;
        int window;
        float rate;
        double perSecond;
        int pushes;
        float slope;
        bool full;
    };
    // At 10 Hz a window of 200 takes 200 pushes to fill, so 199 is not full. Window 0 reads as
    // full with slope 0. A window of 1000 at 50 Hz is already full after 500 pushes.
    const Case cases[] = {
        {"constant at 10 Hz", 200, 10, 0, 200, 0, true},
        {"CO2 ramp 1e-4/s", 200, 10, 1e-4, 250, 1e-4f, true},
        {"CO2 ramp 4e-5/s", 200, 10, 4e-5, 200, 4e-5f, true},
        {"one sample short of full", 200, 10, 2e-5, 199, 2e-5f, false},
        {"single sample", 20, 1, 5, 1, 0, false},
        {"below 1 Hz: window 0", 0, 0, 1, 30, 0, true},
        {"window above capacity is clamped", 1000, 50, 1e-3, 500, 1e-3f, true},
    };
    for (const Case& c : cases) {
        SlopeBuffer buffer(c.window, c.rate);
        for (int i = 0; i < c.pushes; ++i)
            buffer.Push(0.05 + c.perSecond * i / (c.rate > 0 ? c.rate : 1));
        EXPECT_NEAR(buffer.Slope(), c.slope, std::abs(c.slope) * 0.02 + 1e-7) << c.name;
        EXPECT_EQ(buffer.IsFull(), c.full) << c.name;
    }
}

// The first five samples (step 1000) are pushed before twenty of step 2. Window 20 keeps only the
// later ones, giving slope 2. After Clear, 40 samples of step 1 at rate 2 give 1 / 0.5 = 2 per
// second.
TEST(SlopeBuffer, HoldsOnlyTheLastWindowAndClearsOnRateChange)
{
    SlopeBuffer buffer(20, 1);
    for (int i = 0; i < 5; ++i)
        buffer.Push(1000.0 * i);
    for (int i = 0; i < 20; ++i)
        buffer.Push(2.0 * i);
    EXPECT_FLOAT_EQ(buffer.Slope(), 2.0f) << "the five early samples have dropped out";
    buffer.Clear();
    EXPECT_FALSE(buffer.IsFull());
    EXPECT_EQ(buffer.Slope(), 0.0f);
    buffer.SetWindow(40);
    buffer.SetRate(2);
    for (int i = 0; i < 40; ++i)
        buffer.Push(1.0 * i);
    EXPECT_TRUE(buffer.IsFull());
    EXPECT_FLOAT_EQ(buffer.Slope(), 2.0f) << "x advances by 1/rate";
}

namespace {

// Starts at 9 rows and 4 columns so the test can see whether the writer resizes or keeps them.
// SetCell's (column, row) is stored under the key (row, column).
class FakeGrid : public CellGrid {
public:
    int RowCount() const override { return rows; }
    int ColumnCount() const override { return columns; }
    void SetRowCount(int count) override { rows = count; }
    void SetColumnCount(int count) override
    {
        columns = count;
        columnCounts.push_back(count);
    }
    void SetCell(int column, int row, const std::string& text) override { cells[{row, column}] = text; }

    int rows = 9;
    int columns = 4;
    std::vector<int> columnCounts;
    std::map<std::pair<int, int>, std::string> cells;
};

} // namespace

// Four cells in the first row grow the column count one at a time, 1 to 4. Each NewRow adds a row:
// 2 after the first, 4 after three. Clear blanks every cell and goes back to (0, 0) but keeps 4
// rows and 4 columns. It issues no further column count, so columnCounts stays at four entries.
TEST(GridWriter, FillsRowByRowAndClearsWithoutShrinking)
{
    FakeGrid grid;
    grid.columns = 1;
    GridWriter writer(&grid);
    for (const char* text : {"a", "b", "c", "d"})
        writer.AddCell(text);
    EXPECT_EQ(grid.columnCounts, (std::vector<int>{1, 2, 3, 4})) << "the first header grows the columns one by one";
    writer.NewRow();
    writer.AddCell("e");
    EXPECT_EQ(grid.rows, 2);
    EXPECT_EQ((grid.cells[{1, 0}]), "e");
    writer.NewRow();
    writer.NewRow();
    EXPECT_EQ(grid.rows, 4);

    writer.Clear();
    EXPECT_EQ(grid.rows, 4);
    EXPECT_EQ(grid.columns, 4);
    for (const auto& [cell, text] : grid.cells)
        EXPECT_EQ(text, "") << cell.first << "," << cell.second;
    writer.AddCell("again");
    EXPECT_EQ((grid.cells[{0, 0}]), "again");
    EXPECT_EQ(grid.columnCounts.size(), 4u) << "widest is kept over a clear";
}

// Spare width is split equally. 90 − 60 = 30 gives +10 each. 100 − 107 = −7, divided by 2,
// truncates to −3 each, so 50 and 57 become 47 and 54.
TEST(GridWriter, ColumnsShareTheWidth)
{
    EXPECT_EQ(AutoSizeGridColumns({10, 20, 30}, 90), (std::vector<int>{20, 30, 40}));
    EXPECT_EQ(AutoSizeGridColumns({50, 57}, 100), (std::vector<int>{47, 54})) << "spare -3 truncates toward zero";
    EXPECT_TRUE(AutoSizeGridColumns({}, 100).empty());
}
