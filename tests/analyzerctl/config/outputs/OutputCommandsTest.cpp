/*
 * Tests the pure helpers that build pieces of the Outputs command and the text beside it, with no
 * window or link. SetupPiece, the DAC and port sections are checked against exact strings,
 * DelayCaptions against worked millisecond sums, and AcceptsFloatKey against single characters,
 * including whether minus is allowed.
 */
#include "OutputCommands.h"

#include <gtest/gtest.h>

namespace {

TEST(OutputCommands, SetupPieceJoinsDelayBandwidthAndAddress)
{
    EXPECT_EQ(SetupPiece(3, "10", 1), "(Delay 3)(BW 10)(SDM(Address 1))");
    EXPECT_EQ(SetupPiece(0, "0", 14), "(Delay 0)(BW 0)(SDM(Address 14))");
}

// Each step adds 6.667 ms and the total is rounded to one decimal: 172 + 1 × 6.667 = 178.667 shows
// as 178.7, and 130 + 32 × 6.667 = 343.344 shows as 343.3.
TEST(OutputCommands, DelayCaptionsAddSixPointSixSixSevenMillisecondsPerStep)
{
    const struct {
        int interval;
        const char* dac;
        const char* serial;
    } cases[] = {
        {0, "DAC: 172+(0*6.667)=172.0 ms", "SDM/RS232/Ethernet: 130+(0*6.667)=130.0 ms"},
        {1, "DAC: 172+(1*6.667)=178.7 ms", "SDM/RS232/Ethernet: 130+(1*6.667)=136.7 ms"},
        {3, "DAC: 172+(3*6.667)=192.0 ms", "SDM/RS232/Ethernet: 130+(3*6.667)=150.0 ms"},
        {32, "DAC: 172+(32*6.667)=385.3 ms", "SDM/RS232/Ethernet: 130+(32*6.667)=343.3 ms"},
    };
    for (const auto& c : cases) {
        const auto [dac, serial] = DelayCaptions(c.interval);
        EXPECT_EQ(dac, c.dac) << c.interval;
        EXPECT_EQ(serial, c.serial) << c.interval;
    }
}

// DAC i gets a full scale of i followed by "0.00", so DAC 1 has 10.00 and DAC 6 has 60.00; the
// Dac6 check needs DacCount to reach six.
std::vector<DacSetting> SixDacs()
{
    std::vector<DacSetting> dacs;
    for (int i = 1; i <= DacCount; ++i)
        dacs.push_back({"CO2MMOL", "0.00", std::to_string(i) + "0.00", "9.9"});
    return dacs;
}

TEST(OutputCommands, DacsThreeToSixGoOnlyToKindsThatHaveThem)
{
    const struct {
        ModelKind kind;
        bool six;
    } cases[] = {{ModelUnrecognised, false}, {Model4420DS, false}, {Model4410, true},       {Model4420A, true},
                 {Model4410Disconnected, true}, {Model4420DSDisconnected, false}, {Model4420ADisconnected, true}};
    for (const auto& c : cases) {
        // The first two DACs are always sent; DACs three to six are expected only for the kinds
        // marked six, and the same loop checks that only the DS kinds count as Ethernet-only.
        const std::string piece = DacPiece(SixDacs(), c.kind);
        EXPECT_EQ(piece.rfind("(Dac1(Source CO2MMOL)(Zero 0.00)(Full 10.00))"
                              "(Dac2(Source CO2MMOL)(Zero 0.00)(Full 20.00))",
                              0),
                  0u)
            << piece;
        EXPECT_EQ(piece.find("(Dac3") != std::string::npos, c.six) << c.kind;
        EXPECT_EQ(piece.find("(Dac6(Source CO2MMOL)(Zero 0.00)(Full 60.00))") != std::string::npos, c.six) << c.kind;
        EXPECT_EQ(HasOnlyEthernetOutput(c.kind), c.kind == Model4420DS || c.kind == Model4420DSDisconnected);
    }
}

TEST(OutputCommands, SetPointSourceSendsOnlyItsVoltageAsTyped)
{
    std::vector<DacSetting> dacs = SixDacs();
    // A set-point DAC drops its zero and full values, so even the non-numeric "abc" is never sent,
    // and only Set goes, as typed.
    dacs[1] = {SetPointKey, "abc", "", "2.5"};
    EXPECT_EQ(DacPiece(dacs, Model4420DS),
              "(Dac1(Source CO2MMOL)(Zero 0.00)(Full 10.00))(Dac2(Source SETPOINT)(Set 2.5))");
}

TEST(OutputCommands, SerialLineEndingIsQuotedAndTheEthernetOneBare)
{
    PortOutput port;
    port.baud = "9600";
    port.freq = "10";
    port.eol = "0A";
    port.labels = true;
    port.verbose = true;
    port.items = {{"CO2D", true}, {"H2OD", false}};
    // The serial line ending goes in quotes and the Ethernet one bare; verbose is written as the
    // IM piece.
    EXPECT_EQ(Rs232Section(port),
              "(RS232(Baud 9600)(Freq 10)(EOL \"0A\")(DiagRec FALSE)(Labels TRUE)(IM TRUE)(CO2D TRUE)(H2OD FALSE))");
    port.eol = "0D0A";
    port.diagRec = true;
    port.verbose = false;
    EXPECT_EQ(EnetSection(port),
              "(ENet(Freq 10)(EOL 0D0A)(DiagRec TRUE)(Labels TRUE)(IM FALSE)(CO2D TRUE)(H2OD FALSE))");
}

TEST(OutputCommands, FloatFieldsTakeDigitsPointExponentAndMinusWhereAllowed)
{
    // The backspace character is in this list, so deleting is always allowed in float fields.
    for (char key : std::string("0123456789.eE\b")) {
        EXPECT_TRUE(AcceptsFloatKey(key, true)) << key;
        EXPECT_TRUE(AcceptsFloatKey(key, false)) << key;
    }
    EXPECT_TRUE(AcceptsFloatKey('-', true));
    EXPECT_FALSE(AcceptsFloatKey('-', false));
    for (char key : std::string("+ ,aX(")) {
        EXPECT_FALSE(AcceptsFloatKey(key, true)) << key;
    }
}

} // namespace
