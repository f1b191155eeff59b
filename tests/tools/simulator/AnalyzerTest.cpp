#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Analyzer.h"

namespace {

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
              "(EmbeddedSW(Model KV-4420RS)(Version 8.9.7)(DSP 3.2.1)(FPGA 2.4.0))\n");
    EXPECT_EQ(analyzer.Answer("(Coef(Current(SerialNo ?)))", false), "(Coef(Current(SerialNo 75H-2210)))\n");
    EXPECT_EQ(analyzer.Answer("(NoSuchNode ?)", false), "");

    EXPECT_EQ(analyzer.Answer("(Outputs(ENet(IM TRUE))", false), "(Ack(Received TRUE))\n")
        << "a group the line leaves open is closed";
    EXPECT_EQ(analyzer.Answer("(Outputs(ENet(Freq 20.0)(CO2Raw TRUE)))", true),
              "(Error(Received(Text Command not accepted)))\n");
    EXPECT_DOUBLE_EQ(analyzer.DataRateHz(), 2.0) << "a refused command changes nothing";
    EXPECT_EQ(analyzer.Answer("(Outputs(ENet(Freq 20.0)(CO2Raw TRUE)))(Outputs(ENet(IM ?)))", false),
              "(Outputs(ENet(IM TRUE)))\n(Ack(Received TRUE))\n");
    EXPECT_DOUBLE_EQ(analyzer.DataRateHz(), 20.0);
}

TEST(Analyzer, RecordsCarryTheSwitchedOnItemsWithNdxCounting300ASecond)
{
    Analyzer analyzer("KV-4410", "8.9.5", Schema());
    const std::string first = analyzer.NextDataRecord();
    EXPECT_EQ(first.rfind("(Data(Ndx 1)(Time ", 0), 0u) << first;
    EXPECT_EQ(first.find("(CO2Raw"), std::string::npos) << "switched off in the factory state";
    EXPECT_NE(first.find("(CO2D 1"), std::string::npos) << first;
    EXPECT_EQ(first.back(), '\n');
    analyzer.Answer("(Outputs(ENet(CO2Raw TRUE)(CO2D FALSE)))", false);
    const std::string second = analyzer.NextDataRecord();
    EXPECT_EQ(second.rfind("(Data(Ndx 151)", 0), 0u) << "two records a second";
    EXPECT_NE(second.find("(CO2Raw 0.0"), std::string::npos) << second;
    EXPECT_EQ(second.find("(CO2D "), std::string::npos);
    analyzer.Answer("(Outputs(ENet(Freq 20.0)))", false);
    EXPECT_EQ(analyzer.NextDataRecord().rfind("(Data(Ndx 301)", 0), 0u);
    EXPECT_EQ(analyzer.NextDataRecord().rfind("(Data(Ndx 316)", 0), 0u) << "twenty records a second";
}

TEST(Analyzer, RefusesAnUnknownModel)
{
    EXPECT_THROW(Analyzer("KV-4470", "8.9.5", Schema()), std::runtime_error);
}

} // namespace
