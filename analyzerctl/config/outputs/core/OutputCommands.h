#pragma once

#include "ModelKind.h"

#include <string>
#include <utility>
#include <vector>

// The pieces of the "(Outputs" command that the outputs window sends, built
// from the values of its pages; no widgets.

// "(Delay 3)(BW 10)(SDM(Address 1))".
std::string SetupPiece(int delay, const std::string& bandwidth, int sdmAddress);

// The two delay captions for an interval: "DAC: 172+(3*6.667)=192.0 ms" and
// "SDM/RS232/Ethernet: 130+(3*6.667)=150.0 ms".
std::pair<std::string, std::string> DelayCaptions(int interval);

// One analog output as its page shows it.
struct DacSetting {
    std::string sourceKey;
    std::string zero;
    std::string full;
    std::string setPoint;
};

inline constexpr const char* SetPointKey = "SETPOINT";
inline constexpr int DacCount = 6;

// DACs 3 to 6 exist on the KV-4410 and KV-4420A kinds only.
bool HasSixDacs(ModelKind modelKind);
// The KV-4420DS kinds offer only the Setup and Ethernet pages.
bool HasOnlyEthernetOutput(ModelKind modelKind);

// "(Dac1(Source KEY)(Zero z)(Full f))" per DAC, "(Set s)" in place of Zero
// and Full for the set-point source; DACs 3 to 6 only where the kind has them.
// The texts go out as they stand.
std::string DacPiece(const std::vector<DacSetting>& dacs, ModelKind modelKind);

// One port's record output as its page shows it; items are the node names of
// the listed data items with their check marks.
struct PortOutput {
    std::string baud;
    std::string freq;
    std::string eol;
    bool diagRec = false;
    bool labels = false;
    bool verbose = false;
    std::vector<std::pair<std::string, bool>> items;
};

// "(RS232(Baud b)(Freq f)(EOL "0A")(DiagRec ..)(Labels ..)(IM ..)(item TRUE)...)":
// the serial line ending travels in double quotes.
std::string Rs232Section(const PortOutput& port);
// "(ENet(Freq f)(EOL 0A)(DiagRec ..)(Labels ..)(IM ..)(item TRUE)...)": no baud,
// the line ending bare.
std::string EnetSection(const PortOutput& port);

// Whether a typed character may enter a DAC field: digits, ".", "e", "E",
// backspace, and "-" where negative values are allowed.
bool AcceptsFloatKey(char key, bool allowMinus);
