/*
 * Tests the line handling DataExchange gives its subclasses, through ChunkLink, which receives raw
 * chunks from the test instead of a device. Fed bytes are split into lines at LF, NUL bytes are
 * dropped and too-long lines discarded, and one event is posted to the sink per line, whose
 * handler pops one line; with no sink the lines wait for PopLine. MessageQueue is tested too: a
 * push waits when the queue is full by line count or by bytes, until a Pop or Interrupt ends the
 * wait.
 */
#include <gtest/gtest.h>

#include <future>
#include <string_view>

#include "EventPump.h"
#include "LineSink.h"
#include "MessageQueue.h"

namespace {

class ChunkLink : public DataExchange {
public:
    // 15 is the timeout in seconds, as FlagsAndTimeout reads it back.
    explicit ChunkLink(QObject* sink) : DataExchange(sink, 15) {}
    bool Open() override { return true; }
    // Stop only requests the stop; lines fed after it are dropped, as LinesAfterStopAreDropped
    // shows.
    void Stop() override { RequestStop(); }
    bool Send(const std::string& line) override
    {
        lastCommand = line;
        return true;
    }
    bool Resend() override { return true; }
    void Feed(std::string_view chunk) { ReceiveChunk(chunk.data(), chunk.size()); }
};

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
};

// A ChunkLink whose lines go to a LineSink.
class ChunkLinkTest : public ::testing::Test {
protected:
    // The sink pops lines from link as each line event reaches it, so it needs the pointer before
    // any event is sent.
    ChunkLinkTest() { sink.link = &link; }

    QCoreApplication& app = TestCoreApplication();
    LineSink sink;
    ChunkLink link{&sink};
};

using LineSplittingLimits = ChunkLinkTest;
using LineDelivery = ChunkLinkTest;

class LineSplitting : public ChunkLinkTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(LineSplitting, DeliversOneEventPerLine)
{
    for (const std::string& chunk : GetParam().chunks)
        link.Feed(chunk);
    // Line events are posted, so nothing reaches the sink until the posted events are sent here.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(sink.lines, GetParam().lines);
    EXPECT_EQ(sink.events, static_cast<int>(GetParam().lines.size()));
    // PopLine gives an empty string once every line has been taken.
    EXPECT_EQ(link.PopLine(), "");
}

using namespace std::string_literals;

// Only LF ends a line and the CR before it is kept; empty lines count; a line without LF stays
// pending; NUL bytes are removed wherever they fall, across chunk ends too.
INSTANTIATE_TEST_SUITE_P(
    Chunks, LineSplitting,
    ::testing::Values(
        SplitCase{"LineAcrossChunks", {"(Ack)\r\n(Data(CO2D 4", "00.1))\n"}, {"(Ack)\r", "(Data(CO2D 400.1))"}},
        SplitCase{"TwoEmptyLines", {"\n\n"}, {"", ""}},
        SplitCase{"ChunkEndsOnLf", {"(Ack)\n", "(Ack)\n"}, {"(Ack)", "(Ack)"}},
        SplitCase{"NoLfStaysPending", {"(Data(CO2D 4"}, {}},
        SplitCase{"LfInItsOwnChunk", {"(A", "ck)", "\n"}, {"(Ack)"}},
        SplitCase{"NulBytesDropped", {"(A\0ck)\n(Da"s, "\0ta)\n\0"s}, {"(Ack)", "(Data)"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST_F(LineSplittingLimits, LineOfMaximumLengthIsKept)
{
    // MaxLineBytes-1 bytes plus "y" make a line of exactly MaxLineBytes, which is still delivered.
    link.Feed(std::string(DataExchange::MaxLineBytes - 1, 'x'));
    link.Feed("y\n");
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].size(), DataExchange::MaxLineBytes);
}

TEST_F(LineSplittingLimits, OversizedLineIsDroppedUpToItsLf)
{
    link.Feed("(Ack)\n");
    // This line passes MaxLineBytes once the next chunk arrives, so everything up to its LF,
    // "tail" included, is discarded, while the lines before and after it survive.
    link.Feed(std::string(DataExchange::MaxLineBytes, 'x'));
    link.Feed("more without end");
    link.Feed("tail\n(Data)\n");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(Ack)", "(Data)"}));
}

TEST_F(LineDelivery, LinesAfterStopAreDropped)
{
    link.Feed("(Ack)\n");
    link.Stop();
    link.Feed("(Data)\n");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"(Ack)"}));
    EXPECT_EQ(sink.events, 1);
}

TEST_F(LineDelivery, FlagsAndTimeout)
{
    // No window: lines wait for PopLine.
    ChunkLink detached(nullptr);
    // Starts at the 15 seconds given to the constructor.
    EXPECT_EQ(detached.Timeout(), std::chrono::seconds(15));
    detached.SetTimeout(std::chrono::milliseconds(250));
    EXPECT_EQ(detached.Timeout(), std::chrono::milliseconds(250));
    EXPECT_FALSE(detached.TimedOut());
    detached.Feed("(Ack)\n");
    EXPECT_EQ(detached.PopLine(), "(Ack)");
    EXPECT_EQ(detached.PopLine(), "");
}

struct FullCase {
    const char* name;
    int limit;
    std::vector<std::size_t> held; // sizes of the lines already queued
};

class FullQueue : public ::testing::TestWithParam<FullCase> {};

// A full queue makes the next push wait; only a pop or an interrupt ends it.
TEST_P(FullQueue, PushWaitsUntilPopOrInterrupt)
{
    for (bool interrupt : {false, true}) {
        // Each pass builds a fresh full queue, ending the wait once with Pop and once with
        // Interrupt.
        MessageQueue queue(GetParam().limit);
        for (std::size_t size : GetParam().held)
            queue.Push(std::make_unique<DataMessage>(std::string(size, 'x')));
        // started only shows that the worker thread has begun running.
        std::promise<void> started;
        auto pushed = std::async(std::launch::async, [&] {
            started.set_value();
            return queue.PushWhenRoom(std::make_unique<DataMessage>("(Data)"));
        });
        started.get_future().wait();
        if (interrupt) {
            queue.Interrupt();
            EXPECT_FALSE(pushed.get());
            // An interrupted push adds nothing.
            EXPECT_EQ(queue.Size(), static_cast<int>(GetParam().held.size()));
        } else {
            EXPECT_NE(queue.Pop(), nullptr);
            EXPECT_TRUE(pushed.get());
            // Pop removed one held line and the waiting push added one, so the size is back to the
            // held count.
            EXPECT_EQ(queue.Size(), static_cast<int>(GetParam().held.size()));
        }
    }
}

// Lines fills a limit of 2 with two lines; Bytes stays under its line limit of 100 but holds
// MaxBytes bytes.
INSTANTIATE_TEST_SUITE_P(Limits, FullQueue,
                         ::testing::Values(FullCase{"Lines", 2, {5, 5}},
                                           FullCase{"Bytes", 100, {MessageQueue::MaxBytes}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageQueue, EmptyQueueTakesAnyLineAndUnlimitedQueueNeverWaits)
{
    MessageQueue bounded(1);
    // Bounded to one line, an empty queue still takes a line longer than MaxBytes.
    EXPECT_TRUE(bounded.PushWhenRoom(std::make_unique<DataMessage>(std::string(MessageQueue::MaxBytes + 1, 'x'))));
    // A queue built with no limit takes three times IncomingLimit lines without waiting.
    MessageQueue unbounded;
    for (int i = 0; i < 3 * DataExchange::IncomingLimit; ++i)
        ASSERT_TRUE(unbounded.PushWhenRoom(std::make_unique<DataMessage>("(Data)")));
    EXPECT_EQ(unbounded.Size(), 3 * DataExchange::IncomingLimit);
}

} // namespace
