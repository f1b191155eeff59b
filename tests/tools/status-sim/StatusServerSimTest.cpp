/*
 * Tests the status server simulator as a separate process over TCP. A small blocking client sends
 * newline-ended requests and reads back replies, whose items are joined by backticks, each a key
 * and value split by a bar. The tests cover the default reply's keys, scripted and option-given
 * replies in turn, and each fault, delay, address and idle-limit option. Where a reply's length is
 * not known in advance, a test waits on the server's own reply count and then drains whatever has
 * arrived instead of reading to a size.
 */
#include "StatusServerProcess.h"
#include "StatusServerReply.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a status request gets under the partial fault, as the PartialKeepsThreeItems case expects.
const char* const ThreeItems =
    "sonic_connection_state|active`stationd receiving sonic data|true`gps version|GPS 2.1";

// A blocking client on the server's port; every receive ends within 5 s.
class Client {
public:
    // Connects at construction; a failed socket or connect only leaves Connected false, so a test
    // can check for a refused connection without any throw.
    explicit Client(int port, const char* address = "127.0.0.1")
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, address, &peer.sin_addr);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    ~Client() { ::close(fd); }

    bool Connected() const { return connected; }
    // An ASSERT in a void member ends only this call on failure; MSG_NOSIGNAL makes a closed peer
    // give an error instead of SIGPIPE.
    void Send(const std::string& text) { ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }

    // Up to size bytes: less when the connection ends or nothing comes within waitMs.
    std::string Receive(std::size_t size, int waitMs = 5000)
    {
        std::string text;
        char buffer[4096];
        // waitMs bounds each wait for more data, not the whole receive; with 0, as ReceiveReplies
        // uses, only bytes already buffered are taken.
        pollfd wait{fd, POLLIN, 0};
        while (text.size() < size && ::poll(&wait, 1, waitMs) > 0) {
            // Asks for no more than the bytes still wanted, so a read never runs past size into
            // the next reply, which stays in the socket.
            const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - text.size()), 0);
            // Kept before the break, so a closed connection leaves 0 and a reset leaves minus
            // ECONNRESET for the end cases to check.
            lastReceive = n < 0 ? -errno : int(n);
            if (n <= 0)
                break;
            text.append(buffer, std::size_t(n));
        }
        return text;
    }
    // What the last receive returned: a byte count, or minus the error number.
    int LastReceive() const { return lastReceive; }

private:
    int fd = -1;
    bool connected = false;
    int lastReceive = 0;
};

// Polls done every 10 ms for up to 5 s and returns its final value, so a condition met right at
// the deadline still counts.
template <typename Done>
bool WaitUntil(Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}


// Everything sent before the server's count of replies reached replies.
std::string ReceiveReplies(StatusServerProcess& server, Client& client, int replies)
{
    // The wait is on the server's count, not on the socket; the receive then takes up to 1 MiB
    // with no wait, only what has already arrived.
    EXPECT_TRUE(WaitUntil([&] { return server.Replies() >= replies; }));
    return client.Receive(1 << 20, 0);
}

// Starts a fresh server with no options or script on each call, so each of the three calls in the
// test below reads the default reply of its own process.
std::string DefaultReply()
{
    StatusServerProcess server;
    Client client(server.Port());
    client.Send("status\n");
    return ReceiveReplies(server, client, 1);
}
} // namespace

TEST(StatusServerSim, DefaultStatusReplyIsCompleteAndGood)
{
    const StatusReplyJudgement judgement = JudgeStatusReply(SplitStatusReply(DefaultReply()), false);
    // At least 22 keys rather than an exact count, so the default reply may carry more.
    EXPECT_GE(judgement.keyCount, 22);
    EXPECT_TRUE(judgement.ok);
    EXPECT_FALSE(judgement.processing);
    EXPECT_EQ(judgement.macAddress, "00:11:22:33:44:55");
    EXPECT_TRUE(JudgeStatusReply(SplitStatusReply(DefaultReply()), true).ok) << "for a KV-4420DS too";

    // Every key the windows read, but those whose presence alone tells a run
    // or a reset in progress.
    std::set<std::string> keys;
    for (const StatusItem& item : SplitStatusReply(DefaultReply()))
        keys.insert(item.key);
    for (const char* key :
         {"sonic_connection_state", "stationd receiving sonic data", "gps version", "bm_last_run_created",
          "bm_last_aligner_log", "bm_last_aligner_log_content", "bm_last_bm_run_log", "bm_last_bm_run_log_content",
          "bm_last_bm_good_run", "bm_last_bm_run_copied_to_usb", "bm_last_bm_run_name", "ptpd_slave.service",
          "systemd_timesync.service", "ptpd.service", "stationd receiving gps data", "stationd num sats",
          "cloud_provisioned", "cloud_enabled", "cloud_device_key", "te_configured", "te_resolvable", "te_reachable",
          "te_valid_key", "ds_enabled", "ds_configured", "ds_resolvable", "ds_upload_attempted", "ds_upload_succeeded",
          "sonic_storage_within_limit", "co2_raw_storage_within_limit", "exports_storage_within_limit",
          "qgx_epoch_time", "delta", "mac_address", "usb_mounted", "usb_writable", "gd23_db_size_ok"})
        EXPECT_EQ(keys.count(key), 1u) << key;
    EXPECT_EQ(keys.count("processing_bm_run") + keys.count("factory_reset_in_progress"), 0u);
}

// One table row: server options, a script of replies, and the requests sent one after another with
// the reply expected to each, matched by index, so replies needs at least as many entries as
// requests.
struct ReplyCase {
    const char* name;
    QStringList options;
    std::vector<std::string> script;
    std::vector<std::string> requests; // each answered in turn
    std::vector<std::string> replies;
};

class ReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTable, AnswersInTurn)
{
    const ReplyCase& c = GetParam();
    StatusServerProcess server(c.options, c.script);
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
        client.Send(c.requests[i]);
        // The receive stops at the expected length, so a surplus byte would surface in the next
        // request's check rather than this one.
        EXPECT_EQ(client.Receive(c.replies[i].size()), c.replies[i]) << "reply " << i;
    }
}

// A script answers status requests in turn and its last entry repeats once the script is used up;
// a backslash and n in an entry are two characters sent as they are. No-bar drops every bar,
// doubled ones too. In FaultAfterCountsReplies the cloud reply counts toward the two replies sent
// before the fault applies. Test names come from each case's name.
INSTANTIATE_TEST_SUITE_P(
    StatusServerSim, ReplyTable,
    ::testing::Values(
        ReplyCase{"ScriptInTurnLastRepeats", {}, {"a|1", "b|2`c", "d|x\\ny"},
                  {"status\n", "status\n", "status\n", "status\n"}, {"a|1", "b|2`c", "d|x\\ny", "d|x\\ny"}},
        ReplyCase{"OtherLinesGetNoReply", {}, {"s|1"},
                  {"qgx:127.0.0.1\nreboot\nfactory_reset\nerase\nformat\nstatus\n"}, {"s|1"}},
        ReplyCase{"CloudRequestsFromOptions",
                  {"--provision", "cloud_provision_result|ok", "--enable", "cloud_enabled|true`x|y", "--disable",
                   "cloud_enabled|false"},
                  {},
                  {"orvan_cloud_provision\n", "orvan_cloud_enable\n", "orvan_cloud_disable\n"},
                  {"cloud_provision_result|ok", "cloud_enabled|true`x|y", "cloud_enabled|false"}},
        ReplyCase{"CloudRequestWithoutOptionGetsNoReply", {}, {"s|1"}, {"orvan_cloud_enable\nstatus\n"}, {"s|1"}},
        ReplyCase{"PartialKeepsThreeItems", {"--fault", "partial"}, {}, {"status\n"}, {ThreeItems}},
        ReplyCase{"ProcessingAddsItem", {"--fault", "processing"}, {"a|1"}, {"status\n"},
                  {"a|1`processing_bm_run|true"}},
        ReplyCase{"NoBarTakesBarsOut", {"--fault", "no-bar", "--enable", "cloud_enabled|true"}, {"a|1`b||2"},
                  {"status\n", "orvan_cloud_enable\n"}, {"a1`b2", "cloud_enabledtrue"}},
        ReplyCase{"FaultAfterCountsReplies", {"--fault", "processing", "--fault-after", "2", "--provision", "p|1"},
                  {"a|1"}, {"status\n", "orvan_cloud_provision\n", "status\n"},
                  {"a|1", "p|1", "a|1`processing_bm_run|true"}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// "a|1`padding|" is 12 characters, so every byte from index 12 up to 9999 must be x for the reply
// to reach exactly 10000 bytes.
TEST(StatusServerSim, OversizedReplyIsPaddedPastTheReadLimit)
{
    StatusServerProcess server({"--fault", "oversized"}, {"a|1"});
    Client client(server.Port());
    client.Send("status\n");
    const std::string reply = ReceiveReplies(server, client, 1);
    EXPECT_EQ(reply.size(), 10000u);
    EXPECT_EQ(reply.substr(0, 13), "a|1`padding|x");
    EXPECT_EQ(reply.find_first_not_of('x', 12), std::string::npos);
}

TEST(StatusServerSim, NoReplyFaultAnswersNothingAfterItsCount)
{
    StatusServerProcess server({"--fault", "no-reply", "--fault-after", "1"}, {"a|1"});
    Client client(server.Port());
    client.Send("status\n");
    EXPECT_EQ(client.Receive(3), "a|1");
    client.Send("status\n");
    // 300 ms is enough to show silence, and the reply count staying at 1 confirms that the second
    // request got no answer.
    EXPECT_EQ(client.Receive(3, 300), "");
    EXPECT_EQ(server.Replies(), 1);
}

struct EndCase {
    const char* fault;
    int received; // what the client's receive returns
};

class EndTable : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndTable, ConnectionEndsInsteadOfTheReply)
{
    StatusServerProcess server({"--fault", GetParam().fault, "--fault-after", "1"}, {"a|1"});
    Client client(server.Port());
    client.Send("status\n");
    EXPECT_EQ(client.Receive(3), "a|1");
    client.Send("status\n");
    // The connection ends where the second reply would be; LastReceive tells a close (0) from a
    // reset (-ECONNRESET).
    EXPECT_EQ(client.Receive(3), "");
    EXPECT_EQ(client.LastReceive(), GetParam().received);
    // A new connection meets the fault again.
    Client again(server.Port());
    again.Send("status\n");
    // The server has already sent one reply, so the new connection's very first request meets the
    // fault: the count is not per connection.
    EXPECT_EQ(again.Receive(3), "");
    EXPECT_EQ(server.Connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(StatusServerSim, EndTable,
                         ::testing::Values(EndCase{"close", 0}, EndCase{"reset", -ECONNRESET}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             return std::string(info.param.fault);
                         });

TEST(StatusServerSim, DelayHoldsEachReply)
{
    StatusServerProcess server({"--delay", "300"}, {"a|1"});
    Client client(server.Port());
    const auto sent = std::chrono::steady_clock::now();
    client.Send("status\n");
    EXPECT_EQ(client.Receive(3), "a|1");
    // The reply may come no sooner than 300 ms after sending; no upper bound is checked.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
}

TEST(StatusServerSim, LogNumbersLinesByConnection)
{
    StatusServerProcess server({}, {"a|1"});
    Client first(server.Port());
    Client second(server.Port());
    first.Send("qgx:10.0.0.1\nstatus\n");
    EXPECT_EQ(first.Receive(3), "a|1");
    second.Send("status\n");
    EXPECT_EQ(second.Receive(3), "a|1");
    first.Send("reboot\n");
    // reboot gets no reply, so the test waits for the server to log the fourth line instead of
    // reading from the socket.
    ASSERT_TRUE(WaitUntil([&] { return server.Lines().size() >= 4; }));
    const std::vector<std::pair<int, std::string>> expected{
        {1, "qgx:10.0.0.1"}, {1, "status"}, {2, "status"}, {1, "reboot"}};
    EXPECT_EQ(server.Lines(), expected);
    EXPECT_EQ(server.Connections(), 2);
    // Only the two status requests are answered; the qgx and reboot lines are logged but not
    // counted as replies.
    EXPECT_EQ(server.Replies(), 2);
}

TEST(StatusServerSim, ListensOnTheGivenAddressOnly)
{
    StatusServerProcess server({"--address", "127.0.0.2"}, {"a|1"});
    Client other(server.Port(), "127.0.0.2");
    other.Send("status\n");
    EXPECT_EQ(other.Receive(3), "a|1");
    EXPECT_FALSE(Client(server.Port()).Connected());
}

TEST(StatusServerSim, EndsByItselfWhenIdle)
{
    // With no client at all, a 200 ms idle limit ends the process on its own, after which its port
    // refuses connections.
    StatusServerProcess server({"--idle-limit", "200"});
    EXPECT_TRUE(server.Ended(5000));
    EXPECT_FALSE(Client(server.Port()).Connected());
}

TEST(StatusServerSim, RefusesBadOptions)
{
    // Each set is refused at start: an unknown fault name, a port above 65535, an address given as
    // a name rather than a number, and an option with no value.
    for (const QStringList& options : {QStringList{"--fault", "nonsense"}, QStringList{"--port", "70000"},
                                       QStringList{"--address", "localhost"}, QStringList{"--delay"}})
        EXPECT_THROW(StatusServerProcess{options}, std::runtime_error) << options.join(' ').toStdString();
}
