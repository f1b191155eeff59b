/*
 * Turns plain values from the outputs pages into the text pieces of an "(Outputs" command: the
 * setup piece, the per-DAC piece and the RS232 and ENet sections. It also builds the two delay
 * captions and filters keys typed into DAC fields. Each function returns its own string for the
 * caller to join. No state is kept between calls.
 */
#include "OutputCommands.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace {

constexpr float DacBaseMs = 172.0f;
constexpr float SerialBaseMs = 130.0f;
constexpr float StepMs = 6.667f;

const char* Bool(bool value)
{
    return value ? "TRUE" : "FALSE";
}

std::string DelayCaption(const char* name, float base, int interval)
{
    // Example for interval 3: 172 + 3 × 6.667 = 192.001, printed as "192.0". The base and step are
    // written before std::fixed takes effect, so they keep default formatting ("172", "6.667").
    const double total = double(base) + double(float(interval)) * double(StepMs);
    std::ostringstream text;
    text << name << base << "+(" << interval << '*' << StepMs << ")=" << std::fixed << std::setprecision(1) << total
         << " ms";
    return text.str();
}

// The eol text is inserted exactly as passed, so the caller decides on quoting. Items follow the
// vector's order, each written as "(node TRUE|FALSE)".
std::string Section(const char* name, const PortOutput& port, bool withBaud, const std::string& eol)
{
    std::ostringstream text;
    text << '(' << name;
    if (withBaud)
        text << "(Baud " << port.baud << ')';
    text << "(Freq " << port.freq << ")(EOL " << eol << ")(DiagRec " << Bool(port.diagRec) << ")(Labels "
         << Bool(port.labels) << ")(IM " << Bool(port.verbose) << ')';
    for (const auto& [node, checked] : port.items)
        text << '(' << node << ' ' << Bool(checked) << ')';
    text << ')';
    return text.str();
}

} // namespace

std::string SetupPiece(int delay, const std::string& bandwidth, int sdmAddress)
{
    std::ostringstream text;
    text << "(Delay " << delay << ")(BW " << bandwidth << ")(SDM(Address " << sdmAddress << "))";
    return text.str();
}

std::pair<std::string, std::string> DelayCaptions(int interval)
{
    return {DelayCaption("DAC: ", DacBaseMs, interval), DelayCaption("SDM/RS232/Ethernet: ", SerialBaseMs, interval)};
}

bool HasSixDacs(ModelKind modelKind)
{
    return modelKind == Model4410 || modelKind == Model4420A || modelKind == Model4410Disconnected
        || modelKind == Model4420ADisconnected;
}

bool HasOnlyEthernetOutput(ModelKind modelKind)
{
    return modelKind == Model4420DS || modelKind == Model4420DSDisconnected;
}

std::string DacPiece(const std::vector<DacSetting>& dacs, ModelKind modelKind)
{
    // Six-DAC kinds send every setting given; any other kind sends at most the first two. For
    // example, six settings with Model4420DS give Dac1 and Dac2 only.
    const size_t count = HasSixDacs(modelKind) ? dacs.size() : std::min<size_t>(dacs.size(), 2);
    std::ostringstream text;
    for (size_t i = 0; i < count; ++i) {
        const DacSetting& dac = dacs[i];
        text << "(Dac" << i + 1 << "(Source " << dac.sourceKey << ')';
        // A set-point source replaces the Zero/Full pair with a single Set value.
        if (dac.sourceKey == SetPointKey)
            text << "(Set " << dac.setPoint << ')';
        else
            text << "(Zero " << dac.zero << ")(Full " << dac.full << ')';
        text << ')';
    }
    return text.str();
}

std::string Rs232Section(const PortOutput& port)
{
    // Wraps the line ending in double quotes, so "0A" goes out as "\"0A\"".
    return Section("RS232", port, true, '"' + port.eol + '"');
}

std::string EnetSection(const PortOutput& port)
{
    return Section("ENet", port, false, port.eol);
}

bool AcceptsFloatKey(char key, bool allowMinus)
{
    // Checks one character at a time, so a whole entry such as "1e.-" can still be malformed. A
    // minus sign passes only when allowMinus is set.
    return (key >= '0' && key <= '9') || key == '.' || key == 'e' || key == 'E' || key == '\b'
        || (allowMinus && key == '-');
}
