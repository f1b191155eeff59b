/*
 * Tests the Analyzer model without any network. Answer takes one line of parenthesised requests
 * and returns the reply text. NextDataRecord builds the next data line for a given sample time.
 * ConfigurationLine and UseOutput cover the serial output. Each test builds an Analyzer from a
 * model name, a version, the schema text and optional settings strings. When Answer's flag is
 * true, the analyzer refuses commands with an error reply but still answers queries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Analyzer.h"

namespace {

using namespace std::chrono_literals;

// 2026-06-01 at 12:34:56.789 UTC.
const std::chrono::system_clock::time_point Sampled =
    std::chrono::system_clock::from_time_t(1780317296) + 789ms;

std::string Schema()
{
    std::ifstream file(KV_RESOURCES_DIR "/4410tree.dtd");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Analyzer, AnswersQueriesInTheirParentsAndTakesCommands)
{
    Analyzer analyzer("KV-4420RS", "8.9.7", Schema());
    EXPECT_EQ(analyzer.Answer("(EmbeddedSW ?)", false),
              "(EmbeddedSW(Model KV-4420RS)(Version 8.9.7)(DSP 3.2.1)(FPGA 2.4.0))(Ack(Received TRUE))\n")
        << "a query is acknowledged on its reply's own line";
    EXPECT_EQ(analyzer.Answer("(Coef(Current(SerialNo ?)))", false),
              "(Coef(Current(SerialNo 75H-2210)))(Ack(Received TRUE))\n");
    // A query for a node the tree lacks gets no reply at all, not even an acknowledgement.
    EXPECT_EQ(analyzer.Answer("(NoSuchNode ?)", false), "");

    EXPECT_EQ(analyzer.Answer("(Outputs(ENet(IM TRUE))", false), "(Ack(Received TRUE))\n")
        << "a group the line leaves open is closed";
    // With the flag true the command is refused as a whole, so neither the rate nor CO2Raw changes
    // and the rate stays at the factory 2 Hz.
    EXPECT_EQ(analyzer.Answer("(Outputs(ENet(Freq 20.0)(CO2Raw TRUE)))", true),
              "(Error(Received(Text Command not accepted)))\n");
    EXPECT_DOUBLE_EQ(analyzer.DataRateHz(), 2.0) << "a refused command changes nothing";
    // A command and a query in one line yield only the query's reply and a single acknowledgement,
    // while the command still applies and raises the rate to 20 Hz.
    EXPECT_EQ(analyzer.Answer("(Outputs(ENet(Freq 20.0)(CO2Raw TRUE)))(Outputs(ENet(IM ?)))", false),
              "(Outputs(ENet(IM TRUE)))(Ack(Received TRUE))\n");
    EXPECT_DOUBLE_EQ(analyzer.DataRateHz(), 20.0);
    EXPECT_EQ(analyzer.Answer("(Outputs(ENet(IM ?)))", true), "(Outputs(ENet(IM TRUE)))(Ack(Received TRUE))\n")
        << "error replies refuse commands, not queries";
}

TEST(Analyzer, DeviceListRefreshKeepsTheList)
{
    Analyzer analyzer("KV-4410", "8.9.5", Schema(), {"(MeteoDevices(DevList met1:SUTRON:1:Ready:10.1.1.2))"});
    EXPECT_EQ(analyzer.Answer("(MeteoDevices(DevList Refresh)", false), "(Ack(Received TRUE))\n");
    EXPECT_EQ(analyzer.Answer("(MeteoDevices(DevList ?))", false),
              "(MeteoDevices(DevList met1:SUTRON:1:Ready:10.1.1.2))(Ack(Received TRUE))\n");
    // Here the refresh comes with a Device setting, and that setting still takes effect.
    analyzer.Answer("(MeteoDevices(Device met1)(DevList Refresh))", false);
    EXPECT_EQ(analyzer.Answer("(MeteoDevices(Device ?))", false), "(MeteoDevices(Device met1))(Ack(Received TRUE))\n")
        << "only a lone refresh request is kept from the tree";
}

TEST(Analyzer, SettingsApplyOverTheInitialConfiguration)
{
    // These settings strings apply over the factory state; the second analyzer below, built
    // without them, shows the factory USB state 0 and zone UTC.
    Analyzer analyzer("KV-4410", "8.9.5", Schema(),
                      {"(Info(USB(State 2)))", "(Reg(Reg7 48))", "(Clock(Zone Europe/Berlin))"});
    EXPECT_EQ(analyzer.Answer("(Info(USB(State ?)))", false), "(Info(USB(State 2)))(Ack(Received TRUE))\n");
    // The query carries an extra closing parenthesis and is still answered.
    EXPECT_EQ(analyzer.Answer("(Reg(Reg7 ?)))", false), "(Reg(Reg7 48))(Ack(Received TRUE))\n");
    EXPECT_EQ(analyzer.Answer("(Clock(Zone ?)))", false), "(Clock(Zone Europe/Berlin))(Ack(Received TRUE))\n");
    EXPECT_EQ(analyzer.Answer("(Outputs(Dac3(Source ?)))", false), "(Outputs(Dac3(Source TEMPERATURE)))(Ack(Received TRUE))\n")
        << "every DAC has a source and numbers";
    Analyzer initial("KV-4410", "8.9.5", Schema());
    EXPECT_EQ(initial.Answer("(Info(USB(State ?)))", false), "(Info(USB(State 0)))(Ack(Received TRUE))\n");
    EXPECT_EQ(initial.Answer("(Clock(Zone ?)))", false), "(Clock(Zone UTC))(Ack(Received TRUE))\n")
        << "the clock's zone is told, as an analyzer's is";
}

TEST(Analyzer, RecordsCarryTheSwitchedOnItemsTheirSampleTimeAndNdxCounting300ASecond)
{
    Analyzer analyzer("KV-4410", "8.9.5", Schema());
    const std::string first = analyzer.NextDataRecord(Sampled);
    EXPECT_EQ(first.rfind("(Data(Ndx 1)(Time 12:34:56:789)(Date 2026-06-01)(DiagVal ", 0), 0u) << first;
    EXPECT_EQ(first.find("(CO2Raw"), std::string::npos) << "switched off in the factory state";
    EXPECT_NE(first.find("(CO2D 1"), std::string::npos) << first;
    EXPECT_EQ(first.back(), '\n');
    analyzer.Answer("(Outputs(ENet(CO2Raw TRUE)(CO2D FALSE)))", false);
    const std::string second = analyzer.NextDataRecord(Sampled);
    // Ndx runs at 300 per second, so at the factory 2 Hz each record adds 150: the first is 1, the
    // next 151.
    EXPECT_EQ(second.rfind("(Data(Ndx 151)", 0), 0u) << "two records a second";
    EXPECT_NE(second.find("(CO2Raw 0.0"), std::string::npos) << second;
    EXPECT_EQ(second.find("(CO2D "), std::string::npos);
    analyzer.Answer("(Outputs(ENet(Freq 20.0)))", false);
    // After the switch to 20 Hz the test expects a step of 150 to 301, then one of 300 / 20 = 15
    // to 316; the times are the sample times passed in: 789 + 50 = 839 ms, and 789 + 211 = 1000
    // ms, which carries into second 57.
    EXPECT_EQ(analyzer.NextDataRecord(Sampled + 50ms).rfind("(Data(Ndx 301)(Time 12:34:56:839)", 0), 0u);
    EXPECT_EQ(analyzer.NextDataRecord(Sampled + 211ms).rfind("(Data(Ndx 316)(Time 12:34:57:000)", 0), 0u)
        << "twenty records a second, each at the time it was sampled";
}

TEST(Analyzer, SerialConfigurationLineAndRecordsOfTheRs232Output)
{
    for (const char* model : {"KV-4420A", "KV-4420DS"}) {
        SCOPED_TRACE(model);
        Analyzer analyzer(model, "8.9.5", Schema());
        const std::string line = analyzer.ConfigurationLine();
        EXPECT_EQ(line.rfind("(Outputs(", 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
        // Both serial models report RS232 at 38400 baud and both outputs at 2 Hz in the same line;
        // only the DS model adds its own KV4420DS group.
        const std::string sections[] = {"(RS232(Baud 38400)(Freq 2.00)", "(ENet(Freq 2.00)",
                                        "(EmbeddedSW(Model " + std::string(model) + ")(Version 8.9.5)", "(Inputs(",
                                        "(Coef(", "(Calibrate("};
        for (const std::string& section : sections)
            EXPECT_NE(line.find(section), std::string::npos) << section;
        EXPECT_EQ(line.find("(KV4420DS(") != std::string::npos, std::string(model) == "KV-4420DS");
    }

    Analyzer analyzer("KV-4420A", "8.9.5", Schema());
    // After UseOutput("RS232") the rate comes from the RS232 group, so ENet's 20 Hz in the same
    // command leaves DataRateHz at 1.
    analyzer.UseOutput("RS232");
    analyzer.Answer("(Outputs(RS232(Freq 1.00)(CO2Raw TRUE))(ENet(Freq 20.0)))", false);
    EXPECT_DOUBLE_EQ(analyzer.DataRateHz(), 1.0);
    EXPECT_NE(analyzer.NextDataRecord(Sampled).find("(CO2Raw "), std::string::npos);
}

TEST(Analyzer, WaveDataLineFollowsEachRecordWhileSwitchedOn)
{
    Analyzer analyzer("KV-4410", "8.9.5", Schema());
    EXPECT_EQ(analyzer.NextDataRecord(Sampled).find("(WaveData"), std::string::npos) << "off in the factory state";
    analyzer.Answer("(Outputs(WaveData TRUE))", false);
    const std::string lines = analyzer.NextDataRecord(Sampled);
    // The wave line follows the record's closing parenthesis and newline; wave + 2 skips those two
    // characters.
    const std::size_t wave = lines.find(")\n(WaveData ");
    ASSERT_NE(wave, std::string::npos) << lines;
    const std::string line = lines.substr(wave + 2);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line of its own";
    // With one space before each value, the space count equals the number of values, which must be
    // WavePositions.
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), Analyzer::WavePositions);
    analyzer.Answer("(Outputs(TestData FALSE)(WaveData FALSE))", false);
    EXPECT_EQ(analyzer.NextDataRecord(Sampled).find("(WaveData"), std::string::npos);
}

// By default a healthy analyzer: whole numbers with every bit the windows read
// as good; under the bad-diag fault every such bit reads bad.
TEST(Analyzer, RecordsReportAHealthyAnalyzerUnlessTold)
{
    struct Case {
        const char* model;
        const char* good; // DiagVal: 0x0FF0, with 0x1000 for a KV-4410 head
        const char* bad;
    };
    // The good KV-4410 figure 8176 is 4080 plus the head's 4096; under the fault that model keeps
    // only 4096 and the others read 0.
    for (const Case& c : {Case{"KV-4410", "8176", "4096"}, Case{"KV-4420A", "4080", "0"},
                          Case{"KV-4420DS", "4080", "0"}}) {
        SCOPED_TRACE(c.model);
        Analyzer analyzer(c.model, "8.9.5", Schema(), {"(Outputs(ENet(DiagVal2 TRUE)(DiagBits TRUE)))"});
        // Five records in a row check that the healthy readings hold from record to record, not
        // just on the first.
        for (int record = 0; record < 5; ++record) {
            const std::string good = analyzer.NextDataRecord(Sampled);
            EXPECT_NE(good.find(std::string("(DiagVal ") + c.good + ")(DiagVal2 1)"), std::string::npos) << good;
            EXPECT_NE(good.find("(DiagBits 0)"), std::string::npos) << good;
        }
        // Passing true gives this one record the bad-diag readings; DiagBits 65535 has all sixteen
        // bits set.
        const std::string bad = analyzer.NextDataRecord(Sampled, true);
        EXPECT_NE(bad.find(std::string("(DiagVal ") + c.bad + ")(DiagVal2 0)"), std::string::npos) << bad;
        EXPECT_NE(bad.find("(DiagBits 65535)"), std::string::npos) << bad;
        EXPECT_EQ(analyzer.Answer("(Network(IP(Type ?)))", false), "(Network(IP(Type dhcp)))(Ack(Received TRUE))\n");
    }
}

// The flux computer on its network: choosing it brings its status.
TEST(Analyzer, ChoosingTheListedFluxComputerBringsItsStatus)
{
    Analyzer analyzer("KV-4420A", "8.9.5", Schema());
    // Before any choice the list holds the simulated flux computer GD-SIM, with no device chosen,
    // no IP and no connection.
    EXPECT_EQ(analyzer.Answer("(FluxDevices ?)", false),
              "(FluxDevices(DevList GD-SIM:127.0.0.1:x:2.3.0)(Device None)(DeviceIP)(Connected FALSE))"
              "(Ack(Received TRUE))\n");
    // Choosing the listed name fills the Glendor status group and marks the link connected.
    analyzer.Answer("(FluxDevices(Device GD-SIM))", false);
    EXPECT_EQ(analyzer.Answer("(Fluxes(Status(Glendor(Model ?))))(Fluxes(Status(Glendor(SerialNo ?))))"
                              "(Fluxes(Status(Glendor(Version ?))))(Fluxes(Status(Glendor(GPS ?))))",
                              false),
              "(Fluxes(Status(Glendor(Model GD2))))(Fluxes(Status(Glendor(SerialNo GD-SIM))))"
              "(Fluxes(Status(Glendor(Version 2.3.0))))(Fluxes(Status(Glendor(GPS(NumSat 9)))))(Ack(Received TRUE))\n");
    EXPECT_EQ(analyzer.Answer("(FluxDevices(Connected ?))", false), "(FluxDevices(Connected TRUE))(Ack(Received TRUE))\n");
    // Setting the device back to None resets the status model to None.
    analyzer.Answer("(FluxDevices(Device None))", false);
    EXPECT_EQ(analyzer.Answer("(Fluxes(Status(Glendor(Model ?))))", false),
              "(Fluxes(Status(Glendor(Model None))))(Ack(Received TRUE))\n");
}

TEST(Analyzer, RefusesAnUnknownModel)
{
    // The constructor throws for a model name the analyzer does not know.
    EXPECT_THROW(Analyzer("KV-4470", "8.9.5", Schema()), std::runtime_error);
}

} // namespace
