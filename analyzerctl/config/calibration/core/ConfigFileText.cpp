/*
 * Turns parts of the live tree into configuration-file text, and checks and adjusts text that is
 * being loaded. A section mask picks which subtrees are written, all on one line. A character scan
 * decides whether content has the node shape, and loaded text has its first Outputs(RS232 block
 * renamed before it is applied. Backup names get a local-time stamp. The writing helpers query
 * each child under the KV4410 root and let that node write itself, and they wrap groups in
 * parentheses of their own.
 */
#include "ConfigFileText.h"

#include "TreeTextReader.h"
#include "xnode.h"
#include "xtree.h"

#include <cstdio>
#include <initializer_list>
#include <sstream>

namespace {

// Builds each query path from parent and name, such as "(KV4410(Outputs(BW)" from parent
// "(Outputs" and name "BW". An empty parent gives a top-level path such as "(KV4410(Inputs)".
void WriteChildren(std::ostream& out, const xtree& tree, const std::string& parent,
                   std::initializer_list<const char*> names)
{
    for (const char* name : names)
        tree.Query(("(KV4410" + parent + "(" + name + ")").c_str())->Write(out);
}

// Wraps the written children as "(" + name, then the children, then ")". The group name can differ
// from the parent that is queried.
void WriteGroup(std::ostream& out, const xtree& tree, const char* name, const std::string& parent,
                std::initializer_list<const char*> children)
{
    out << "(" << name;
    WriteChildren(out, tree, parent, children);
    out << ")";
}

} // namespace

std::string ConfigurationText(const xtree& tree, int mask)
{
    std::ostringstream out;
    auto value = [&tree](const char* path) { return tree.Query(path)->GetValue(); };
    // Sections are written in a fixed order whatever the bit order: info, inputs, outputs,
    // calibrate, coef, logging, settings. A mask of 0 gives an empty string.
    if (mask & SectionInfo) {
        out << "(ConfigInfo Model: " << value("(KV4410(EmbeddedSW(Model)")
            << " ARM Version: " << value("(KV4410(EmbeddedSW(Version)")
            << " DSP Version: " << value("(KV4410(EmbeddedSW(DSP)")
            << " FPGA Version: " << value("(KV4410(EmbeddedSW(FPGA)") << ")";
    }
    if (mask & SectionInputs)
        WriteChildren(out, tree, "", {"Inputs"});
    if (mask & SectionOutputs) {
        WriteGroup(out, tree, "Outputs", "(Outputs",
                   {"BW", "InputBW", "Delay", "SDM", "Dac1", "Dac2", "Dac3", "Dac4", "Dac5", "Dac6"});
        // RS232 and ENet are read from OrigCfg but written inside a second Outputs group, so the
        // file holds "(Outputs(RS232"; LoadedText turns that back into OrigCfg.
        WriteGroup(out, tree, "Outputs", "(OrigCfg", {"RS232", "ENet"});
    }
    if (mask & SectionCalibrate)
        WriteChildren(out, tree, "", {"Calibrate"});
    if (mask & SectionCoef)
        WriteChildren(out, tree, "", {"Coef"});
    if (mask & SectionLogging)
        WriteGroup(out, tree, "Outputs", "(Outputs", {"Logging"});
    if (mask & SectionSettings) {
        WriteGroup(out, tree, "CH4", "(CH4", {"Head"});
        WriteGroup(out, tree, "MeteoDevices", "(MeteoDevices", {"Device"});
        WriteGroup(out, tree, "Reg", "(Reg", {"Reg7"});
        WriteGroup(out, tree, "Clock", "(Clock", {"PTP", "Zone"});
        WriteGroup(out, tree, "FlowBox", "(FlowBox", {"BusAddress", "State", "SetFlowRate"});
    }
    return out.str();
}

bool IsConfigurationText(std::string_view content)
{
    auto lineSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto valueChar = [&lineSpace](char c) { return TreeTextChars::Is(c, TreeTextChars::Value) || lineSpace(c); };
    // depth counts nodes still open. A ")" with no open node fails at once. The end of the loop
    // requires depth 0 and at least one node, so "" and all-blank text are rejected.
    int depth = 0;
    bool anyNode = false;
    std::size_t at = 0;
    while (at < content.size()) {
        const char c = content[at];
        if (c == '(') {
            const std::size_t name = ++at;
            // The name starts right after "(". An empty name, as in "((" or "( x)", makes the text
            // invalid.
            while (at < content.size() && TreeTextChars::Is(content[at], TreeTextChars::Name))
                ++at;
            if (at == name)
                return false;
            // A value is read only when a space follows the name. It runs over value characters
            // and blanks until the first character that is neither, usually the next "(" or ")".
            // In "(Val 1.5)" the name is Val, the value is " 1.5", and ")" closes the node.
            if (at < content.size() && content[at] == ' ') {
                while (at < content.size() && valueChar(content[at]))
                    ++at;
            }
            ++depth;
            anyNode = true;
        } else if (c == ')') {
            if (depth == 0)
                return false;
            --depth;
            ++at;
        } else if (lineSpace(c)) {
            ++at;
        } else {
            // Any other character between nodes, for example a letter after ")", rejects the whole
            // text.
            return false;
        }
    }
    return anyNode && depth == 0;
}

std::string LoadedText(std::string content)
{
    // Only the first match is changed. Replacing 7 characters swaps "Outputs" for "OrigCfg", which
    // is also 7 long, so "(Outputs(RS232" becomes "(OrigCfg(RS232".
    const std::string::size_type at = content.find("Outputs(RS232");
    if (at != std::string::npos)
        content.replace(at, 7, "OrigCfg");
    return content;
}

std::string BackupName(const std::string& networkName, const std::tm& local)
{
    std::string name = networkName;
    for (char& c : name) {
        // Only bytes below 0x20, 0x7f and "/" are replaced. Bytes above 0x7f are kept as they are.
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    }
    char stamp[80];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets. The stamp is 20 characters,
    // so the 80-byte buffer leaves room for fields outside their usual ranges.
    std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name + stamp;
}
