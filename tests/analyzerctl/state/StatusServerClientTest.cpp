/*
 * Runs StatusServerClient against a status server process started for each test, with a
 * FluxComputerState that points the client at that server's port. SetUp records every Answered
 * signal, so tests can check which tickets were answered and in what order. One test measures the
 * longest stop of the event loop while a delayed reply is awaited. The other queues shared
 * requests, cancels one, checks the lines the server received, and then checks that a close drops
 * requests made before it.
 */
#include "EventLoopGap.h"
#include "FluxComputerState.h"
#include "StatusServerClient.h"
#include "StatusServerProcess.h"

#include <vector>

// The status client against status-server-sim on 127.0.0.1.
class StatusClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestCoreApplication();
        state.SelectFluxComputer("127.0.0.1", "2.2.60");
        state.SetAnalyzerAddress("127.0.0.1");
        state.SetStatusPort(server.Port(), std::to_string(server.Port()));
        QObject::connect(&client, &StatusServerClient::Answered,
                         [this](quint64 ticket, const StatusAnswer& answer) { answers.push_back({ticket, answer}); });
    }

    struct Answer {
        quint64 ticket;
        StatusAnswer answer;
    };
    // The server answers "status" 2.5 s late: longer than any stop of the loop allowed.
    StatusServerProcess server{{"--delay", "2500"}, {"delta|1"}};
    FluxComputerState state;
    StatusServerClient client{state};
    std::vector<Answer> answers;
};

TEST_F(StatusClient, AnswersBySignalWhileTheEventLoopTurns)
{
    // The 2000 ms limit sits well under the server's 2500 ms delay, so waiting on the reply inside
    // the loop would break it.
    const EventLoopGap gap;
    quint64 ticket = 0;
    ASSERT_TRUE(RunFromEventLoop([&] { ticket = client.RequestOwnStatus("127.0.0.1"); },
                                 [&] { return !answers.empty(); }));
    EXPECT_LT(gap.Longest(), 2000) << "only a blocking exchange stops the loop this long";
    EXPECT_EQ(answers.front().ticket, ticket);
    EXPECT_TRUE(answers.front().answer.connected);
    EXPECT_EQ(answers.front().answer.reply, "delta|1");
    EXPECT_FALSE(client.IsOpen()) << "its own connection is closed after the reply";
}

TEST_F(StatusClient, SharedRequestsRunInTurnAndCarryThePendingRequestsOnce)
{
    // The pending reboot must reach the server once, with the first shared request only; the last
    // answer's sent list stays empty.
    state.Request(FluxRequest::Reboot);
    const quint64 first = client.RequestStatus(0);
    const quint64 cancelled = client.RequestStatus(0);
    const quint64 last = client.RequestStatus(0);
    client.Cancel(cancelled);
    // Three requests were queued but only two answers arrive, since the cancelled one is dropped.
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0].ticket, first);
    EXPECT_EQ(answers[0].answer.sent, (std::vector<std::string>{"reboot\n"}));
    EXPECT_EQ(answers[1].ticket, last) << "a cancelled request is not answered";
    EXPECT_TRUE(answers[1].answer.sent.empty());
    EXPECT_TRUE(client.IsOpen());
    EXPECT_TRUE(state.TakeDisconnectRequest());
    std::vector<std::string> lines;
    EXPECT_TRUE(PumpUntil([&] {
        lines.clear();
        for (const auto& [connection, line] : server.Lines())
            lines.push_back(line);
        return lines.size() >= 7;
    }));
    EXPECT_EQ(lines, (std::vector<std::string>{"reboot", "qgx:127.0.0.1", "status", "qgx:127.0.0.1", "status",
                                               "qgx:127.0.0.1", "status"}));

    // Close reports true here because the shared connection is still open.
    EXPECT_TRUE(client.Close());
    client.RequestStatus(0);
    const quint64 after = client.RequestOwnStatus("127.0.0.1");
    client.Close();
    const quint64 next = client.RequestOwnStatus("127.0.0.1");
    // Of the two own-status requests, only the one made after the second close is answered,
    // bringing the count to three.
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 3; }));
    EXPECT_NE(answers[2].ticket, after) << "requests made before a close are not answered";
    EXPECT_EQ(answers[2].ticket, next);
}
