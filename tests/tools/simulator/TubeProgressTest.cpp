#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimulatorProcess.h"
#include "TubeProgress.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(TubeProgress, StepsAreNumbersAndQuietPauses)
{
    const std::vector<TubeProgressStep> steps = ParseTubeProgress("0.5,quiet=3000,1,-1");
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].progress, "0.5");
    EXPECT_EQ(steps[1].progress, "");
    EXPECT_EQ(steps[1].quietMs, 3000);
    EXPECT_EQ(steps[3].progress, "-1");
    for (const char* bad : {"x", "0.5,", "quiet=", "quiet=-1", "quiet=5x", "1)(Tube", "quiet=1,,1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseTubeProgress(bad), std::runtime_error);
    }
    EXPECT_TRUE(StartsTubeUpdate("(TubeUpdate(Name hit.hex))"));
    EXPECT_FALSE(StartsTubeUpdate("(TubeUpdate ?)"));
}

// A raw TCP client of the simulator, reading lines with a bound.
class Client {
public:
    explicit Client(int port) : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd); }
    bool Connected() const { return connected; }
    void Send(const std::string& line)
    {
        ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    }
    // The next line, or empty when none came within ms.
    std::string Line(int ms)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const std::size_t lf = pending.find('\n');
            if (lf != std::string::npos) {
                const std::string line = pending.substr(0, lf);
                pending.erase(0, lf + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                return {};
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return {};
            pending.append(buffer, std::size_t(n));
        }
    }
    // The first line holding text, or empty when none came within ms.
    std::string LineHolding(const std::string& text, int ms)
    {
        for (std::string line = Line(ms); !line.empty(); line = Line(ms)) {
            if (line.find(text) != std::string::npos)
                return line;
        }
        return {};
    }
    bool NothingPending() const { return pending.empty(); }

private:
    int fd;
    bool connected = false;
    std::string pending;
};

TEST(TubeProgress, AfterTheAcknowledgementTheStepsPlayAndAPauseSendsNothing)
{
    SimulatorProcess simulator({"--model", "KV-4410", "--set", "(Outputs(ENet(Freq 20)))", "--tube-progress",
                                "0.5,quiet=1000,1"});
    Client client(simulator.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_FALSE(client.LineHolding("(Data", 5000).empty()) << "records flow";
    client.Send("(TubeUpdate(Name hit.hex))\n");
    ASSERT_FALSE(client.LineHolding("(Ack(Received TRUE))", 5000).empty());
    ASSERT_EQ(client.LineHolding("(TubeUpdate", 5000), "(TubeUpdate(Progress 0.5))");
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
