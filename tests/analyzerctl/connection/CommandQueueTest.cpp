/*
 * Checks CommandQueue as a one-at-a-time sender: Push queues a command, WriteHead hands out the
 * head's text once, and CheckLine tests each instrument line against the written head's expected
 * text or its time-out. After a finish, Pop moves on to the next command. The fixture gives the
 * queue a clock the tests move by hand, so time-outs are checked without waiting.
 */
#include "CommandQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

// A queue on a clock the test moves by hand.
struct QueueOnClock : ::testing::Test {
    // Starts at the clock's epoch; each test adds durations to it.
    InstrumentCommand::TimePoint now{};
    // The lambda reads now on every call, so a test's changes to now reach the queue.
    CommandQueue queue{[this] { return now; }};
    std::vector<std::string> ran;

    InstrumentCommand::Callback Record(const std::string& name)
    {
        return [this, name] { ran.push_back(name); };
    }
};

TEST_F(QueueOnClock, OnlyTheFirstCommandIsDueAndTheNextAfterItsReply)
{
    // Push returns true only when the queue was empty, so the new command may be written at once.
    EXPECT_TRUE(queue.Push("(A 1)", "(Ack", Record("a"), 2000));
    EXPECT_FALSE(queue.Push("(B 1)", "(Ack", Record("b"), 2000));
    EXPECT_EQ(queue.WriteHead(), "(A 1)");
    EXPECT_EQ(queue.WriteHead(), "") << "the head is written once";

    CommandQueue::LineResult data = queue.CheckLine("(Data(CO2D 1))");
    EXPECT_FALSE(data.finished);

    // The expected text is found anywhere in the line, not only at its start.
    CommandQueue::LineResult ack = queue.CheckLine("xx(Ack(Received TRUE))yy");
    ASSERT_TRUE(ack.finished);
    EXPECT_TRUE(ack.answered);
    // Pop reports whether another command now waits; the finished command's callback comes back in
    // the result for the caller to run.
    EXPECT_TRUE(queue.Pop()) << "B waits to be written";
    ack.callback();
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    EXPECT_FALSE(queue.CheckLine("(Ack)").finished) << "an unwritten head takes no part";
    EXPECT_EQ(queue.WriteHead(), "(B 1)");
    EXPECT_FALSE(queue.Pop());
    EXPECT_TRUE(queue.Push("(C 1)", "(Ack", {}, 2000)) << "the queue is empty again";
}

TEST_F(QueueOnClock, TimeOutCountsFromQueueingAndNeedsALine)
{
    queue.Push("(A 1)", "(Ack", Record("a"), 2000);
    queue.WriteHead();
    // The 2000 ms time-out counts from Push at zero, so 1999 ms is still in time and 2000 ms is
    // not.
    now += 1999ms;
    EXPECT_FALSE(queue.CheckLine("(Data)").finished);
    now += 1ms;
    CommandQueue::LineResult late = queue.CheckLine("(Data)");
    EXPECT_TRUE(late.finished);
    EXPECT_FALSE(late.answered);
    EXPECT_FALSE(late.callback) << "a dropped command's callback never runs";
}

TEST_F(QueueOnClock, ZeroTimeOutNeverExpiresAndEmptyExpectedMatchesAnyLine)
{
    queue.Push("(A 1)", "(Ack", {}, 0);
    queue.WriteHead();
    now += std::chrono::hours(24 * 60);
    EXPECT_FALSE(queue.CheckLine("(Data)").finished);
    queue.Clear();
    queue.Push("(B ?)", "", {}, 2000);
    queue.WriteHead();
    EXPECT_TRUE(queue.CheckLine("").answered);
}

TEST_F(QueueOnClock, ClockFarBeyondThirtyTwoBitsStillComparesRight)
{
    // Starts the clock past 2^32 ms, where a 32-bit millisecond count would wrap.
    now += std::chrono::milliseconds(0xFFFFFFFFull + 10);
    queue.Push("(A 1)", "(Ack", {}, 2000);
    queue.WriteHead();
    now += 1000ms;
    EXPECT_FALSE(queue.CheckLine("(Data)").finished);
    now += 1000ms;
    EXPECT_TRUE(queue.CheckLine("(Data)").finished);
}

TEST_F(QueueOnClock, PopAndClearOnAnEmptyQueueDoNothing)
{
    EXPECT_FALSE(queue.Pop());
    EXPECT_FALSE(queue.CheckLine("(Ack)").finished);
    queue.Push("(A 1)", "(Ack", Record("a"), 2000);
    queue.Push("(B 1)", "(Ack", Record("b"), 2000);
    queue.Clear();
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(queue.Push("(C 1)", "(Ack", {}, 2000)) << "an emptied queue writes at once again";
}

} // namespace
