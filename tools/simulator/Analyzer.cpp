/*
 * Simulates an analyzer that answers lines of nested "(...)" groups against a tree built from a
 * schema. The constructor builds the tree, applies a generated factory configuration and then each
 * caller setting on top. Answer splits a line into top-level groups: those with '?' go to
 * AnswerQuery or AnswerFluxReport, and the rest are applied to the tree, with one Ack or Error
 * line closing the reply. NextDataRecord builds a data record from the items switched on for the
 * current output. It advances the records and ndx counters that ItemValue and WaveDataLine read,
 * so values drift from record to record.
 */
#include "Analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "TextFormat.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

namespace {

// IsKnownModel accepts only these exact names, and the constructor throws for any other.
const char* const Models[] = {"KV-4410", "KV-4410RS", "KV-4420A", "KV-4420RS", "KV-4420DS"};

// Output switches of both ports, in the analyzer's factory state.
const char* const FactoryOutputs =
    "(Freq 2.00)(EOL 0D0A)(DiagRec FALSE)(Labels TRUE)(IM FALSE)(Ndx TRUE)(Time TRUE)(Date TRUE)"
    "(CO2Raw FALSE)(H2ORaw FALSE)(DiagVal TRUE)(CO2D TRUE)(H2OD TRUE)(Temp TRUE)(Pres TRUE)";

struct ItemLevel {
    const char* name;
    double base;
};

// Typical readings; an item not listed here reads around 1.
const ItemLevel Levels[] = {
    {"CO2Raw", 0.0875}, {"H2ORaw", 0.0512}, {"AvgSS", 98.5},
    {"CO2SS", 99.1}, {"H2OSS", 97.8}, {"DeltaSS", 1.3}, {"CO2D", 16.42}, {"CO2MG", 722.6},
    {"H2OD", 512.3}, {"H2OG", 9.23}, {"Temp", 21.4}, {"Pres", 98.62}, {"Cooler", 1.21},
    {"ChopperCooler", 1.48}, {"GDVin", 12.2}, {"CO2MF", 411.7}, {"H2OMF", 12.85}, {"DewPt", 10.6},
    {"APres", 98.62}, {"DPres", 0.31}, {"AvgTemp", 21.6}, {"TempIn", 21.5}, {"TempOut", 21.7},
    {"CO2MFd", 416.9}, {"H2OMFd", 13.02}, {"MeasFlowRate", 12.1}, {"VolFlowRate", 12.4},
    {"FlowPressure", 97.9}, {"FlowPower", 3.1}, {"FlowDrive", 44.5}, {"DSIVin", 12.1},
};

// The flux computer on the analyzer's network: a healthy second-generation
// unit whose status server is on loopback.
struct FluxUnit {
    // The name doubles as the serial number and is the value FluxStatus compares with the chosen
    // device.
    const char* name; // also its serial number
    const char* address;
    const char* version;
};
const FluxUnit FluxComputer{"GD-SIM", "127.0.0.1", "2.3.0"};

// The chosen unit's status as the analyzer relays it; "None" chooses none.
std::string FluxStatus(const std::string& device)
{
    // Any device but this unit, "None" included, yields the not-connected status.
    if (device != FluxComputer.name)
        return "(Fluxes(Status(Glendor(Model None))))(FluxDevices(Connected FALSE))";
    return std::string("(Fluxes(Status(Glendor(Model GD2)(SerialNo ") + FluxComputer.name + ")(Version "
           + FluxComputer.version + ")(BMVersion 7.1.2,2026)(Vin 12.2)(USB(Free 30000000000))(GPS(NumSat 9))"
           + "(UARTS(State Connected)))))(FluxDevices(DeviceIP " + FluxComputer.address + ")(Connected TRUE))";
}

// The top-level "(...)" groups of a line, each with its parentheses; a group
// the line leaves open is closed.
std::vector<std::string> Groups(const std::string& line)
{
    // Groups are tracked by depth. "(A 1)(B(C 2" gives "(A 1)" and "(B(C 2))". Text outside groups
    // and a ')' at depth 0 are skipped.
    std::vector<std::string> groups;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '(') {
            if (depth++ == 0)
                start = i;
        } else if (line[i] == ')' && depth > 0 && --depth == 0) {
            groups.push_back(line.substr(start, i - start + 1));
        }
    }
    if (depth > 0)
        groups.push_back(line.substr(start) + std::string(static_cast<std::size_t>(depth), ')'));
    return groups;
}

// "(Group(DevList Refresh))" asks for a fresh device list; the list stays.
bool IsListRefresh(const std::string& group)
{
    // True only when the refresh is the sole nested group. For "(FluxDevices(DevList Refresh))"
    // the first '(' after the start is where the request begins, while "(A(B x)(DevList Refresh))"
    // fails.
    const std::string request = "(DevList Refresh))";
    return group.size() > request.size() && group.compare(group.size() - request.size(), request.size(), request) == 0
           && group.find('(', 1) == group.size() - request.size();
}

// Each DAC follows one value, named by its output key, over a plausible range.
std::string DacConfiguration()
{
    // Sources and full scales pair by index; Dac1 becomes "(Dac1(Source CO2MMOL)(Zero 0)(Full
    // 30)(Set 0))".
    const char* const sources[] = {"CO2MMOL", "H2OMMOL", "TEMPERATURE", "PRESSURE", "CO2A", "H2OA"};
    const char* const fullScales[] = {"30", "1000", "50", "120", "0.2", "0.5"};
    std::string text;
    for (int i = 0; i < 6; ++i)
        text += "(Dac" + std::to_string(i + 1) + "(Source " + sources[i] + ")(Zero 0)(Full " + fullScales[i]
                + ")(Set 0))";
    return text;
}

std::string InitialConfiguration(const std::string& model, const std::string& version)
{
    // Only the KV-4420DS gets a host name and state under KV4420DS; other models get empty values
    // there. The same output switches go to both the RS232 and ENet ports, and the flux device
    // list names the single unit, with no device chosen.
    const bool ds = model == "KV-4420DS";
    std::ostringstream text;
    text << "(KV4410(EmbeddedSW(Model " << model << ")(Version " << version << ")(DSP 3.2.1)(FPGA 2.4.0))"
         << "(Network(Name " << model << "-SIM)(IP(Type dhcp)(Address 127.0.0.1)(Netmask 255.0.0.0)"
         << "(Gateway 127.0.0.1)(MAC 00:11:22:33:44:55)))"
         << "(Outputs(BW 10)(InputBW 10)(Delay 0)(SDM(Address 7))" << DacConfiguration()
         << "(RS232(Baud 38400)" << FactoryOutputs << ")(ENet" << FactoryOutputs << "))"
         << "(Inputs(Temperature(Source Measured)(UserVal 25))(Pressure(Source UserEntered)(UserVal 98.6))"
         << "(Aux(Name U)(Units m/s)(A 1)(B 0))(Aux2(Name Other)(Units Volts)(A 1)(B 0))"
         << "(Aux3(Name Other)(Units Volts)(A 1)(B 0))(Aux4(Name Other)(Units Volts)(A 1)(B 0)))"
         << "(Coef(Current(SerialNo 75H-2210)(CO2(A 1.523E+2)(B 2.1E+4)(C 3.3E+7)(D -1.2E+10)(E 5.1E+12)"
         << "(XS 0.0019)(Z 0.0004))(H2O(A 4.9E+3)(B 3.8E+6)(C -2.9E+8)(XS -0.0011)(Z 0.0002))"
         << "(Pressure(A0 57.8)(A1 15.4))))"
         << "(Calibrate(ZeroCO2(Date 2026-06-01 at 10:00)(Val 0.91))(SpanCO2(Date 2026-06-01 at 10:30)"
         << "(Val 1.02)(Target 400)))"
         << "(KV4420DS(HostName " << (ds ? "DSI-SIM" : "") << ")(State " << (ds ? "Connected" : "") << "))"
         << "(Info(USB(State 0)(Size 0)(Free 0)))(Clock(Zone UTC))"
         << "(FluxDevices(DevList " << FluxComputer.name << ":" << FluxComputer.address << ":x:" << FluxComputer.version
         << ")(Device None)(DeviceIP)(Connected FALSE)))";
    return text.str();
}

} // namespace

// The initial configuration is applied before the settings so that they override it. Each setting
// is wrapped in "(KV4410...)", so it is written as a group such as "(Outputs(BW 20))". Errors
// raised by ApplyText are not caught here.
Analyzer::Analyzer(const std::string& model, const std::string& version, const std::string& schemaText,
                   const std::vector<std::string>& settings)
{
    if (!IsKnownModel(model))
        throw std::runtime_error("unknown model: " + model);
    std::istringstream schema(schemaText);
    tree = xtreefuncs::BuildTree(schema);
    if (!tree || !tree->GetRoot())
        throw std::runtime_error("the schema holds no tree");
    tree->ApplyText(InitialConfiguration(model, version).c_str(), true);
    for (const std::string& text : settings)
        tree->ApplyText(("(KV4410" + text + ")").c_str(), true);
}

Analyzer::~Analyzer() = default;

bool Analyzer::IsKnownModel(const std::string& model)
{
    for (const char* known : Models)
        if (model == known)
            return true;
    return false;
}

// With errorReply, commands are skipped and the line ends in an Error reply. With refuse they are
// applied but the reply is "(Ack(Received FALSE))". Queries are answered either way, in group
// order. A line with no command and no answer returns an empty string.
std::string Analyzer::Answer(const std::string& line, bool errorReply, bool refuse)
{
    std::string answer;
    bool command = false;
    for (const std::string& group : Groups(line)) {
        if (group.rfind("(Fluxes(Report ", 0) == 0 && group.find('?') != std::string::npos) {
            answer += AnswerFluxReport(group);
            continue;
        }
        if (group.find('?') != std::string::npos) {
            answer += AnswerQuery(group);
            continue;
        }
        command = true;
        // A list refresh, or any command while errorReply holds, is still counted as a command but
        // leaves the tree as it is.
        if (errorReply || IsListRefresh(group))
            continue;
        try {
            tree->ApplyText(("(KV4410" + group + ")").c_str(), true);
            // After a device is chosen, its relayed status is written into the tree so that later
            // queries of Fluxes or FluxDevices reflect that choice.
            if (group.rfind("(FluxDevices(Device ", 0) == 0)
                tree->ApplyText(("(KV4410" + FluxStatus(tree->Query("(FluxDevices(Device)")->GetValue()) + ")").c_str(),
                                true);
        } catch (const xmlError& e) {
            std::fprintf(stderr, "instrument-sim: cannot apply %s: %s\n", group.c_str(), e.what());
            // Later commands of the line are skipped and the line ends in Error. Groups applied
            // before this one stay applied.
            errorReply = true;
        }
    }
    if (command && errorReply)
        return answer + "(Error(Received(Text Command not accepted)))\n";
    if (command && refuse)
        return answer + "(Ack(Received FALSE))\n";
    if (command || !answer.empty())
        return answer + "(Ack(Received TRUE))\n";
    return answer;
}

std::string Analyzer::AnswerQuery(const std::string& group) const
{
    // The path is the trimmed text before '?' with one ')' added. "(Outputs ?)" becomes the query
    // "(Outputs)", in the same form used elsewhere here, such as "(EmbeddedSW(Model)".
    const std::string path(Trim(std::string_view(group).substr(0, group.find('?'))));
    xnode* node = nullptr;
    try {
        node = tree->Query((path + ")").c_str());
    } catch (const xmlError& e) {
        std::fprintf(stderr, "instrument-sim: no answer to %s: %s\n", group.c_str(), e.what());
        return {};
    }
    // The root or no node gives no answer.
    if (!node || node == tree->GetRoot())
        return {};
    std::ostringstream text;
    node->Write(text);
    std::string answer = text.str();
    // The node's text is wrapped in each ancestor below the root, so the answer reads as a full
    // path from the top-level group.
    for (xnode* parent = node->GetParent(); parent && parent != tree->GetRoot(); parent = parent->GetParent())
        answer = "(" + parent->GetName() + answer + ")";
    return answer;
}

std::string Analyzer::AnswerFluxReport(const std::string& group) const
{
    const std::size_t idAt = group.find("requestId=");
    if (idAt == std::string::npos)
        return {};
    const std::size_t idStart = idAt + std::string("requestId=").size();
    // The id runs to the next '&' or ')', or to the end: "...requestId=42&x=1)" gives "42".
    const std::string id = group.substr(idStart, group.find_first_of("&)", idStart) - idStart);
    for (const std::string& report : fluxReports) {
        // The value of "requestId": the quoted text after it and its colon.
        const std::size_t key = report.find("\"requestId\"");
        if (key == std::string::npos)
            continue;
        // The value is the text between the first quote after the key's colon and the next quote
        // of the same kind, single or double. The first report whose value equals the id is
        // returned.
        const std::size_t quote = report.find_first_of("\"'", report.find(':', key));
        if (quote == std::string::npos)
            continue;
        const std::size_t end = report.find(report[quote], quote + 1);
        if (end != std::string::npos && report.compare(quote + 1, end - quote - 1, id) == 0)
            return "(Fluxes(Report " + report + "))";
    }
    return {};
}

std::string Analyzer::ConfigurationLine() const
{
    std::string line;
    for (const char* query : {"(Outputs ?)", "(EmbeddedSW ?)", "(Inputs ?)", "(Coef ?)", "(Calibrate ?)"})
        line += AnswerQuery(query);
    if (tree->Query("(EmbeddedSW(Model)")->GetValue() == "KV-4420DS")
        line += AnswerQuery("(KV4420DS ?)");
    // Newlines are removed so the configuration reads as a single line with one final line end.
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    return line + "\n";
}

double Analyzer::DataRateHz() const
{
    // strtod gives 0 for an unreadable Freq, and NextDataRecord then leaves ndx unchanged.
    return std::strtod(tree->Query(("(Outputs(" + output + "(Freq)").c_str())->GetValue().c_str(), nullptr);
}

std::string Analyzer::NextDataRecord(std::chrono::system_clock::time_point sampled, bool badDiagnostics)
{
    // records is incremented before any value is computed, so the first record uses 1. index
    // counts only the items written, so the phase offset in ItemValue follows each item's place in
    // the record.
    ++records;
    const xnode* data = tree->Query("(Data)");
    std::string record = "(Data";
    int index = 0;
    for (const xnode* item : tree->Query(("(Outputs(" + output + ")").c_str())->GetChildren()) {
        if (item->GetValue() != "TRUE" || !data->FindChild(item->GetName()))
            continue;
        record += "(" + item->GetName() + " " + ItemValue(item->GetName(), index++, sampled, badDiagnostics) + ")";
    }
    const double rate = DataRateHz();
    // ndx advances by 300 divided by the rate: 150 per record at 2 Hz, 30 at 10 Hz.
    if (rate > 0.0)
        ndx += 300.0 / rate;
    return record + ")\n" + WaveDataLine();
}

std::string Analyzer::WaveDataLine() const
{
    if (tree->Query("(Outputs(WaveData)")->GetValue() != "TRUE")
        return "";
    std::string line = "(WaveData";
    for (int position = 0; position < WavePositions; ++position) {
        // Each sample is 32768 plus 20000 times the sine, so the values lie between 12768 and
        // 52768. The wave shifts 0.1 radian per record.
        const double phase = 2.0 * M_PI * position / WavePositions + static_cast<double>(records) * 0.1;
        line += " " + std::to_string(std::lround(32768.0 + 20000.0 * std::sin(phase)));
    }
    return line + ")\n";
}

std::string Analyzer::ItemValue(const std::string& name, int index, std::chrono::system_clock::time_point sampled,
                                bool badDiagnostics) const
{
    char text[64];
    if (name == "Ndx")
        return std::to_string(std::llround(ndx));
    if (name == "DiagVal") {
        // Set bits are good: sync, PLL, detector, chopper, head pressure, aux
        // inputs, inlet and outlet temperature; 0x1000 marks a KV-4410 head.
        const bool closedPath = tree->Query("(EmbeddedSW(Model)")->GetValue().rfind("KV-4410", 0) == 0;
        // A good head of a model starting "KV-4410" gives 0x1FF0 (8176) and a bad one 4096. Other
        // models give 4080 or 0.
        return std::to_string((closedPath ? 0x1000 : 0) | (badDiagnostics ? 0 : 0x0FF0));
    }
    if (name == "DiagVal2")
        return badDiagnostics ? "0" : "1"; // bit 0: the clock is synchronised
    if (name == "DiagBits")
        return badDiagnostics ? "65535" : "0"; // DS head: set bits are faults
    if (name == "Date" || name == "Time") {
        // Milliseconds are kept for Time: 234 ms past 12:00:05 UTC gives "12:00:05:234".
        const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(sampled.time_since_epoch());
        const std::time_t seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        if (name == "Date") {
            std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
            return text;
        }
        std::snprintf(text, sizeof text, "%02d:%02d:%02d:%03d", utc.tm_hour, utc.tm_min, utc.tm_sec,
                      static_cast<int>(sinceEpoch.count() % 1000));
        return text;
    }
    double base = 1.0;
    for (const ItemLevel& level : Levels)
        if (name == level.name)
            base = level.base;
    // The value swings within 2 percent of the base: CO2D at 16.42 stays between about 16.09 and
    // 16.75, written with five significant digits.
    const double value = base * (1.0 + 0.02 * std::sin(static_cast<double>(records) * 0.3 + index));
    std::snprintf(text, sizeof text, "%.5g", value);
    return text;
}
