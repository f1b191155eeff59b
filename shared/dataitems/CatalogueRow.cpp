/*
 * Holds a fixed table of 75 rows, built once on the first call and returned by reference after
 * that. Each row holds a wide string, a narrow string, an upper-case token, a parenthesised path,
 * a small signed integer, a hexadecimal number, a flag, and a set of kinds. The kind sets are bit
 * masks made by KindsOf. Most rows carry AllKinds; the rest list particular kinds from 0 to 6.
 */
#include "CatalogueRow.h"

#include <initializer_list>

namespace {

// Turns a list of kind numbers into a mask with bit k set for each kind k. For example, {2, 4}
// gives 4 + 16 = 20 (0x14), and a repeated kind only sets its bit again. Each kind must be below
// the bit width of unsigned; otherwise the shift is undefined.
constexpr unsigned KindsOf(std::initializer_list<int> kinds)
{
    unsigned set = 0;
    // 1u keeps the shift unsigned, so kind 31 can set the top bit without signed overflow.
    for (const int kind : kinds)
        set |= 1u << kind;
    // An empty list gives 0, the set with no kinds.
    return set;
}

// Bits 0 to 6 set: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127 (0x7F).
constexpr unsigned AllKinds = KindsOf({0, 1, 2, 3, 4, 5, 6});

} // namespace

// The array is a function-local static, so the reference stays valid for the whole program, and
// the array is initialised only once even if the first calls come from several threads. The size
// 75 must match the list below: more initialisers would not compile, and fewer would leave default
// rows at the end. The list has exactly 75.
const std::array<CatalogueRow, 75>& CatalogueRows()
{
    // The second string repeats the first in plain ASCII ("m³" as "m^3", "µmol" as "umol", "°C" as
    // "C") or is empty. "Temperature (°C)" and "Pressure (kPa)" each occur twice, under Data and
    // under CH4Data, so the first string alone does not pick out one row. The tokens TEMPERATURE
    // and PRESSURE each sit on two rows whose kind sets, {2, 4} and {0, 1, 3, 5, 6}, are disjoint
    // and together cover kinds 0 to 6. Only the first row and the Set Point row have an empty
    // path.
    static const std::array<CatalogueRow, 75> rows{{
        {L"None", "", "NONE", "", 0, 0xC, false, AllKinds},
        {L"Time", "Time", "", "(KV4410(Data(Time)", -1, 0x41, false, AllKinds},
        {L"Date", "Date", "", "(KV4410(Data(Date)", -1, 0x41, false, AllKinds},
        {L"Sequence Number", "Sequence Number", "", "(KV4410(Data(Ndx)", -1, 0x1, false, AllKinds},
        {L"CO2 (mmol/m³)", "CO2 (mmol/m^3)", "CO2MMOL", "(KV4410(Data(CO2D)", 3, 0x55, false, AllKinds},
        {L"CO2 (mg/m³)", "CO2 (mg/m^3)", "", "(KV4410(Data(CO2MG)", 3, 0x11, false, AllKinds},
        {L"CO2 Absorptance", "", "CO2A", "(KV4410(Data(CO2Raw)", 5, 0x5, false, AllKinds},
        {L"CO2 (µmol/mol)", "CO2 (umol/mol)", "CO2MF", "(KV4410(Data(CO2MF)", 2, 0x10, true, AllKinds},
        {L"CO2 dry(µmol/mol)", "CO2 dry(umol/mol)", "CO2MFD", "(KV4410(Data(CO2MFd)", 2, 0x50, true, KindsOf({2, 4})},
        {L"H2O (mmol/m³)", "H2O (mmol/m^3)", "H2OMMOL", "(KV4410(Data(H2OD)", 1, 0x45, false, AllKinds},
        {L"H2O (g/m³)", "H2O (g/m^3)", "", "(KV4410(Data(H2OG)", 2, 0x1, false, AllKinds},
        {L"H2O Absorptance", "", "H2OA", "(KV4410(Data(H2ORaw)", 5, 0x5, false, AllKinds},
        {L"H2O (mmol/mol)", "", "H2OMF", "(KV4410(Data(H2OMF)", 2, 0x0, true, AllKinds},
        {L"Dew Point (°C)", "Dew Point (C)", "DEWPT", "(KV4410(Data(DewPt)", 2, 0x0, true, AllKinds},
        {L"H2O dry(mmol/mol)", "", "H2OMFD", "(KV4410(Data(H2OMFd)", 2, 0x40, true, KindsOf({2, 4})},
        {L"Cell Temperature (°C)", "Cell Temperature (C)", "AVGTEMP", "(KV4410(Data(AvgTemp)", 2, 0x45, false, KindsOf({2, 4})},
        {L"Temperature In (°C)", "Temperature In (C)", "INTEMP", "(KV4410(Data(TempIn)", 2, 0x45, false, KindsOf({2, 4})},
        {L"Temperature Out (°C)", "Temperature Out (C)", "OUTTEMP", "(KV4410(Data(TempOut)", 2, 0x45, false, KindsOf({2, 4})},
        {L"Block Temperature (°C)", "Block Temperature (C)", "TEMPERATURE", "(KV4410(Data(Temp)", 2, 0x5, false, KindsOf({2, 4})},
        {L"Total Pressure (kPa)", "", "TPRESSURE", "(KV4410(Data(Pres)", 2, 0x45, false, KindsOf({2, 4})},
        {L"Box Pressure (kPa)", "", "PRESSURE", "(KV4410(Data(APres)", 2, 0x5, false, KindsOf({2, 4})},
        {L"Head Pressure (kPa)", "", "DPRES", "(KV4410(Data(DPres)", 4, 0x5, false, KindsOf({2, 4})},
        {L"Temperature (°C)", "Temperature (C)", "TEMPERATURE", "(KV4410(Data(Temp)", 2, 0x45, false, KindsOf({0, 1, 3, 5, 6})},
        {L"Pressure (kPa)", "", "PRESSURE", "(KV4410(Data(Pres)", 2, 0x45, false, KindsOf({0, 1, 3, 5, 6})},
        {L"Diagnostic Value", "", "", "(KV4410(Data(DiagVal)", 0, 0x41, false, AllKinds},
        {L"Diagnostic Value 2", "", "", "(KV4410(Data(DiagVal2)", 0, 0x41, false, AllKinds},
        {L"Diagnostic Word", "", "", "(KV4410(Data(DiagBits)", 0, 0x1, false, KindsOf({1, 5})},
        {L"DSI Vin (v)", "", "", "(KV4410(Data(DSIVin)", 1, 0x1, false, KindsOf({1, 5})},
        {L"Cooler Voltage (v)", "", "", "(KV4410(Data(Cooler)", 3, 0x1, false, AllKinds},
        {L"Chopper Cooler Voltage (v)", "", "", "(KV4410(Data(ChopperCooler)", 3, 0x1, false, AllKinds},
        {L"Glendor Vin (v)", "", "", "(KV4410(Data(GDVin)", 1, 0x1, false, AllKinds},
        {L"CO2 Signal Strength", "", "", "(KV4410(Data(CO2SS)", 3, 0x41, false, AllKinds},
        {L"H2O Signal Strength", "", "", "(KV4410(Data(H2OSS)", 3, 0x41, false, KindsOf({2, 4})},
        {L"Average Signal Strength", "", "", "(KV4410(Data(AvgSS)", 3, 0x41, false, KindsOf({2, 4})},
        {L"Delta Signal Strength", "", "", "(KV4410(Data(DeltaSS)", 3, 0x41, false, KindsOf({2, 4})},
        {L"4450 Auxiliary Input 1", "", "AUX", "(KV4410(Data(Aux)", 3, 0x45, false, KindsOf({0, 2, 3, 4, 6})},
        {L"4450 Auxiliary Input 2", "", "AUX2", "(KV4410(Data(Aux2)", 3, 0x45, false, KindsOf({0, 2, 3, 4, 6})},
        {L"4450 Auxiliary Input 3", "", "AUX3", "(KV4410(Data(Aux3)", 3, 0x45, false, KindsOf({0, 2, 3, 4, 6})},
        {L"4450 Auxiliary Input 4", "", "AUX4", "(KV4410(Data(Aux4)", 3, 0x45, false, KindsOf({0, 2, 3, 4, 6})},
        {L"Flow Rate (slpm)", "", "FLOW_SLPM", "(KV4410(Data(MeasFlowRate)", 1, 0x5, false, KindsOf({2, 4})},
        {L"Flow Rate (lpm)", "", "FLOW_LPM", "(KV4410(Data(VolFlowRate)", 1, 0x45, false, KindsOf({2, 4})},
        {L"Flow Power (V)", "", "", "(KV4410(Data(FlowPower)", 1, 0x1, false, KindsOf({2, 4})},
        {L"Flow Pressure (kPa)", "", "FLOW_PRES", "(KV4410(Data(FlowPressure)", 2, 0x5, false, KindsOf({2, 4})},
        {L"Flow Drive (%)", "", "FLOW_DRIVE", "(KV4410(Data(FlowDrive)", 1, 0x5, false, KindsOf({2, 4})},
        {L"HIT Power (W)", "", "", "(KV4410(Outputs(Logging(HTCPower)", 0, 0x80, false, KindsOf({2, 4})},
        {L"HIT Vin (V)", "", "", "(KV4410(Outputs(Logging(HTCVin)", 0, 0x80, false, KindsOf({2, 4})},
        {L"Integral", "", "", "(KV4410(Data(Integral)", 3, 0x2, false, AllKinds},
        {L"Peak Height", "", "", "(KV4410(Data(Peak)", 2, 0x2, false, AllKinds},
        {L"Set Point", "", "SETPOINT", "", 0, 0x4, false, KindsOf({2, 3, 4, 6})},
        {L"CO2 Sample", "", "", "(KV4410(Data(CO2AW)", 1, 0x1, false, AllKinds},
        {L"CO2 Reference", "", "", "(KV4410(Data(CO2AWO)", 1, 0x1, false, AllKinds},
        {L"H2O Sample", "", "", "(KV4410(Data(H2OAW)", 1, 0x1, false, AllKinds},
        {L"H2O Reference", "", "", "(KV4410(Data(H2OAWO)", 1, 0x1, false, AllKinds},
        {L"CH4 Seconds", "CH4 Seconds", "SECONDS", "(KV4410(CH4Data(SECONDS)", -1, 0x21, false, AllKinds},
        {L"CH4 Nano Seconds", "CH4 Nano Seconds", "NANOSECONDS", "(KV4410(CH4Data(NANOSECONDS)", -1, 0x21, false, AllKinds},
        {L"CH4 (µmol/mol)", "CH4 (umol/mol)", "", "(KV4410(CH4Data(CH4)", 4, 0x21, false, AllKinds},
        {L"CH4 (mmol/m³)", "CH4 (mmol/m^3)", "", "(KV4410(CH4Data(CH4D)", 4, 0x61, false, AllKinds},
        {L"Temperature (°C)", "Temperature (C)", "", "(KV4410(CH4Data(TEMP)", -1, 0x60, false, AllKinds},
        {L"Pressure (kPa)", "", "", "(KV4410(CH4Data(PRESSURE)", 2, 0x60, false, AllKinds},
        {L"4470 Auxiliary Input 1", "", "", "(KV4410(CH4Data(AUX1)", -1, 0x20, false, AllKinds},
        {L"4470 Auxiliary Input 2", "", "", "(KV4410(CH4Data(AUX2)", -1, 0x20, false, AllKinds},
        {L"4470 Auxiliary Input 3", "", "", "(KV4410(CH4Data(AUX3)", -1, 0x20, false, AllKinds},
        {L"4470 Auxiliary Input 4", "", "", "(KV4410(CH4Data(AUX4)", -1, 0x20, false, AllKinds},
        {L"Thermocouple Input 1", "", "", "(KV4410(CH4Data(AUXTC1)", -1, 0x20, false, AllKinds},
        {L"Thermocouple Input 2", "", "", "(KV4410(CH4Data(AUXTC2)", -1, 0x20, false, AllKinds},
        {L"Thermocouple Input 3", "", "", "(KV4410(CH4Data(AUXTC3)", -1, 0x20, false, AllKinds},
        {L"CH4 Signal Strength (RSSI)", "", "", "(KV4410(CH4Data(RSSI)", -1, 0x61, false, AllKinds},
        {L"CH4 Drop Rate (%)", "", "", "(KV4410(CH4Data(DROPRATE)", -1, 0x20, false, AllKinds},
        {L"CH4 Diagnostic Value", "", "", "(KV4410(CH4Data(DIAG)", -1, 0x61, false, AllKinds},
        {L"U (m/s)", "", "", "(KV4410(SonicData(U)", 3, 0x108, false, AllKinds},
        {L"V (m/s)", "", "", "(KV4410(SonicData(V)", 3, 0x108, false, AllKinds},
        {L"W (m/s)", "", "", "(KV4410(SonicData(W)", 3, 0x108, false, AllKinds},
        {L"TS (°C)", "", "", "(KV4410(SonicData(TS)", 3, 0x108, false, AllKinds},
        {L"SOS (m/s)", "", "", "(KV4410(SonicData(SOS)", 3, 0x108, false, AllKinds},
        {L"AnemDiag", "", "", "(KV4410(SonicData(AnemDiag)", -1, 0x108, false, AllKinds},
    }};
    // The same array comes back on every call. A position names the same row each time, so
    // inserting or reordering rows shifts every position after the change.
    return rows;
}
