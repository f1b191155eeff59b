/*
 * Tests the tube-progress steps in two ways. Directly, it checks which step lists parse and which
 * lines count as the start of a tube update. Through a running simulator process, it checks that
 * once the update is acknowledged, each number is sent as a progress line. A quiet pause holds
 * back both data records and answers, and an answer kept during the pause goes out before the next
 * step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimulatorClient.h"
#include "SimulatorProcess.h"
#include "TubeProgress.h"

namespace {

using Clock = SimulatorClient::Clock;

TEST(TubeProgress, StepsAreNumbersAndQuietPauses)
{
    const std::vector<TubeProgressStep> steps = ParseTubeProgress("0.5,quiet=3000,1,-1");
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].progress, "0.5");
    EXPECT_EQ(steps[1].progress, "");
    EXPECT_EQ(steps[1].quietMs, 3000);
    EXPECT_EQ(steps[3].progress, "-1");
    // Each of these is refused: a word, an empty step from a trailing or doubled comma, a pause
    // with no number, a negative number or trailing text, and text that is not a number at all.
    for (const char* bad : {"x", "0.5,", "quiet=", "quiet=-1", "quiet=5x", "1)(Tube", "quiet=1,,1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseTubeProgress(bad), std::runtime_error);
    }
    EXPECT_TRUE(StartsTubeUpdate("(TubeUpdate(Name hit.hex))"));
    EXPECT_FALSE(StartsTubeUpdate("(TubeUpdate ?)"));
}

TEST(TubeProgress, AfterTheAcknowledgementTheStepsPlayAndAPauseSendsNothing)
{
    SimulatorProcess simulator({"--model", "KV-4410", "--set", "(Outputs(ENet(Freq 20)))", "--tube-progress",
                                "0.5,quiet=1000,1"});
    SimulatorClient client(simulator.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_FALSE(client.LineHolding("(Data", 5000).empty()) << "records flow";
    client.Send("(TubeUpdate(Name hit.hex))\n");
    ASSERT_FALSE(client.LineHolding("(Ack(Received TRUE))", 5000).empty());
    ASSERT_EQ(client.LineHolding("(TubeUpdate", 5000), "(TubeUpdate(Progress 0.5))");
    // The first step has just arrived, so the 1000 ms pause is already running; checking for 900
    // ms allows for the time it ran before this clock reading.
    const Clock::time_point pauseSeen = Clock::now();
    client.Send("(Tube ?)\n");
    EXPECT_TRUE(client.NothingPending());
    const std::string answer = client.Line(5000);
    EXPECT_GE(Clock::now() - pauseSeen, std::chrono::milliseconds(900)) << "no record and no answer in the pause";
    EXPECT_EQ(answer.rfind("(Tube(", 0), 0u) << answer << ": the kept answer goes first";
    EXPECT_EQ(client.Line(5000), "(TubeUpdate(Progress 1))");
    EXPECT_EQ(client.Line(5000).rfind("(Data", 0), 0u) << "records again";
}

} // namespace
