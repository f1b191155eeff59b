#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SimulatorClient.h"
#include "SimulatorProcess.h"

namespace {

constexpr int LineWaitMs = 10000;

// Milliseconds of the day in a record's "(Time 12:34:56:789)"; -1 without one.
long TimeOfDayMs(const std::string& record)
{
    int hour = 0, minute = 0, second = 0, ms = 0;
    const std::size_t at = record.find("(Time ");
    if (at == std::string::npos
        || std::sscanf(record.c_str() + at, "(Time %d:%d:%d:%d)", &hour, &minute, &second, &ms) != 4)
        return -1;
    return ((hour * 60L + minute) * 60 + second) * 1000 + ms;
}

// Every line until the simulator closes the connection; stops at the first
// wait that brings nothing.
std::vector<std::string> LinesUntilClosed(SimulatorClient& client)
{
    std::vector<std::string> lines;
    for (std::string line = client.Line(LineWaitMs); !line.empty(); line = client.Line(LineWaitMs))
        lines.push_back(line);
    return lines;
}

// The fault waits for the link to be up, not for a clock: records before the
// peer sets the output's rate do not count, the ones after it do. Each record
// carries the time it fell due at the output's rate.
TEST(AnalyzerLink, FaultAfterRecordsWaitsForTheRateLineThenCountsItsRecords)
{
    SimulatorProcess simulator({"--model", "KV-4420A", "--fault", "close", "--fault-after-records", "3"});
    SimulatorClient client(simulator.Port());
    ASSERT_TRUE(client.Connected());
    for (int record = 0; record < 3; ++record)
        ASSERT_FALSE(client.LineHolding("(Data", LineWaitMs).empty()) << "records at 2 Hz, the link not up yet";
    client.Send("(Outputs(ENet(Freq 10.0)(Ndx TRUE)(Time TRUE)))\n");

    const std::vector<std::string> lines = LinesUntilClosed(client);
    ASSERT_TRUE(client.Closed());
    std::size_t ack = 0;
    while (ack < lines.size() && lines[ack] != "(Ack(Received TRUE))")
        ++ack;
    ASSERT_LT(ack, lines.size());
    const std::vector<std::string> after(lines.begin() + long(ack) + 1, lines.end());
    ASSERT_EQ(after.size(), 3u) << "three records, then the close";
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i]);
        EXPECT_EQ(after[i].rfind("(Data(Ndx ", 0), 0u);
        if (i > 0) {
            EXPECT_EQ((TimeOfDayMs(after[i]) - TimeOfDayMs(after[i - 1]) + 86400000) % 86400000, 100)
                << "sampled 100 ms apart at 10 Hz";
        }
    }
}

} // namespace
