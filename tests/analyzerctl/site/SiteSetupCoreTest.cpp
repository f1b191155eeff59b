/*
 * Tests the site-setup logic that runs without a window. ApplySiteSetup turns a SiteSetupState
 * into the command text and writes the same values into a schema tree. Other tests cover the input
 * checks that refuse values which would break that text, and the helpers for file durations,
 * coordinate texts, the USB panel and flux-computer addresses. Each apply test edits the state of
 * a freshly opened KV-4410 window, then checks the returned text and reads nodes back from the
 * tree.
 */
#include "FileDurations.h"
#include "GpsCoordinate.h"
#include "SiteSetupApply.h"
#include "UsbLoggingState.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"
#include "xtreefuncs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Each fixture instance builds its own tree from the schema in the resources folder, so values
// written by one test never reach another.
std::unique_ptr<xtree> SchemaTree()
{
    std::ifstream in(KV_RESOURCES_DIR "/4410tree.dtd");
    return xtreefuncs::BuildTree(in);
}

// A KV-4410 window as a fresh one reads: Gill model, digital port 1.
SiteSetupState Kv4410()
{
    SiteSetupState state;
    state.analyzerKey = "kv4410";
    state.gpsFormat = "Decimal Degrees";
    state.manufacturerKey = "gill";
    state.manufacturerText = "Gill";
    state.modelKey = "wm";
    state.digitalSonic = true;
    state.windFormatKey = "uvw";
    state.northAlignmentKey = "spar";
    state.logFreq = "1.0";
    state.durationIndex = 0;
    state.ch4Model = "None";
    // Each pair is a value name and its flag; the command lists them in this order, as "(CO2D
    // TRUE)(H2OD FALSE)".
    state.co2Values = {{"CO2D", true}, {"H2OD", false}};
    state.ch4Values = {{"CH4", true}};
    return state;
}

class SiteSetupApplyTest : public ::testing::Test {
protected:
    std::string Value(const char* name) const
    {
        return tree->Query((std::string("(KV4410(Outputs(Logging(Metadata(Instruments(") + name + ")").c_str())
            ->GetValue();
    }
    std::string Site(const char* name) const
    {
        return tree->Query((std::string("(KV4410(Outputs(Logging(Metadata(Site(") + name + ")").c_str())->GetValue();
    }

    std::unique_ptr<xtree> tree = SchemaTree();
};

TEST_F(SiteSetupApplyTest, CommandTextsOfTheChangedGroups)
{
    struct Case {
        const char* name;
        void (*edit)(SiteSetupState&);
        const char* text;
    };
    // Only groups whose changed flag is set appear, so the untouched state gives an empty string.
    // At 10 Hz the text gains (BW 5) and at 20 Hz (BW 10). Duration 0 sends Split 0 at 1 Hz but
    // Split 30 at 10 Hz, duration 4 at 2 Hz sends 240, and -1 leaves Split empty.
    const Case cases[] = {
        {"nothing changed", [](SiteSetupState&) {}, ""},
        {"USB options at 1 Hz, continuous, stop",
         [](SiteSetupState& s) { s.usbOptionsChanged = true; },
         "(Outputs(Logging(Freq 1.0)(Split 0)(Full Stop)(Zip FALSE)(Metadata(Log TRUE))))"},
        {"clock box", [](SiteSetupState& s) { s.syncChanged = true, s.syncClock = true; },
         "(MeteoDevices(SyncClock TRUE))"},
        {"clock box off", [](SiteSetupState& s) { s.syncChanged = true; }, "(MeteoDevices(SyncClock FALSE))"},
        {"10 Hz, 30 minutes, delete",
         [](SiteSetupState& s) {
             s.usbOptionsChanged = true, s.logFreq = "10.0", s.whenFull = SiteSetupState::WhenFull::Delete;
         },
         "(Outputs(BW 5)(Logging(Freq 10.0)(Split 30)(Full Delete)(Zip TRUE)(Metadata(Log TRUE))))"},
        {"20 Hz, delete all",
         [](SiteSetupState& s) {
             s.usbOptionsChanged = true, s.logFreq = "20.0", s.whenFull = SiteSetupState::WhenFull::DeleteAll;
         },
         "(Outputs(BW 10)(Logging(Freq 20.0)(Split 30)(Full DeleteAll)(Zip TRUE)(Metadata(Log TRUE))))"},
        {"2 Hz, 4 hours",
         [](SiteSetupState& s) { s.usbOptionsChanged = true, s.logFreq = "2.0", s.durationIndex = 4; },
         "(Outputs(Logging(Freq 2.0)(Split 240)(Full Stop)(Zip TRUE)(Metadata(Log TRUE))))"},
        {"KV-4420DS first duration at 1 Hz",
         [](SiteSetupState& s) { s.usbOptionsChanged = true, s.isDsAnalyzer = true; },
         "(Outputs(Logging(Freq 1.0)(Split 30)(Full Stop)(Zip FALSE)(Metadata(Log TRUE))))"},
        {"no duration selected",
         [](SiteSetupState& s) { s.usbOptionsChanged = true, s.durationIndex = -1; },
         "(Outputs(Logging(Freq 1.0)(Split )(Full Stop)(Zip TRUE)(Metadata(Log TRUE))))"},
        {"CO2/H2O values", [](SiteSetupState& s) { s.co2ListChanged = true; },
         "(Outputs(Logging(CO2D TRUE)(H2OD FALSE)))"},
        {"CH4 values", [](SiteSetupState& s) { s.ch4ListChanged = true, s.log4470Status = true; },
         "(Outputs(Logging(CH4 TRUE)(4470Status TRUE)))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteSetupState state = Kv4410();
        c.edit(state);
        // Besides returning the text to send, ApplySiteSetup writes the values into the tree, as
        // the later tests read back.
        EXPECT_EQ(ApplySiteSetup(*tree, state), c.text);
    }
}

TEST_F(SiteSetupApplyTest, MetadataGoesWholeWithTheOtherGroupsInOrder)
{
    SiteSetupState state = Kv4410();
    state.metadataChanged = state.co2ListChanged = state.usbOptionsChanged = state.syncChanged = true;
    state.siteName = "Hainich";
    state.serialNumber = "AB 12";
    // The expected texts show these reaching the instrument as "2.1" and "AB12", with the blanks
    // and the tab removed.
    state.softwareVersion = " 2.1\t";
    const std::string text = ApplySiteSetup(*tree, state);
    // An rfind at position 0 tests for a prefix: the CO2 list comes first, ahead of the USB
    // options, inside a single Outputs(Logging group.
    EXPECT_EQ(text.rfind("(Outputs(Logging(CO2D TRUE)(H2OD FALSE)(Freq 1.0)(Split 0)", 0), 0u) << text;
    const std::size_t metadata = text.find("(Metadata(Log)(Site(site_name Hainich)");
    EXPECT_NE(metadata, std::string::npos) << text;
    // The whole metadata block, opened by a bare (Log), must follow the (Metadata(Log TRUE)) that
    // the USB options send.
    EXPECT_GT(metadata, text.find("(Metadata(Log TRUE))"));
    EXPECT_NE(text.find("(instr_1_serial_no AB12)(instr_1_sw_version 2.1)"), std::string::npos) << text;
    // Instrument 3's empty separation closes the metadata, and the clock setting comes last, in
    // its own MeteoDevices group.
    const std::string end = "(instr_3_vertical_separation)))))(MeteoDevices(SyncClock FALSE))";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_EQ(Value("instr_1_serial_no"), "AB12");
}

TEST_F(SiteSetupApplyTest, AnemometerConnectionModelAndPort)
{
    struct Case {
        const char* name;
        bool noAnemometer, digital, dsNoAnemometer;
        int portIndex;
        const char *connection, *port, *model;
    };
    // A digital sonic sends the port index plus one (index 1 gives port 2). Analog sends
    // connection 0 and port 0 whatever the index. "No anemometer" keeps 1 and 1 with model none,
    // while the KV-4420DS case sends 0, 0 and none.
    const Case cases[] = {
        {"no anemometer", true, false, false, 0, "1", "1", "none"},
        {"digital port 2", false, true, false, 1, "1", "2", "wm"},
        {"analog", false, false, false, 2, "0", "0", "wm"},
        {"KV-4420DS without a digital anemometer", false, false, true, 0, "0", "0", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteSetupState state = Kv4410();
        state.noAnemometer = c.noAnemometer;
        state.digitalSonic = c.digital;
        state.dsNoAnemometer = c.dsNoAnemometer;
        state.sonicPortIndex = c.portIndex;
        ApplySiteSetup(*tree, state);
        EXPECT_EQ(Value("instr_1_connection"), c.connection);
        EXPECT_EQ(Value("instr_1_port"), c.port);
        EXPECT_EQ(Value("instr_1_model"), c.model);
    }
}

TEST_F(SiteSetupApplyTest, Ch4HeadPositionReferenceAndLists)
{
    SiteSetupState state = Kv4410();
    state.metadataChanged = true;
    // This is set while the CH4 head is "None", so the first apply must leave instrument 3's
    // values empty despite it.
    state.ch4NorthSeparation = "12";
    state.latitude = 33.9;
    state.latitudeSouth = true;
    state.longitude = 151.25;
    state.altitude = "40";
    std::string text = ApplySiteSetup(*tree, state);
    EXPECT_NE(text.find("(instr_3_manufacturer none)(instr_3_model none)(instr_3_height)"
                        "(instr_3_north_separation)(instr_3_east_separation)(instr_3_vertical_separation)"),
              std::string::npos)
        << text;
    // A south latitude is sent negative, and the positive longitude gets an explicit plus sign.
    EXPECT_EQ(Site("latitude"), "-33.9");
    EXPECT_EQ(Site("longitude"), "+151.25");
    EXPECT_EQ(Site("fluxgps"), "FALSE");
    EXPECT_EQ(Value("instr_1_wref"), "spar");
    EXPECT_EQ(Value("instr_2_manufacturer"), "orvan");
    EXPECT_EQ(Value("instr_2_model"), "kv4410");

    // The flux computer's GPS keeps the position; Metek has no reference;
    // lists without a valid selection leave their nodes.
    state.useGps = true;
    state.latitude = 10;
    state.altitude = "99";
    state.manufacturerText = "Metek";
    state.manufacturerKey = state.modelKey = state.windFormatKey = "";
    state.ch4Model = "KV-4470";
    text = ApplySiteSetup(*tree, state);
    // With useGps set, the new latitude 10 and altitude 99 are ignored, so the tree keeps -33.9
    // and 40 from the first apply.
    EXPECT_EQ(Site("latitude"), "-33.9");
    EXPECT_EQ(Site("altitude"), "40");
    EXPECT_EQ(Site("fluxgps"), "TRUE");
    // "Metek" as manufacturer text gives NA as reference, while the emptied keys leave the earlier
    // gill, wm and uvw in place.
    EXPECT_EQ(Value("instr_1_wref"), "NA");
    EXPECT_EQ(Value("instr_1_manufacturer"), "gill");
    EXPECT_EQ(Value("instr_1_model"), "wm");
    EXPECT_EQ(Value("instr_1_wformat"), "uvw");
    // With a KV-4470 head, the separation of 12 that was ignored before is now written.
    EXPECT_EQ(Value("instr_3_model"), "kv4470");
    EXPECT_EQ(Value("instr_3_north_separation"), "12");
}

TEST_F(SiteSetupApplyTest, MissingNodeThrowsBeforeAnyText)
{
    // This tree holds only Site(altitude), so the nodes the apply looks up are missing and it
    // throws xmlError instead of returning text.
    std::istringstream schema("(KV4410(Outputs(Logging(Metadata(Site(altitude))))))");
    std::unique_ptr<xtree> small = xtreefuncs::BuildTree(schema);
    SiteSetupState state = Kv4410();
    state.usbOptionsChanged = true;
    EXPECT_THROW(ApplySiteSetup(*small, state), xmlError);
}

TEST(SiteSetupInput, FieldsThatWouldChangeTheCommandAreRefused)
{
    struct Case {
        const char* name;
        void (*edit)(SiteSetupState&);
        const char* problem; // empty: accepted
    };
    // The cases show that parentheses or line breaks in names are refused, and so are numbers that
    // do not parse. Blanks around a number and empty numbers pass. Altitude is not checked when
    // GPS is used, and the CH4 separations are not checked without a CH4 head.
    const Case cases[] = {
        {"defaults", [](SiteSetupState&) {}, ""},
        {"site name", [](SiteSetupState& s) { s.siteName = "x)))(Full DeleteAll"; },
         "Site name: the characters ( and ), tabs and line breaks cannot be sent to the instrument."},
        {"station line break", [](SiteSetupState& s) { s.stationName = "a\nb"; }, "Station name"},
        {"height not a number", [](SiteSetupState& s) { s.canopyHeight = "12abc"; },
         "Canopy height (m): enter a number."},
        {"tabs vanish from the serial number", [](SiteSetupState& s) { s.serialNumber = "A\tB"; }, ""},
        {"empty numbers pass", [](SiteSetupState& s) { s.roughnessLength = s.northSeparation = ""; }, ""},
        {"numbers with blanks", [](SiteSetupState& s) { s.sonicHeight = " 2.5 "; }, ""},
        {"altitude", [](SiteSetupState& s) { s.altitude = "1e"; }, "Altitude (m)"},
        {"altitude unused with GPS", [](SiteSetupState& s) { s.altitude = "1e", s.useGps = true; }, ""},
        {"CH4 separation without a head", [](SiteSetupState& s) { s.ch4EastSeparation = "x"; }, ""},
        {"CH4 separation with a head", [](SiteSetupState& s) { s.ch4EastSeparation = "x", s.ch4Model = "KV-4470"; },
         "CH4 eastward separation (cm)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteSetupState state = Kv4410();
        c.edit(state);
        const std::string problem = SiteSetupInputProblem(state);
        // An empty expected problem means the input must be accepted; otherwise only the start of
        // the message is compared.
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "");
        else
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    }
}

TEST(FileDurations, ListsByRateAndAnalyzer)
{
    using Texts = std::vector<std::string>;
    // Rate index 0 lists six entries and index 1 drops 24 Hours. A DS analyzer drops Continuous,
    // and indexes 2, 3, 4 and -1 offer only 30 Minutes.
    EXPECT_EQ(FileDurationTexts(0, false),
              (Texts{"Continuous", "30 Minutes", "1 Hour", "2 Hours", "4 Hours", "24 Hours"}));
    EXPECT_EQ(FileDurationTexts(1, false), (Texts{"Continuous", "30 Minutes", "1 Hour", "2 Hours", "4 Hours"}));
    EXPECT_EQ(FileDurationTexts(0, true), (Texts{"30 Minutes", "1 Hour", "2 Hours", "4 Hours", "24 Hours"}));
    for (int fast : {2, 3, 4, -1})
        EXPECT_EQ(FileDurationTexts(fast, false), Texts{"30 Minutes"});
    // A previous index is kept only while the new list is long enough; otherwise, and for -1, the
    // result is 0.
    EXPECT_EQ(ReselectedDuration(3, 6), 3);
    EXPECT_EQ(ReselectedDuration(3, 1), 0);
    EXPECT_EQ(ReselectedDuration(-1, 6), 0);
}

TEST(FileDurations, SplitSelectsTheEntryThatSendsItsMinutes)
{
    struct Case {
        int minutes, freqIndex;
        bool ds;
        int entry;
    };
    // Minutes map back to a list entry: 1440 is entry 5 normally, but entry 4 on the DS list,
    // which has no Continuous. Minutes the list lacks give KeepDuration or NoDuration, as each
    // case records.
    const Case cases[] = {
        {0, 0, false, 0},     {30, 0, false, 1},    {1440, 0, false, 5},  {30, 0, true, 0},
        {1440, 0, true, 4},   {0, 0, true, KeepDuration}, {45, 0, false, KeepDuration},
        {30, 3, false, 0},    // beyond the 10 Hz list: the entry of 30 minutes
        {60, 3, false, NoDuration}, {1440, 1, false, NoDuration}, {30, 4, true, 0},
        {0, 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes) + " at rate " + std::to_string(c.freqIndex) + (c.ds ? " DS" : ""));
        EXPECT_EQ(DurationForSplit(c.minutes, c.freqIndex, c.ds), c.entry);
    }
    // SplitMinutes goes the other way: entry 0 at rate 0 is Continuous, sent as "0". Entry 5 on
    // the five-entry DS list, and entry -1, give an empty string.
    EXPECT_EQ(SplitMinutes(0, 0, false), "0");
    EXPECT_EQ(SplitMinutes(0, 2, false), "30");
    EXPECT_EQ(SplitMinutes(5, 0, false), "1440");
    EXPECT_EQ(SplitMinutes(5, 0, true), "");
    EXPECT_EQ(SplitMinutes(-1, 0, false), "");
}

TEST(GpsCoordinate, ShownTextsReadBackAsShown)
{
    struct Case {
        double degrees;
        int mode;
        const char* shown;
        double read;
    };
    // Mode 2 is unsigned decimal degrees to four places, mode 1 is degrees and decimal minutes,
    // and mode 0 is degrees, minutes and seconds, with the degrees padded to three characters.
    // 0.99999999 carries up to 1° 0' instead of showing 60 minutes.
    const Case cases[] = {
        {45.123456, 2, "45.1235", 45.1235},
        {-45.5, 2, "45.5", 45.5},
        {45.5, 1, " 45\xC2\xB0 30.000'", 45.5},
        {45.5, 0, " 45\xC2\xB0 30'  0.000\"", 45.5},
        {7.25125, 1, "  7\xC2\xB0 15.075'", 7.25125},
        {151.2093, 0, "151\xC2\xB0 12' 33.480\"", 151.2093},
        {0.99999999, 0, "  1\xC2\xB0  0'  0.000\"", 1.0},
        {0.99999999, 1, "  1\xC2\xB0  0.000'", 1.0},
        {0, 0, "  0\xC2\xB0  0'  0.000\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(FormatCoordinate(c.degrees, c.mode), c.shown);
        EXPECT_NEAR(ReadCoordinate(c.shown, c.mode), c.read, 1e-9);
    }
    // Reading ignores a minus sign and skips a word, so "12 x 30 36" gives 12 + 30/60 + 36/3600 =
    // 12.51. "45,5 30" in mode 1 gives 45.0, and empty text gives 0.
    EXPECT_DOUBLE_EQ(ReadCoordinate("-45.5", 2), 45.5);
    EXPECT_DOUBLE_EQ(ReadCoordinate("45,5 30", 1), 45.0);
    EXPECT_DOUBLE_EQ(ReadCoordinate("12 x 30 36", 0), 12.51);
    EXPECT_DOUBLE_EQ(ReadCoordinate("", 0), 0.0);
}

TEST(UsbLoggingState, ButtonsSpaceAndRunTexts)
{
    struct Case {
        int state;
        bool start, stop, eject;
    };
    // Of the states 0 to 7, only 1, 2, 4 and 6 enable any button. State 6 enables start and stop
    // but not eject, and -1 enables none.
    for (const Case& c : {Case{0, false, false, false}, Case{1, false, true, true}, Case{2, true, false, true},
                          Case{3, false, false, false}, Case{4, true, false, true}, Case{5, false, false, false},
                          Case{6, true, true, false}, Case{7, false, false, false}, Case{-1, false, false, false}}) {
        SCOPED_TRACE(c.state);
        const UsbButtons buttons = UsbButtonStates(c.state);
        EXPECT_EQ(buttons.start, c.start);
        EXPECT_EQ(buttons.stop, c.stop);
        EXPECT_EQ(buttons.eject, c.eject);
    }
    const double mib100 = 100.0 * 1024 * 1024;
    // 100 MiB free counts as low for a KV-4410 with 6 as the third argument but not with 0. 200
    // MiB does not count, and neither DS model reports it.
    EXPECT_TRUE(UsbSpaceLow(Model4410, mib100, 6));
    EXPECT_FALSE(UsbSpaceLow(Model4410, mib100, 0));
    EXPECT_FALSE(UsbSpaceLow(Model4410, 209715200.0, 6));
    EXPECT_FALSE(UsbSpaceLow(Model4420DS, mib100, 6));
    EXPECT_FALSE(UsbSpaceLow(Model4420DSDisconnected, mib100, 6));

    // The run number appears in parentheses only when one is given, and a trailing "_result.zip"
    // is cut from the last run's name.
    EXPECT_EQ(BrenmarFailureHint("417"), "The last Brenmar run (417) failed");
    EXPECT_EQ(BrenmarFailureHint(""), "The last Brenmar run failed");
    EXPECT_EQ(LastRunText("2024-03-05T103000_result.zip"), "2024-03-05T103000");
    EXPECT_EQ(LastRunText("plain"), "plain");
}

TEST(UsbLoggingState, FluxComputerAddressMustBeRoutable)
{
    struct Case {
        const char* devList;
        bool routable;
    };
    // The name must match, the address must have four parts and must not be 169.254, and an entry
    // needs four colon-separated fields. When a name repeats, the later entry decides.
    for (const Case& c : {Case{"gd-1:10.0.0.5:x:2.3.3", true}, Case{"gd-1:169.254.10.20:x:2.3.3", false},
                          Case{"gd-1:10.0.5:x:2.3.3", false}, Case{"gd-2:10.0.0.5:x:2.3.3", false},
                          Case{"gd-1:10.0.0.5:x", false},
                          Case{"gd-1:169.254.1.1:x:1,gd-1:10.0.0.7:x:1", true},
                          Case{"gd-1:10.0.0.7:x:1,gd-1:169.254.1.1:x:1", false}, Case{"", false}}) {
        SCOPED_TRACE(c.devList);
        EXPECT_EQ(FluxComputerRoutable("gd-1", c.devList), c.routable);
    }
}

} // namespace
