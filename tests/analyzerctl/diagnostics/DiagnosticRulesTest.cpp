/*
 * Table tests for the rules behind the diagnostics window: the text of each head row and DS flag
 * row for a diagnostic word and model, how a clock delta is read, the satellite count rule and the
 * banner keys. They also cover how wave data splits into counts and a log line, and how the flux
 * computer and the presence of a status server are chosen from a device list.
 */
#include "DiagnosticFlags.h"
#include "FluxComputerState.h"
#include "FluxDeviceList.h"
#include "FluxStatusRules.h"
#include "StatusKeys.h"
#include "WaveData.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Maps each HeadFlags label to its text for diagVal and kind, then adds the lblHead row, which
// names the head type.
std::map<std::string, std::string> HeadRows(int diagVal, ModelKind kind)
{
    std::map<std::string, std::string> rows;
    for (const HeadFlag& flag : HeadFlags)
        rows[flag.label] = HeadFlagText(flag, diagVal, kind);
    rows["lblHead"] = HeadTypeText(diagVal, kind);
    return rows;
}

// lblDSISignal is also the last entry of DsFlags, so the assignment after the loop replaces its
// flag text with the signal text, which carries co2ss in parentheses.
std::map<std::string, std::string> DsRows(int diagBits, const std::string& co2ss)
{
    std::map<std::string, std::string> rows;
    for (const DsFlag& flag : DsFlags)
        rows[flag.label] = DsFlagText(diagBits, flag.bits);
    rows["lblDSISignal"] = DsSignalText(diagBits, co2ss);
    return rows;
}

} // namespace

TEST(DiagnosticFlags, HeadRowsPerKind)
{
    // With 0x1FF0 every KV-4410 flag row reads OK, and with 0 every KV-4420 flag row reads
    // Service.
    for (const auto& [label, text] : HeadRows(0x1FF0, Model4410))
        EXPECT_EQ(text, label == "lblHead" ? "KV-4410" : "OK") << label;
    for (const auto& [label, text] : HeadRows(0, Model4420A))
        EXPECT_EQ(text, label == "lblHead" ? "KV-4420" : "Service") << label;
    // One bit clear turns only its own row.
    const auto rows = HeadRows(0x1FF0 & ~0x400, Model4420ADisconnected);
    EXPECT_EQ(rows.at("lblTin"), "Service");
    EXPECT_EQ(rows.at("lblTout"), "OK");
    // The DS kinds have no head rows beyond the first four and always the DS head.
    const auto ds = HeadRows(0x1FF0, Model4420DS);
    EXPECT_EQ(ds.at("lblSync"), "OK");
    EXPECT_EQ(ds.at("lblAux"), "");
    EXPECT_EQ(ds.at("lblHead"), "KV-4420DS");
    EXPECT_EQ(HeadRows(0, Model4420DSDisconnected).at("lblHead"), "KV-4420DS");
    EXPECT_EQ(DiagnosticText(0x80), "OK");
    EXPECT_EQ(DiagnosticText(0), "Service");
}

TEST(DiagnosticFlags, DsRowsAndSignal)
{
    // With 0x4008 no flag row reads Service, only the signal row does, and 0x0008 on its own is
    // enough to make the signal Service.
    const auto fault = DsRows(0x4008, "97.2");
    for (const auto& [label, text] : fault)
        EXPECT_EQ(text, label == "lblDSISignal" ? "Service (97.2)" : "OK") << label;
    EXPECT_EQ(DsRows(0x0008, "97.2").at("lblDSISignal"), "Service (97.2)");
    EXPECT_EQ(DsRows(0, "98.5").at("lblDSISignal"), "OK (98.5)");
    // With 0x8000, lblDSIReady turns to Service while the signal row stays OK.
    const auto ready = DsRows(0x8000, "1");
    for (const auto& [label, text] : ready)
        EXPECT_EQ(text, label == "lblDSIReady" ? "Service" : label == "lblDSISignal" ? "OK (1)" : "OK") << label;
    // Only the low 16 bits are the word.
    EXPECT_EQ(DsFlagText(0x10000, 0xFFFF), "OK");
    // The test relies on DsRows overwriting the signal row, so it checks that lblDSISignal is the
    // last entry of DsFlags.
    EXPECT_EQ(DsFlags.back().label, std::string("lblDSISignal"));
}

// Deltas from 0 to 9 are consistent and deltas of 10 or more are inconsistent. The values -1, -2,
// -3 and -7 each map to their own case. Text that is not a number reads as consistent, while "
// 12s" reads like 12.
TEST(FluxStatusRules, ClockDelta)
{
    const struct {
        const char* value;
        ClockCheck check;
    } cases[] = {
        {"5", ClockCheck::Consistent},       {"0", ClockCheck::Consistent},        {"9", ClockCheck::Consistent},
        {"10", ClockCheck::Inconsistent},    {"3600", ClockCheck::Inconsistent},   {"-1", ClockCheck::NoQgxAddress},
        {"-2", ClockCheck::NoSecondsField},  {"-3", ClockCheck::Timeout},          {"-7", ClockCheck::Unchanged},
        {"abc", ClockCheck::Consistent},     {" 12s", ClockCheck::Inconsistent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadClockDelta(c.value), c.check) << c.value;
}

TEST(FluxStatusRules, SatellitesAndBanners)
{
    // Fewer than 3 satellites is bad. Three or more is good, and so is an empty value.
    EXPECT_FALSE(StatusValueGood(StatusKey::SatelliteCount, "2"));
    EXPECT_FALSE(StatusValueGood(StatusKey::SatelliteCount, "0"));
    EXPECT_TRUE(StatusValueGood(StatusKey::SatelliteCount, "12"));
    EXPECT_TRUE(StatusValueGood(StatusKey::SatelliteCount, "3"));
    EXPECT_TRUE(StatusValueGood(StatusKey::SatelliteCount, ""));
    // ptpd.service and exports_storage_within_limit hide 3 banners, and ds_enabled and
    // co2_raw_storage_within_limit hide 2. Every other key tried, the empty one included, hides
    // none.
    EXPECT_EQ(BannersHiddenBy("ptpd.service"), 3);
    EXPECT_EQ(BannersHiddenBy("exports_storage_within_limit"), 3);
    EXPECT_EQ(BannersHiddenBy("ds_enabled"), 2);
    EXPECT_EQ(BannersHiddenBy("co2_raw_storage_within_limit"), 2);
    for (const char* key : {"processing_bm_run", "delta", "sonic_connection_state", "", "ds_upload_attempted"})
        EXPECT_EQ(BannersHiddenBy(key), 0) << key;
}

TEST(WaveData, TrailingBlankGivesAZeroPoint)
{
    // A trailing blank leaves an empty last field, which counts as 0 and logs as nothing between
    // commas.
    const auto samples = SplitWaveData("10 20 ");
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(WaveCounts(samples), (std::vector<double>{10, 20, 0}));
    EXPECT_EQ(WaveLogLine(samples), "10,20,\n");
    // The field x7 counts as 0 but is logged as written. An empty text gives no samples at all.
    const auto odd = SplitWaveData("-5 x7 65535");
    EXPECT_EQ(WaveCounts(odd), (std::vector<double>{-5, 0, 65535}));
    EXPECT_EQ(WaveLogLine(odd), "-5,x7,65535\n");
    EXPECT_TRUE(SplitWaveData("").empty());
}

TEST(FluxIdentification, DeviceListPicksTheNamedDevice)
{
    // Each comma-separated entry is a name, an address, a third field and a version, joined by
    // colons.
    const std::string list = "gd1:10.0.0.5:x:2.2.60,gd2:10.0.0.6:y:2.2.40";
    FluxComputerState state;
    state.SetAnalyzerAddress("10.0.0.2");
    // The named device gd2 gives 10.0.0.6. Its version 2.2.40 has no status server.
    state.FindFluxComputer(list, "gd2", "");
    EXPECT_EQ(state.FluxAddress(), "10.0.0.6");
    EXPECT_FALSE(state.HasStatusServer()) << "2.2.40";
    // Over a modem the flux computer is reached at the analyzer's address.
    FluxComputerState modem;
    modem.SetAnalyzerAddress("192.168.7.7");
    modem.SetModemConnection(true);
    modem.FindFluxComputer(list, "gd1", "");
    EXPECT_EQ(modem.FluxAddress(), "192.168.7.7");
    EXPECT_TRUE(modem.HasStatusServer()) << "2.2.60";
    // A DS head without an entry of its own is its own flux computer.
    FluxComputerState ds;
    ds.SetDsOutputSet(true);
    ds.SetAnalyzerAddress("10.0.0.9");
    ds.FindFluxComputer(list, "gd1", "2.3");
    EXPECT_EQ(ds.FluxAddress(), "10.0.0.9");
    EXPECT_TRUE(ds.HasStatusServer()) << "2.3";
    // The last entry at the DS head's address wins.
    FluxComputerState twice;
    twice.SetDsOutputSet(true);
    twice.SetAnalyzerAddress("10.0.0.9");
    // Two entries share the DS head's address. The later one, 2.3.1, decides that a status server
    // is present.
    twice.FindFluxComputer(list + ",ds:10.0.0.9:x:2.2.40,ds2:10.0.0.9:x:2.3.1", "gd1", "2.3");
    EXPECT_EQ(twice.FluxAddress(), "10.0.0.9");
    EXPECT_TRUE(twice.HasStatusServer()) << "2.3.1, not 2.2.40";
    // A two-part version such as 2.3 reads with a patch of 3. Version 2.2.53 is the lowest version
    // shown to have a status server, and 2.2.52 has none.
    const FluxVersion version = ReadFluxVersion("2.3");
    EXPECT_EQ(version.patch, 3);
    EXPECT_TRUE(HasStatusServer(ReadFluxVersion("2.2.53")));
    EXPECT_FALSE(HasStatusServer(ReadFluxVersion("2.2.52")));
}
