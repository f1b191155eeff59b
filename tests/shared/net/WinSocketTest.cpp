/*
 * Exercises the WinSocket classes against a SimulatorProcess peer on the loopback address, once
 * for each address family that LoopbackFamilies yields, and adds IPV4Socket and IPV6Socket cases
 * that run on their own. Each test starts the simulator with a script, builds a socket aimed at
 * its port and connects. It then checks the raw descriptor through fcntl, poll and ioctl alongside
 * the socket's own return values. Failures are checked by the text of the thrown exception through
 * ThrownMessage, which also requires a socketException. Counts taken from /proc/self/fd check that
 * reconnects, Close and destruction release what Connect opened.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <exception>
#include <string>

#include "LoopbackSocket.h"
#include "SimulatorProcess.h"
#include "socketException.h"

namespace {

// Timeout in milliseconds for every poll in WaitFor, so a peer that never answers fails the test
// after ten seconds instead of hanging it.
constexpr int Bound = 10000;

// Counts the entries of /proc/self/fd, which lists the open descriptors of this process. The total
// also holds the . and .. entries and the directory's own descriptor, a constant offset that
// cancels when two counts are compared. Gives 0 when the directory cannot be opened.
int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

bool IsNonBlocking(int fd)
{
    // O_NONBLOCK set in the file status flags means reads and connects on fd return at once
    // instead of waiting.
    return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}

bool WaitFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    // True only when poll reports the single descriptor ready, so a timeout (0) and a poll error
    // (-1) both give false.
    return poll(&p, 1, Bound) == 1;
}

// The message of the socketException that call throws, read as the
// programs' last handlers read it, through std::exception; empty when none.
template <typename Call>
std::string ThrownMessage(Call call)
{
    try {
        call();
    } catch (const std::exception& e) {
        // Any other std::exception also fails the test here, and its text is still returned so
        // that the message comparison shows it.
        EXPECT_NE(dynamic_cast<const socketException*>(&e), nullptr) << e.what();
        return e.what();
    } catch (...) {
        // A fixed text that no expected message equals, so the caller's comparison fails.
        return "an exception without a text";
    }
    // call returned normally: the empty string matches no expected message.
    return {};
}

using WinSocketTest = LoopbackFamilyTest;

TEST_P(WinSocketTest, ReceivesWhatOneRecvDelivers)
{
    // The simulator sends seven bytes, with the escaped \\r arriving as a carriage return, as the
    // expected text below shows.
    SimulatorProcess simulator("send (Ack)\\r\n");
    auto socket = LoopbackSocket(GetParam(), simulator.Port());
    // Connect(0) asks for a blocking socket and returns its descriptor, which is checked for
    // O_NONBLOCK right after.
    const int fd = socket->Connect(0);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(IsNonBlocking(fd));
    // Waiting for POLLIN first means the line has arrived, so one Receive can return all 7 bytes
    // of "(Ack)\r\n".
    ASSERT_TRUE(WaitFor(fd, POLLIN));
    std::string text;
    EXPECT_EQ(socket->Receive(text), 7);
    EXPECT_EQ(text, "(Ack)\r\n");
    // Send returns the number of bytes written, 12 for this line with its newline.
    EXPECT_EQ(socket->Send("(Outputs ?)\n"), 12);
}

TEST_P(WinSocketTest, FullReceiveKeepsEveryByteAndEndsWithNul)
{
    SimulatorProcess simulator("chunk " + std::string(9000, 'x') + "\n");
    auto socket = LoopbackSocket(GetParam(), simulator.Port());
    const int fd = socket->Connect(0);
    int waiting = 0;
    // Polls until FIONREAD reports all 9000 bytes queued, up to 1000 rounds, so the read below is
    // not cut short by bytes still in transit.
    for (int i = 0; i < 1000 && waiting < 9000; ++i) {
        ASSERT_TRUE(WaitFor(fd, POLLIN));
        ioctl(fd, FIONREAD, &waiting);
    }
    ASSERT_GE(waiting, 9000);
    // One byte past ReceiveSize is prefilled with '#', so the last check proves ReceiveBuffer
    // writes the terminating NUL there itself.
    std::string buffer(WinSocket::ReceiveSize + 1, '#');
    // One call with a count of ReceiveSize fills the whole count, which relies on ReceiveSize
    // being no larger than the 9000 bytes sent.
    EXPECT_EQ(socket->ReceiveBuffer(buffer.data(), WinSocket::ReceiveSize), WinSocket::ReceiveSize);
    EXPECT_EQ(buffer.substr(0, WinSocket::ReceiveSize), std::string(WinSocket::ReceiveSize, 'x'));
    EXPECT_EQ(buffer[WinSocket::ReceiveSize], '\0');
}

TEST_P(WinSocketTest, NothingYetIsNotAnError)
{
    // No data arrives under this script, and the two -1 results below depend on that.
    SimulatorProcess simulator("", "silence");
    auto socket = LoopbackSocket(GetParam(), simulator.Port());
    socket->Connect(0);
    socket->SetNonBlocking(1);
    std::string text = "stale";
    // In non-blocking mode, having no data yet gives -1 and not an exception, and text is cleared
    // instead of keeping its stale value.
    EXPECT_EQ(socket->Receive(text), -1);
    EXPECT_EQ(text, "");
    socket->SetNonBlocking(0);
    // Back in blocking mode, a 50 ms receive timeout also ends in -1 instead of blocking forever.
    socket->SetReceiveTimeout(50);
    EXPECT_EQ(socket->Receive(text), -1);
}

TEST_P(WinSocketTest, PeerCloseAndResetLoseTheConnection)
{
    // The same check for an orderly close and for a reset from the peer.
    for (const char* ending : {"close", "reset"}) {
        SCOPED_TRACE(ending);
        SimulatorProcess simulator(std::string("pause 50\n") + ending + "\n");
        auto socket = LoopbackSocket(GetParam(), simulator.Port());
        const int fd = socket->Connect(0);
        // POLLIN is also raised for end of stream and for a reset, so the Receive below meets the
        // ending and does not block.
        ASSERT_TRUE(WaitFor(fd, POLLIN));
        std::string text;
        // Both endings must surface as the same socketException text.
        EXPECT_EQ(ThrownMessage([&] { socket->Receive(text); }), "Connection lost");
        if (std::string(ending) == "reset") {
            // After a reset, Send reports -1 and does not throw.
            EXPECT_EQ(socket->Send("(Outputs ?)\n"), -1);
        }
    }
}

TEST_P(WinSocketTest, RefusedConnect)
{
    // Nothing listens on RefusedPort, so the connect is refused.
    auto socket = LoopbackSocket(GetParam(), SimulatorProcess::RefusedPort());
    EXPECT_EQ(ThrownMessage([&] { socket->Connect(0); }), "Could not connect to socket.");
    // A failed Connect leaves no descriptor behind.
    EXPECT_EQ(socket->GetHandle(), -1);
}

TEST_P(WinSocketTest, ReconnectAndDestructorCloseTheDescriptor)
{
    SimulatorProcess simulator("", "silence");
    // Counted after the simulator has started, so only descriptors opened by the socket change the
    // count.
    const int before = OpenDescriptors();
    {
        auto socket = LoopbackSocket(GetParam(), simulator.Port());
        socket->Connect(0);
        // A second Connect replaces the descriptor instead of adding one, which the before + 1
        // count checks.
        socket->Connect(0);
        EXPECT_EQ(OpenDescriptors(), before + 1);
        // Close returns 0 the first time and -1 once nothing is open.
        EXPECT_EQ(socket->Close(), 0);
        EXPECT_EQ(socket->Close(), -1);
        // Reopened so that the destructor at the end of the block has a descriptor to close.
        socket->Connect(0);
    }
    // Back to the starting count once the socket is destroyed.
    EXPECT_EQ(OpenDescriptors(), before);
}

// Runs every TEST_P above once for each family from LoopbackFamilies, with FamilyName naming each
// instance.
INSTANTIATE_TEST_SUITE_P(Loopback, WinSocketTest, LoopbackFamilies(), FamilyName);

TEST(IPV4Socket, NonBlockingConnectReportsThroughConnectError)
{
    SimulatorProcess simulator("", "silence");
    IPV4Socket socket;
    socket.SetHost("127.0.0.1");
    socket.SetPort(simulator.Port());
    // Connect(1) starts a non-blocking connect, which may still be in progress when it returns.
    const int fd = socket.Connect(1);
    EXPECT_TRUE(IsNonBlocking(fd));
    // POLLOUT marks the end of the connect attempt whether it worked or not. ConnectError then
    // gives 0 or the errno of the failure.
    ASSERT_TRUE(WaitFor(fd, POLLOUT));
    EXPECT_EQ(socket.ConnectError(), 0);

    IPV4Socket refused;
    refused.SetHost("127.0.0.1");
    refused.SetPort(SimulatorProcess::RefusedPort());
    const int refusedFd = refused.Connect(1);
    ASSERT_TRUE(WaitFor(refusedFd, POLLOUT));
    // A refused non-blocking connect reports through ConnectError and does not throw.
    EXPECT_EQ(refused.ConnectError(), ECONNREFUSED);
}

TEST(IPV4Socket, ModeSetBeforeConnectIsReplacedByConnectArgument)
{
    SimulatorProcess simulator("", "silence");
    IPV4Socket socket;
    socket.SetHost("127.0.0.1");
    socket.SetPort(simulator.Port());
    socket.SetNonBlocking(1);
    // The mode passed to Connect overrides the earlier SetNonBlocking(1).
    EXPECT_FALSE(IsNonBlocking(socket.Connect(0)));
}

TEST(IPV4Socket, NotADottedAddressFailsToConnect)
{
    IPV4Socket socket;
    // A host text that is not a dotted address makes Connect throw the same message as a refused
    // connection.
    socket.SetHost("not an address");
    socket.SetPort(4410);
    EXPECT_EQ(ThrownMessage([&] { socket.Connect(0); }), "Could not connect to socket.");
}

TEST(IPV6Socket, ConnectAlwaysBlocks)
{
    // Skipped on machines without an IPv6 loopback address.
    if (!HasIPv6Loopback())
        GTEST_SKIP() << "::1 is not available on this machine";
    SimulatorProcess simulator("", "silence");
    auto socket = LoopbackSocket(AF_INET6, simulator.Port());
    // The IPv6 socket ignores the non-blocking request: the descriptor stays blocking and the
    // connect is complete on return, so ConnectError is 0 at once.
    const int fd = socket->Connect(1);
    EXPECT_FALSE(IsNonBlocking(fd));
    EXPECT_EQ(socket->ConnectError(), 0);
}

} // namespace
