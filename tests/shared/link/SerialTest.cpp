/*
 * Exercises Serial against a socat pseudo-terminal pair: the fixture opens end A with the Serial
 * under test and end B with a PeerPort that plays the instrument. Tests cover the accepted baud
 * rates, the terminator added on write, line and byte reads with timeouts, receive counts and
 * purging, and the event-character wait with an eventfd as a wake-up. They also cover break,
 * opening a port that is already in use, and how each call behaves on a port that failed to open.
 */
#include "Serial.h"
#include "SocatPair.h"
#include "TempFolder.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

class SerialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without socat the pair never becomes ready, and every fixture test stops here.
        ASSERT_TRUE(pair.Ready());
        ASSERT_TRUE(port.Open(pair.PathA()));
        peer = std::make_unique<PeerPort>(pair.PathB());
        ASSERT_TRUE(peer->IsOpen());
    }

    SocatPair pair;
    // Constructor arguments 0, 0 are the ones that open; SerialHandshakeTest shows a first
    // argument of 1 refused at Open.
    Serial port{0, 0};
    std::unique_ptr<PeerPort> peer;
};

TEST_F(SerialTest, AcceptsOnlyTheFiveRates)
{
    // A freshly opened port reports 9600 before any SetBaud call.
    EXPECT_EQ(port.Baud(), 9600u);
    for (unsigned rate : {9600u, 19200u, 38400u, 57600u, 115200u}) {
        SCOPED_TRACE(rate);
        EXPECT_TRUE(port.SetBaud(rate));
        EXPECT_EQ(port.Baud(), rate);
    }
    ASSERT_TRUE(port.SetBaud(57600));
    // Rates between the accepted ones and outside them are refused, and the last good rate of
    // 57600 stays in place.
    for (unsigned rate : {14400u, 28800u, 0u, 300u, 4800u, 230400u}) {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(port.SetBaud(rate));
        EXPECT_EQ(port.Baud(), 57600u);
    }
}

TEST_F(SerialTest, WriteAddsTheTerminator)
{
    struct Case
    {
        int terminator;
        std::string sent;
        int count;
    };
    // The return value is the number of bytes sent, text plus terminator. CrLf adds two bytes, Lf
    // one and TermNone none. A plain value such as 0x7E or 0 is sent as that single byte, so 0
    // sends a NUL.
    const Case cases[] = {
        {Serial::TermCrLf, "abc\r\n", 5},
        {Serial::TermLf, "abc\n", 4},
        {Serial::TermNone, "abc", 3},
        {0x7E, "abc~", 4},
        {0, std::string("abc\0", 4), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminator);
        EXPECT_EQ(port.Write("abc", c.terminator), c.count);
        EXPECT_EQ(peer->ReadCount(c.sent.size(), 2000), c.sent);
    }
    // Values that do not fit in a byte send nothing at all and return 0.
    for (int bad : {-4, 256}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(port.Write("abc", bad), 0);
    }
    // An empty text still sends the terminator on its own.
    EXPECT_EQ(port.Write("", Serial::TermLf), 1);
    EXPECT_EQ(peer->ReadCount(1, 2000), "\n");
}

TEST_F(SerialTest, ReadLineStopsAtTerminatorAndKeepsTheRest)
{
    ASSERT_TRUE(peer->Write("(Outputs 1)\n(Ack)\npart"));
    // The extra byte beyond the 8192 limit leaves room for the terminating NUL that EXPECT_STREQ
    // relies on.
    char buffer[8193];
    // The first line is 11 characters plus the newline, 12 in all, and the terminator is kept in
    // the buffer. The bytes after it stay queued for the next call.
    EXPECT_EQ(port.ReadLine(buffer, 8192, '\n', 5000), 12);
    EXPECT_STREQ(buffer, "(Outputs 1)\n");
    EXPECT_EQ(port.ReadLine(buffer, 8192, '\n', 5000), 6);
    EXPECT_STREQ(buffer, "(Ack)\n");
    // With TermNone the read stops at the size limit, so only two bytes of "part" are taken.
    EXPECT_EQ(port.ReadLine(buffer, 2, Serial::TermNone, 5000), 2);
    EXPECT_STREQ(buffer, "pa");
}

TEST_F(SerialTest, ReadLineTimesOutWithWhatArrived)
{
    ASSERT_TRUE(peer->Write("no end"));
    char buffer[64];
    const auto start = Clock::now();
    // No terminator arrives, so the call waits the full 300 ms and then returns the 6 bytes it
    // has.
    EXPECT_EQ(port.ReadLine(buffer, 63, '\n', 300), 6);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_STREQ(buffer, "no end");
    // A zero timeout with nothing waiting returns 0 and still writes an empty string into the
    // buffer.
    EXPECT_EQ(port.ReadLine(buffer, 63, '\n', 0), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(SerialTest, ReadLineWaitsForBytesThatArriveLater)
{
    // The peer writes only after ReadLine has started waiting, so the read must block for new
    // bytes rather than return only what was there when it was called.
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer->Write("(Ack)\n");
    });
    char buffer[64];
    EXPECT_EQ(port.ReadLine(buffer, 63, '\n', 5000), 6);
    late.join();
    EXPECT_STREQ(buffer, "(Ack)\n");
}

TEST_F(SerialTest, ByteInputAndOutput)
{
    // Read bytes come back as their unsigned value, so 0xff is returned as 255, not as a negative
    // char.
    EXPECT_EQ(port.ReadByte(50), Serial::ErrTimeout);
    ASSERT_TRUE(peer->Write("\x05\xff"));
    EXPECT_EQ(port.ReadByte(2000), 0x05);
    EXPECT_EQ(port.ReadByte(2000), 0xff);
    // WriteByte returns 0 on success, not a byte count.
    EXPECT_EQ(port.WriteByte('\x06'), 0);
    EXPECT_EQ(peer->ReadCount(1, 2000), "\x06");
}

TEST_F(SerialTest, CountsAndPurges)
{
    ASSERT_TRUE(peer->Write("12345"));
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    // Bytes pass through socat asynchronously, so the count is polled for up to two seconds before
    // it is checked.
    while (port.RxCount() < 5 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(port.RxCount(), 5);
    // FlushRx discards the five waiting bytes, so the following ReadByte times out.
    port.FlushRx();
    EXPECT_EQ(port.RxCount(), 0);
    EXPECT_EQ(port.ReadByte(50), Serial::ErrTimeout);
    EXPECT_EQ(port.TxCount(), 0);
}

TEST_F(SerialTest, EventCharacterWakesTheWait)
{
    // With only EvRxFlag in the mask, the wait ends with Received only when the event character
    // arrives.
    ASSERT_EQ(port.SetCommMask(Serial::EvRxFlag), 0);
    port.SetEventChar('\n');
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(wake, 0);

    ASSERT_TRUE(peer->Write("(Data"));
    // Data without the newline is not an event, so this 200 ms wait times out.
    EXPECT_EQ(port.WaitEvent(wake, 200), Serial::Event::TimedOut);
    ASSERT_TRUE(peer->Write(" 1)\n"));
    EXPECT_EQ(port.WaitEvent(wake, 5000), Serial::Event::Received);
    char buffer[64];
    // RxCount gives the bytes waiting, 5 plus 4 = 9, so ReadLine with TermNone and that limit
    // takes all of them in one call.
    EXPECT_EQ(port.ReadLine(buffer, static_cast<unsigned>(port.RxCount()), Serial::TermNone, 0), 9);
    EXPECT_STREQ(buffer, "(Data 1)\n");

    uint64_t one = 1;
    // Writing a count to the eventfd makes it readable, which ends WaitEvent with Woken without
    // any serial data arriving.
    ASSERT_EQ(write(wake, &one, sizeof one), 8);
    EXPECT_EQ(port.WaitEvent(wake, 5000), Serial::Event::Woken);
    close(wake);

    // A mask bit outside the ones the port knows is refused with ErrBadMask.
    EXPECT_EQ(port.SetCommMask(0x100), Serial::ErrBadMask);
}

TEST_F(SerialTest, BreakCompletesOnAPseudoTerminal)
{
    // A pseudo-terminal accepts the break but carries no line state: only a
    // real port shows the break to the instrument.
    const auto start = Clock::now();
    EXPECT_TRUE(port.Break(100));
    // Break blocks for at least the requested duration before it returns.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(SerialTest, PortInUseIsNotOpenedTwice)
{
    Serial second(0, 0);
    // While the fixture's Serial holds end A, a second Open on the same path fails; it succeeds
    // once the first port is closed.
    EXPECT_FALSE(second.Open(pair.PathA()));
    port.Close();
    EXPECT_TRUE(second.Open(pair.PathA()));
}

TEST(SerialClosedTest, RefusesNonTerminalsAndFailsWhenClosed)
{
    Serial port(0, 0);
    EXPECT_FALSE(port.Open("/nonexistent/ttyS99"));
    const TempFolder folder;
    folder.Write("file", "");
    // A regular file exists but is not a terminal, so Open refuses it.
    EXPECT_FALSE(port.Open(folder.path + "/file"));

    // After the failed opens, calls returning bool give false, calls returning counts give 0, and
    // calls returning codes give ErrNotOpen.
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.SetBaud(9600));
    EXPECT_EQ(port.Write("x", Serial::TermLf), 0);
    EXPECT_EQ(port.WriteByte('x'), Serial::ErrNotOpen);
    EXPECT_EQ(port.ReadByte(0), Serial::ErrNotOpen);
    char buffer[4];
    EXPECT_EQ(port.ReadLine(buffer, 3, '\n', 0), 0);
    EXPECT_EQ(port.RxCount(), 0);
    EXPECT_EQ(port.SetCommMask(Serial::EvRxFlag), Serial::ErrNotOpen);
    EXPECT_FALSE(port.Break(1));
}

TEST(SerialHandshakeTest, OnlyNoHandshakeIsSupported)
{
    SocatPair pair;
    ASSERT_TRUE(pair.Ready());
    // A first argument of 1 is refused at Open on the same pseudo-terminal that 0, 0 opens.
    Serial hardware(1, 0);
    EXPECT_FALSE(hardware.Open(pair.PathA()));
    Serial none(0, 0);
    EXPECT_TRUE(none.Open(pair.PathA()));
}

}  // namespace
