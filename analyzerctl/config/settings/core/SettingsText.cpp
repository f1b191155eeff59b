/*
 * Builds the parenthesised command texts that the settings window sends, and turns instrument
 * values back into window choices. Each ...Part function returns one self-contained fragment, so a
 * caller can join only the fragments of the pages that changed into one message. The chopper and
 * flow helpers come in pairs: one maps a raw register value to a choice and the other maps the
 * choice back. The device-list helpers split the same comma and colon list format. The model kind
 * decides the opening queries and the chopper register values.
 */
#include "SettingsText.h"

#include "CommandInput.h"
#include "TextFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <arpa/inet.h>
#include <locale.h>

// Both the connected and the disconnected head kind count, so OpeningQueries and
// ChopperRegisterValue treat them alike.
bool IsHeadKind(ModelKind kind)
{
    return kind == Model4420DS || kind == Model4420DSDisconnected;
}

std::vector<std::string> OpeningQueries(ModelKind kind)
{
    std::vector<std::string> queries;
    // Head kinds ask only for register 7 and skip the tube query, while other kinds ask for all
    // registers and the tube; the five shared queries follow in a fixed order.
    if (IsHeadKind(kind)) {
        queries.push_back("(Reg(Reg7 ?)");
    } else {
        queries.push_back("(Reg ?)");
        queries.push_back("(Tube ?)");
    }
    for (const char* query : {"(Network ?)", "(FlowBox ?)", "(Clock ?)", "(CH4 ?)", "(MeteoDevices ?)"})
        queries.push_back(query);
    return queries;
}

std::string ClockPart(int hour, int minute, int second, int year, int month, int day)
{
    char text[64];
    // Each field is zero-padded to a fixed width, so hour 9, minute 5, second 7 gives "Time
    // 090507".
    std::snprintf(text, sizeof text, "(Clock(Time %02d%02d%02d)(Date %04d%02d%02d))", hour, minute, second, year,
                  month, day);
    return text;
}

std::string ClockSyncPart(const std::string& ptp, const std::string& zone)
{
    return "(Clock(PTP " + ptp + ")(Zone " + zone + "))";
}

int ChopperRegisterValue(ModelKind kind, bool winter)
{
    // ChopperChoiceOf compares against these same values, so changing a pair here changes both
    // what is read back and what is written.
    if (IsHeadKind(kind))
        return winter ? 5 : 30;
    return winter ? 188 : 48;
}

ChopperChoice ChopperChoiceOf(ModelKind kind, int registerValue)
{
    // A value that matches neither of the kind's two settings gives None; for example, 30 read
    // from a non-head kind matches neither 188 nor 48.
    if (registerValue == ChopperRegisterValue(kind, true))
        return ChopperChoice::Winter;
    if (registerValue == ChopperRegisterValue(kind, false))
        return ChopperChoice::Summer;
    return ChopperChoice::None;
}

std::string ChopperPart(int registerValue)
{
    return "(Reg(Reg7 " + std::to_string(registerValue) + "))";
}

std::string NetworkPart(const NetworkSettings& settings)
{
    std::string text = "(Network(Name " + settings.name + ")(IP(Type ";
    // With DHCP only the name and the type are sent, even when the address boxes hold text; for
    // example, name "box1" with DHCP gives "(Network(Name box1)(IP(Type dhcp)))". The two closing
    // parentheses appended last close IP and Network.
    text += settings.isStatic ? "static)" : "dhcp)";
    if (settings.isStatic) {
        text += "(Address " + settings.address + ")(Netmask " + settings.netmask + ")(Gateway " +
                settings.gateway + ")";
    }
    return text + "))";
}

bool ReadWholeFloat(const std::string& text, float& value)
{
    // The text is screened with an empty field name before any parsing, and any problem text
    // rejects it.
    if (!CommandNumberProblem("", text).empty())
        return false;
    // The locale is created once and reused so that '.' is the decimal point whatever the process
    // locale is.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    value = strtof_l(text.c_str(), nullptr, cLocale);
    // An overflowing value such as "1e99" parses to infinity and is rejected here even though the
    // screening passed.
    return std::isfinite(value);
}

namespace {

// Bit 15 of a rate marks a motor-speed setting instead of a flow rate.
constexpr int MotorSpeedBit = 0x8000;

} // namespace

FlowSetting FlowSettingOf(int rate)
{
    FlowSetting setting;
    // A motor rate keeps only its low byte as the percent, so 0x8032 gives motor true and position
    // 50. A flow rate passes through whole, so 150 stays 150.
    setting.motor = (rate & MotorSpeedBit) != 0;
    setting.position = setting.motor ? rate & 0xFF : rate;
    return setting;
}

std::string FlowPart(int address, bool on, const FlowSetting& setting)
{
    // This is the inverse of FlowSettingOf for positions under 256: motor 50 becomes 32768 + 50 =
    // 32818.
    const int rate = setting.motor ? setting.position + MotorSpeedBit : setting.position;
    return "(FlowBox(BusAddress " + std::to_string(address) + ")(State " + (on ? "1" : "0") + ")(SetFlowRate " +
           std::to_string(rate) + "))";
}

std::string TubeStatusText(int status)
{
    switch (status) {
    case 0: return "Updating";
    case 1: return "OK";
    case 65535: return "Application Error";
    default: return "Unknown";
    }
}

std::string TubePart(const std::string& watts)
{
    return "(Tube(SetWatts " + watts + "))";
}

std::string HeadPart(const std::string& host)
{
    return "(CH4(Head " + (host.empty() || host == "-" ? std::string("None") : host) + "))";
}

std::vector<MeteoDeviceEntry> MeteoDeviceList(const std::string& value, const std::string& model)
{
    std::vector<std::string> entries;
    SplitString(value, ',', entries);
    std::vector<MeteoDeviceEntry> devices;
    for (const std::string& entry : entries) {
        std::vector<std::string> fields;
        // SplitString's returned count gates each entry, and a fifth field, when present, is the
        // address. For example, "a:M:12:Ready" with model M gives name a, an empty address, serial
        // 12 and state Ready.
        if (SplitString(entry, ':', fields) >= 4 && fields[1] == model)
            devices.push_back({fields[0], fields.size() > 4 ? fields[4] : std::string(), fields[2], fields[3]});
    }
    return devices;
}

std::string MeteoDevicePart(const std::string& device, const std::string& model)
{
    return "(MeteoDevices(Device " + device + ")(Model " + model + "))";
}

std::vector<std::string> PathcraftArguments(const std::string& productId, const std::string& loggerName,
                                            const std::string& deviceList)
{
    // Products without the marker get no arguments at all, which differs from the "-n"-only
    // result.
    if (productId.find("KOBU") == std::string::npos)
        return {};
    std::vector<std::string> entries;
    SplitString(deviceList, ',', entries);
    for (const std::string& entry : entries) {
        std::vector<std::string> fields;
        // The logger name is matched as a substring anywhere in the entry. Only the first matching
        // entry with four fields decides, because of the break below.
        if (entry.find(loggerName) == std::string::npos || SplitString(entry, ':', fields) < 4)
            continue;
        in_addr address{};
        // inet_pton returns 1 only for dotted IPv4 text, so a host name in the fifth field falls
        // through to "-n" alone.
        if (fields.size() > 4 && inet_pton(AF_INET, fields[4].c_str(), &address) == 1)
            return {"-n", fields[4]};
        break;
    }
    return {"-n"};
}
