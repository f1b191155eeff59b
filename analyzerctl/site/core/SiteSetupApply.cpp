/*
 * Turns the site-setup window's state into two effects: metadata values written into the local
 * tree under the Metadata node, and a parenthesised command text covering only the groups whose
 * change flags are set. SiteSetupInputProblem returns the message for the first field that fails
 * its checks. ApplySiteSetup writes the metadata before building the command, because the command
 * serialises that same Metadata node when metadata changed. Shared helpers decide whether a CH4
 * head is present and strip white space from the serial number and software version the same way
 * in both the checks and the writes.
 */
#include "SiteSetupApply.h"

#include "CommandInput.h"
#include "FileDurations.h"
#include "GpsCoordinate.h"
#include "TextFormat.h"
#include "xnode.h"
#include "xtree.h"

#include <algorithm>
#include <sstream>

namespace {

// Serves both as the prefix for each metadata value's path and as the node serialised into the
// command.
const char* const MetadataPath = "(KV4410(Outputs(Logging(Metadata)";

// One field to check: the label used in the message, a pointer to its text, and whether a number
// check follows. The pointers refer to the state or to locals of SiteSetupInputProblem, which
// outlive the vector.
struct Field {
    const char* name;
    const std::string* text;
    bool number;
};

// Both "None" and an empty label mean there is no CH4 head; any other label counts as present.
bool Ch4HeadPresent(const SiteSetupState& state)
{
    return !state.ch4Model.empty() && state.ch4Model != "None";
}

// Removes every white-space character anywhere in the text, not only at the ends: "AB 12 " becomes
// "AB12".
std::string WithoutWhiteSpace(const std::string& text)
{
    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
                 [](char c) { return WhiteSpace.find(c) == std::string_view::npos; });
    return kept;
}

std::string SignedCoordinate(double magnitude, bool negative)
{
    // The sign comes only from the flag, because the state keeps latitude and longitude as
    // magnitudes.
    return (negative ? "-" : "+") + FormatCoordinate(magnitude, 2);
}

// Writes the metadata values of the window under the Metadata node.
class MetadataWriter {
public:
    explicit MetadataWriter(xtree& tree) : tree(tree) {}

    void Set(const char* group, const char* name, const std::string& value)
    {
        Node(group, name)->SetValueSilently(value);
    }
    // Leaves the node's value when the list had no valid selection.
    void SetKey(const char* name, const std::string& key)
    {
        if (!key.empty())
            Set("Instruments", name, key);
    }
    void SetInt(const char* name, int value, bool notify) { Node("Instruments", name)->SetIntValue(value, notify); }

private:
    xnode* Node(const char* group, const char* name)
    {
        // Example: group "Site" and name "altitude" give
        // "(KV4410(Outputs(Logging(Metadata)(Site(altitude)".
        const std::string path = std::string(MetadataPath) + "(" + group + "(" + name + ")";
        return tree.Query(path.c_str());
    }

    xtree& tree;
};

void WriteMetadata(xtree& tree, const SiteSetupState& state)
{
    MetadataWriter out(tree);
    // With GPS in use, the altitude, latitude and longitude already in the tree are left as they
    // are.
    if (!state.useGps) {
        out.Set("Site", "altitude", state.altitude);
        out.Set("Site", "latitude", SignedCoordinate(state.latitude, state.latitudeSouth));
        out.Set("Site", "longitude", SignedCoordinate(state.longitude, state.longitudeWest));
    }
    out.Set("Station", "station_name", state.stationName);
    out.Set("Site", "site_name", state.siteName);
    out.Set("Site", "canopy_height", state.canopyHeight);
    out.Set("Site", "roughness_length", state.roughnessLength);
    out.Set("Site", "displacement_height", state.displacementHeight);
    out.Set("Site", "gpsformat", state.gpsFormat);
    out.Set("Site", "fluxgps", state.useGps ? "TRUE" : "FALSE");

    out.SetKey("instr_1_manufacturer", state.manufacturerKey);
    // With either no-anemometer flag, the key is "none", which is not empty, so it is always
    // written.
    out.SetKey("instr_1_model", state.dsNoAnemometer || state.noAnemometer ? "none" : state.modelKey);
    out.Set("Instruments", "instr_1_serial_no", WithoutWhiteSpace(state.serialNumber));
    out.Set("Instruments", "instr_1_sw_version", WithoutWhiteSpace(state.softwareVersion));
    out.Set("Instruments", "instr_1_height", state.sonicHeight);
    out.SetKey("instr_1_wformat", state.windFormatKey);
    // The port is written as the one-based index only for connection 1, otherwise 0. Example:
    // sonicPortIndex 2 gives port 3.
    const int connection = state.digitalSonic || state.noAnemometer ? 1 : 0;
    out.SetInt("instr_1_connection", connection, false);
    out.SetInt("instr_1_port", connection == 1 ? state.sonicPortIndex + 1 : 0, false);
    // For these two manufacturer texts the reference is written as "NA" instead of the selected
    // north-alignment key.
    const bool noReference = state.manufacturerText == "Metek" || state.manufacturerText == "RM Young";
    out.SetKey("instr_1_wref", noReference ? "NA" : state.northAlignmentKey);
    out.Set("Instruments", "instr_1_north_offset", state.northOffset);
    // This is the only write of the anemometer group that passes notify as true, and it comes
    // last.
    out.SetInt("instr_1_head_corr", state.headCorrection ? 1 : 0, true);

    out.Set("Instruments", "instr_2_manufacturer", "orvan");
    out.Set("Instruments", "instr_2_model", state.analyzerKey);
    out.Set("Instruments", "instr_2_north_separation", state.northSeparation);
    out.Set("Instruments", "instr_2_east_separation", state.eastSeparation);
    out.Set("Instruments", "instr_2_vertical_separation", state.verticalSeparation);
    out.Set("Instruments", "instr_2_tube_length", state.tubeLength);
    out.Set("Instruments", "instr_2_tube_diameter", state.tubeDiameter);

    // Without a CH4 head, the third instrument is written as "none" and its separations are
    // emptied.
    const bool ch4 = Ch4HeadPresent(state);
    out.Set("Instruments", "instr_3_manufacturer", ch4 ? "orvan" : "none");
    out.Set("Instruments", "instr_3_model", ch4 ? "kv4470" : "none");
    out.Set("Instruments", "instr_3_north_separation", ch4 ? state.ch4NorthSeparation : "");
    out.Set("Instruments", "instr_3_east_separation", ch4 ? state.ch4EastSeparation : "");
    out.Set("Instruments", "instr_3_vertical_separation", ch4 ? state.ch4VerticalSeparation : "");
}

// Each pair becomes "(name TRUE)" or "(name FALSE)", in list order, with no separators.
void WriteChecks(std::ostream& out, const std::vector<std::pair<std::string, bool>>& values)
{
    for (const auto& [name, checked] : values)
        out << "(" << name << " " << (checked ? "TRUE" : "FALSE") << ")";
}

// The match is on exact text, so "10" without ".0" returns -1, and that -1 is passed on to
// SplitMinutes.
int FreqIndex(const std::string& freq)
{
    const char* const rates[] = {"1.0", "2.0", "5.0", "10.0", "20.0"};
    for (int i = 0; i < 5; ++i) {
        if (freq == rates[i])
            return i;
    }
    return -1;
}

std::string BuildCommand(xtree& tree, const SiteSetupState& state)
{
    std::ostringstream out;
    // Any of these four flags opens "(Outputs" and "(Logging", which the "))" below closes; the
    // clock-sync group lies outside them.
    const bool outputs =
        state.metadataChanged || state.co2ListChanged || state.ch4ListChanged || state.usbOptionsChanged;
    if (outputs) {
        out << "(Outputs";
        // A band-width entry goes out only for the two fastest frequencies; other frequencies omit
        // it.
        if (state.logFreq == "10.0")
            out << "(BW 5)";
        else if (state.logFreq == "20.0")
            out << "(BW 10)";
        out << "(Logging";
    }
    if (state.co2ListChanged)
        WriteChecks(out, state.co2Values);
    if (state.ch4ListChanged) {
        WriteChecks(out, state.ch4Values);
        out << "(4470Status " << (state.log4470Status ? "TRUE" : "FALSE") << ")";
    }
    if (state.usbOptionsChanged) {
        const int freqIndex = FreqIndex(state.logFreq);
        const bool slow = freqIndex == 0 || freqIndex == 1;
        out << "(Freq " << state.logFreq << ")";
        out << "(Split " << SplitMinutes(state.durationIndex, freqIndex, state.isDsAnalyzer) << ")";
        const char* full = state.whenFull == SiteSetupState::WhenFull::Delete      ? "Delete"
                           : state.whenFull == SiteSetupState::WhenFull::DeleteAll ? "DeleteAll"
                                                                                    : "Stop";
        out << "(Full " << full << ")";
        // Zip is FALSE only for the first duration at "1.0" or "2.0"; every other combination
        // zips.
        out << "(Zip " << (state.durationIndex == 0 && slow ? "FALSE" : "TRUE") << ")";
        out << "(Metadata(Log TRUE))";
    }
    if (state.metadataChanged)
        tree.Query(MetadataPath)->Write(out);
    if (outputs)
        out << "))";
    if (state.syncChanged)
        out << "(MeteoDevices(SyncClock " << (state.syncClock ? "TRUE" : "FALSE") << "))";
    return out.str();
}

} // namespace

std::string SiteSetupInputProblem(const SiteSetupState& state)
{
    const std::string serial = WithoutWhiteSpace(state.serialNumber);
    const std::string software = WithoutWhiteSpace(state.softwareVersion);
    std::vector<Field> fields;
    // Altitude is checked only when it is typed rather than taken from GPS, matching what
    // WriteMetadata writes.
    if (!state.useGps)
        fields.push_back({"Altitude (m)", &state.altitude, true});
    const Field always[] = {
        {"Station name", &state.stationName, false},
        {"Site name", &state.siteName, false},
        {"Canopy height (m)", &state.canopyHeight, true},
        {"Roughness length (m)", &state.roughnessLength, true},
        {"Displacement height (m)", &state.displacementHeight, true},
        {"Anemometer serial number", &serial, false},
        {"Anemometer software version", &software, false},
        {"Anemometer height (m)", &state.sonicHeight, true},
        {"North offset (\xC2\xB0)", &state.northOffset, true},
        {"Northward separation (cm)", &state.northSeparation, true},
        {"Eastward separation (cm)", &state.eastSeparation, true},
        {"Vertical separation (cm)", &state.verticalSeparation, true},
        {"Tube length (cm)", &state.tubeLength, true},
        {"Inner tube diameter (mm)", &state.tubeDiameter, true},
    };
    fields.insert(fields.end(), std::begin(always), std::end(always));
    if (Ch4HeadPresent(state)) {
        fields.push_back({"CH4 northward separation (cm)", &state.ch4NorthSeparation, true});
        fields.push_back({"CH4 eastward separation (cm)", &state.ch4EastSeparation, true});
        fields.push_back({"CH4 vertical separation (cm)", &state.ch4VerticalSeparation, true});
    }
    for (const Field& field : fields) {
        std::string problem = CommandTextProblem(field.name, *field.text);
        // The number check runs only when the text check passes and the field is not empty, so an
        // empty numeric field is accepted.
        if (problem.empty() && field.number && !field.text->empty())
            problem = CommandNumberProblem(field.name, *field.text);
        // The first problem found is returned, so the order of the fields decides which message
        // the user sees.
        if (!problem.empty())
            return problem;
    }
    return {};
}

std::string ApplySiteSetup(xtree& tree, const SiteSetupState& state)
{
    WriteMetadata(tree, state);
    return BuildCommand(tree, state);
}
