#pragma once

#include "ModelKind.h"

#include <string>
#include <vector>

// The parts of the settings window's applied text and the values behind them.

// KV-4420DS kinds, which keep register 7 in degrees and have no PTP.
bool IsHeadKind(ModelKind kind);

// The queries that refresh the pages when the window opens, in order.
std::vector<std::string> OpeningQueries(ModelKind kind);

// "(Clock(Time HHMMSS)(Date YYYYMMDD))".
std::string ClockPart(int hour, int minute, int second, int year, int month, int day);
// "(Clock(PTP mode)(Zone zone))".
std::string ClockSyncPart(const std::string& ptp, const std::string& zone);

// Register 7's value for the winter (5 °C) or summer (30 °C) choice.
int ChopperRegisterValue(ModelKind kind, bool winter);
enum class ChopperChoice { None, Winter, Summer };
ChopperChoice ChopperChoiceOf(ModelKind kind, int registerValue);
std::string ChopperPart(int registerValue);

struct NetworkSettings {
    std::string name;
    bool isStatic = false;
    std::string address;
    std::string netmask;
    std::string gateway;
};
// The address fields go only with a static address.
std::string NetworkPart(const NetworkSettings& settings);

// The whole text, trimmed of blanks, as a C-locale number; false otherwise.
bool ReadWholeFloat(const std::string& text, float& value);

// The flow module's set value as a slider position: tenths of SLPM, or a
// motor speed in percent when bit 15 of the rate is set.
struct FlowSetting {
    bool motor = false;
    int position = 0;
};
FlowSetting FlowSettingOf(int rate);
// "(FlowBox(BusAddress a)(State s)(SetFlowRate r))".
std::string FlowPart(int address, bool on, const FlowSetting& setting);

// "(CH4(Head host))"; an empty host or "-" is "None".
std::string HeadPart(const std::string& host);

// The intake tube's status code as shown on its page.
std::string TubeStatusText(int status);
// "(Tube(SetWatts w))" with the power as its page shows it.
std::string TubePart(const std::string& watts);

// One datalogger of the instrument's device list.
struct MeteoDeviceEntry {
    std::string name;
    std::string address;
    std::string serial;
    std::string state;
};
// The entries of "name:model:serial:state:address,..." with four fields or
// more whose model is the given one; the address is empty when missing.
std::vector<MeteoDeviceEntry> MeteoDeviceList(const std::string& value, const std::string& model);
// "(MeteoDevices(Device d)(Model m))".
std::string MeteoDevicePart(const std::string& device, const std::string& model);
// The Pathcraft utility's arguments: for a product ID holding "KOBU", "-n"
// and the address of the first list entry of four fields or more that holds
// the logger's name, when that address reads as a dotted IPv4 address;
// "-n" alone otherwise. None for other products.
std::vector<std::string> PathcraftArguments(const std::string& productId, const std::string& loggerName,
                                            const std::string& deviceList);
