/*
 * Unit tests for the text helpers behind the settings window. They cover the builders of command
 * lines sent to the instrument, the readers of its replies, and tables such as the time-zone
 * names. Each test feeds fixed inputs and compares exact strings or values, so a change of
 * spacing, order or zero-filling in a helper shows up here. The meteo device lists use the format
 * name:model:serial:state:address.
 */
#include "SettingsText.h"
#include "ZoneNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(SettingsText, ClockPartIsZeroFilledWithoutSeparators)
{
    // Arguments go hour, minute, second, year, month, day; each part is zero-filled to two digits
    // and the year to four, as 812 becoming 0812 shows.
    EXPECT_EQ(ClockPart(9, 5, 7, 2024, 3, 5), "(Clock(Time 090507)(Date 20240305))");
    EXPECT_EQ(ClockPart(23, 59, 0, 812, 12, 31), "(Clock(Time 235900)(Date 08121231))");
    EXPECT_EQ(ClockSyncPart("automatic", "Europe/Berlin"), "(Clock(PTP automatic)(Zone Europe/Berlin))");
}

TEST(SettingsText, NetworkPartCarriesAddressesOnlyWhenStatic)
{
    NetworkSettings network{"lab1", false, "10.0.0.5", "255.255.255.0", "10.0.0.1"};
    // With isStatic false, the address, netmask and gateway are left out even though they are set.
    EXPECT_EQ(NetworkPart(network), "(Network(Name lab1)(IP(Type dhcp)))");
    network.isStatic = true;
    EXPECT_EQ(NetworkPart(network),
              "(Network(Name lab1)(IP(Type static)(Address 10.0.0.5)(Netmask 255.255.255.0)(Gateway 10.0.0.1)))");
}

TEST(SettingsText, ChopperRegisterDependsOnTheModel)
{
    struct Case {
        ModelKind kind;
        int winter;
        int summer;
    };
    // The 4420DS kinds, connected or not, use 5 and 30; every other kind listed, the unrecognised
    // one included, uses 188 and 48.
    for (const Case& c : {Case{Model4420DS, 5, 30}, Case{Model4420DSDisconnected, 5, 30}, Case{Model4410, 188, 48},
                          Case{Model4420A, 188, 48}, Case{ModelUnrecognised, 188, 48}}) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(ChopperRegisterValue(c.kind, true), c.winter);
        EXPECT_EQ(ChopperRegisterValue(c.kind, false), c.summer);
        EXPECT_EQ(ChopperChoiceOf(c.kind, c.winter), ChopperChoice::Winter);
        EXPECT_EQ(ChopperChoiceOf(c.kind, c.summer), ChopperChoice::Summer);
        // A value that is neither of the kind's two values maps to None.
        EXPECT_EQ(ChopperChoiceOf(c.kind, 100), ChopperChoice::None);
    }
    // Kinds are not mixed: 5 is a 4420DS value and reads as None for a KV-4410.
    EXPECT_EQ(ChopperChoiceOf(Model4410, 5), ChopperChoice::None) << "a KV-4410 reads its own values only";
    EXPECT_EQ(ChopperPart(48), "(Reg(Reg7 48))");
}

TEST(SettingsText, OpeningQueriesPerModel)
{
    const std::vector<std::string> common = {"(Network ?)", "(FlowBox ?)", "(Clock ?)", "(CH4 ?)",
                                             "(MeteoDevices ?)"};
    std::vector<std::string> head = {"(Reg(Reg7 ?)"};
    head.insert(head.end(), common.begin(), common.end());
    std::vector<std::string> other = {"(Reg ?)", "(Tube ?)"};
    other.insert(other.end(), common.begin(), common.end());
    // The 4420DS kinds ask only for register 7, the others for all registers plus the tube; in the
    // simulator test, the Info query follows these lists.
    EXPECT_EQ(OpeningQueries(Model4420DS), head);
    EXPECT_EQ(OpeningQueries(Model4420DSDisconnected), head);
    EXPECT_EQ(OpeningQueries(Model4410), other);
    EXPECT_EQ(OpeningQueries(Model4420ADisconnected), other);
}

TEST(SettingsText, WholeFloatReadsTheWholeTextInTheCLocale)
{
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // Surrounding spaces pass, but a comma decimal, trailing text, empty text, a value beyond
    // float range and a lone exponent all fail; value is checked only on success.
    for (const Case& c : {Case{"1e3", true, 1000}, Case{"1.5", true, 1.5f}, Case{" 400 ", true, 400},
                          Case{"1,5", false, 0}, Case{"12abc", false, 0}, Case{"", false, 0},
                          Case{"1e39", false, 0}, Case{"e", false, 0}}) {
        SCOPED_TRACE(c.text);
        float value = 0;
        EXPECT_EQ(ReadWholeFloat(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_FLOAT_EQ(value, c.value);
        }
    }
}

TEST(SettingsText, ZoneNamesAreTheDatabasesZonesAndLinksSortedByBytes)
{
    const std::vector<std::string> names(ZoneNames, ZoneNames + ZoneNameCount);
    ASSERT_GT(names.size(), 500u);
    EXPECT_EQ(names.front(), "Africa/Abidjan");
    EXPECT_EQ(names.back(), "Zulu");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Because the list is sorted, adjacent_find catches any duplicate.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "no name twice";
    const auto utc = std::find(names.begin(), names.end(), "UTC");
    const auto universal = std::find(names.begin(), names.end(), "Universal");
    ASSERT_NE(utc, names.end());
    // In byte order capital T sorts before lowercase n, so Universal directly follows UTC.
    EXPECT_EQ(universal, utc + 1) << "links are listed as well";
    EXPECT_NE(std::find(names.begin(), names.end(), "Europe/Berlin"), names.end());
}

TEST(SettingsText, FlowRateSplitsIntoModeAndPositionAndBack)
{
    struct Case {
        int rate;
        bool motor;
        int position;
    };
    // 32768 marks motor mode and the remainder is the position: 32843 is motor mode at 75, while
    // 150 is a plain position.
    for (const Case& c : {Case{150, false, 150}, Case{32843, true, 75}, Case{32768, true, 0}, Case{0, false, 0}}) {
        SCOPED_TRACE(c.rate);
        const FlowSetting setting = FlowSettingOf(c.rate);
        EXPECT_EQ(setting.motor, c.motor);
        EXPECT_EQ(setting.position, c.position);
        // Each split setting rebuilds its original rate, and true is sent as State 1.
        EXPECT_EQ(FlowPart(40, true, setting),
                  "(FlowBox(BusAddress 40)(State 1)(SetFlowRate " + std::to_string(c.rate) + "))");
    }
    EXPECT_EQ(FlowPart(255, false, {false, 180}), "(FlowBox(BusAddress 255)(State 0)(SetFlowRate 180))");
}

TEST(SettingsText, TubeStatusAndPart)
{
    EXPECT_EQ(TubeStatusText(0), "Updating");
    EXPECT_EQ(TubeStatusText(1), "OK");
    // Only 0, 1 and 65535 have names; any other value, negative included, reads Unknown.
    EXPECT_EQ(TubeStatusText(65535), "Application Error");
    EXPECT_EQ(TubeStatusText(7), "Unknown");
    EXPECT_EQ(TubeStatusText(-1), "Unknown");
    EXPECT_EQ(TubePart("2.5"), "(Tube(SetWatts 2.5))");
}

TEST(SettingsText, HeadPartSendsNoneForNoHost)
{
    // An empty host and a dash both send None.
    EXPECT_EQ(HeadPart(""), "(CH4(Head None))");
    EXPECT_EQ(HeadPart("-"), "(CH4(Head None))");
    EXPECT_EQ(HeadPart("head1"), "(CH4(Head head1))");
}

TEST(SettingsText, MeteoDeviceListKeepsTheModelsEntriesOfFourFieldsOrMore)
{
    // met3 has three fields and is dropped; met2 has four and keeps an empty address; kb2's sixth
    // field does not stop it giving its address.
    const std::string list = "met1:SUTRON:123:Ready:10.1.1.2,kb1:KOBU:77:Idle:10.1.1.3,met2:SUTRON:9:Ready,"
                             "met3:SUTRON:9,kb2:KOBU:78:Ready:10.1.1.4:extra";
    // Entries are filtered by their second field, so each model gets two of the five entries.
    const std::vector<MeteoDeviceEntry> sutrons = MeteoDeviceList(list, "SUTRON");
    ASSERT_EQ(sutrons.size(), 2u);
    EXPECT_EQ(sutrons[0].name, "met1");
    EXPECT_EQ(sutrons[0].address, "10.1.1.2");
    EXPECT_EQ(sutrons[0].serial, "123");
    EXPECT_EQ(sutrons[0].state, "Ready");
    EXPECT_EQ(sutrons[1].name, "met2");
    EXPECT_EQ(sutrons[1].address, "");
    const std::vector<MeteoDeviceEntry> kobus = MeteoDeviceList(list, "KOBU");
    ASSERT_EQ(kobus.size(), 2u);
    EXPECT_EQ(kobus[1].address, "10.1.1.4");
    EXPECT_TRUE(MeteoDeviceList("", "SUTRON").empty());
    EXPECT_EQ(MeteoDevicePart("10.0.0.20", "CSI"), "(MeteoDevices(Device 10.0.0.20)(Model CSI))");
}

TEST(SettingsText, PathcraftGetsTheListedAddressOnlyWhenItIsDottedIPv4)
{
    // kb2's address has trailing text, kb3 and kb4 have no address, and kb9 is not listed at all.
    const std::string list = "met1:SUTRON:123:Ready:10.1.1.2,kb1:KOBU:77:Idle:10.1.1.3,"
                             "kb2:KOBU:78:Idle:10.1.1.4 -x,kb3:KOBU:79:Idle,kb4:KOBU:80";
    using Arguments = std::vector<std::string>;
    struct Case {
        const char* product;
        const char* logger;
        Arguments arguments;
    };
    // KOBU products get -n, followed by the logger's address only when it is dotted IPv4, while
    // the SUTRON product gets nothing; the met1 case shows the address is looked up by name
    // regardless of model.
    for (const Case& c : {Case{"KOBU-2", "kb1", {"-n", "10.1.1.3"}}, Case{"SUTRON-9210", "kb1", {}},
                          Case{"KOBU-2", "kb2", {"-n"}}, Case{"KOBU-2", "kb3", {"-n"}},
                          Case{"KOBU-2", "kb4", {"-n"}}, Case{"KOBU-2", "kb9", {"-n"}},
                          Case{"KOBU", "met1", {"-n", "10.1.1.2"}}}) {
        SCOPED_TRACE(std::string(c.product) + " " + c.logger);
        EXPECT_EQ(PathcraftArguments(c.product, c.logger, list), c.arguments);
    }
    // Three dotted parts do not make an IPv4 address, so only -n is passed.
    EXPECT_EQ(PathcraftArguments("KOBU-2", "kb1", "kb1:KOBU:77:Idle:1.2.3"), Arguments{"-n"});
}
