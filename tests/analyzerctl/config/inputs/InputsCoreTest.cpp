/*
 * Unit tests for pure text builders, with no window, link or tree involved. They cover the Inputs
 * command pieces, the unit lists offered for each aux type, and the DSI host name normalisation
 * and its command text.
 */
#include "AuxInputLists.h"
#include "DsiList.h"
#include "InputsCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Only the UserEntered source appends its UserVal; Measured and Aux drop the value.
TEST(InputsCommand, SourcesSendTheUserValueOnlyWhenUserEntered)
{
    const struct {
        InputSource input;
        const char* piece;
    } cases[] = {
        {{"Measured", "21.5"}, "(Temperature(Source Measured))"},
        {{"UserEntered", "21.5"}, "(Temperature(Source UserEntered)(UserVal 21.5))"},
        {{"Aux", "21.5"}, "(Temperature(Source Aux))"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.piece);
        EXPECT_EQ(SourcePiece("Temperature", one.input), one.piece);
    }
}

TEST(InputsCommand, AuxPiecesAndTheWholeText)
{
    // The bool chooses whether Name and Units are written; when false, only A and B appear.
    EXPECT_EQ(AuxPiece({"Aux3", true, "U", "m/s", "1", "0"}), "(Aux3(Name U)(Units m/s)(A 1)(B 0))");
    EXPECT_EQ(AuxPiece({"Aux", false, "U", "m/s", "2.5", "-0.1"}), "(Aux(A 2.5)(B -0.1))");
    // The aux text is inserted verbatim after the two sources. InputBW follows in a separate
    // Outputs group, written with a space after "Outputs".
    EXPECT_EQ(InputsCommand({"Measured", ""}, {"UserEntered", "98.6"}, "(Aux(A 1)(B 0))", "5"),
              "(Inputs(Temperature(Source Measured))(Pressure(Source UserEntered)(UserVal 98.6))(Aux(A 1)(B 0)))"
              "(Outputs (InputBW 5))");
}

// Indexes -1 and 6, outside 1 to 5, get the same full list as index 0.
TEST(AuxInputLists, EachTypeOffersItsUnits)
{
    const struct {
        int index;
        Strings units;
    } cases[] = {
        {-1, {"Other", "m/s", "cm/s", "Volts", "K", "C"}}, {0, {"Other", "m/s", "cm/s", "Volts", "K", "C"}},
        {1, {"m/s", "cm/s", "Volts"}},                     {2, {"m/s", "cm/s", "Volts"}},
        {3, {"m/s", "cm/s", "Volts"}},                     {4, {"K", "C", "Volts"}},
        {5, {"m/s", "cm/s", "Volts"}},                     {6, {"Other", "m/s", "cm/s", "Volts", "K", "C"}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.index);
        EXPECT_EQ(UnitsForType(one.index), one.units);
    }
    EXPECT_EQ(sonicOutputTypes, (Strings{"Other", "U", "V", "W", "Ts", "SOS"}));
}

TEST(DsiList, HostNameCommand)
{
    // An empty entry, "-" and "None" all become "None"; any other name passes through unchanged.
    EXPECT_EQ(HeadHostName(""), "None");
    EXPECT_EQ(HeadHostName("-"), "None");
    EXPECT_EQ(HeadHostName("None"), "None");
    EXPECT_EQ(HeadHostName("dsi-1234"), "dsi-1234");
    EXPECT_EQ(HostNameCommand("dsi-1234"), "(KV4420DS(HostName dsi-1234))");
}

} // namespace
