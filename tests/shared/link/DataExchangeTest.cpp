#include <gtest/gtest.h>

#include <string_view>

#include "EventPump.h"
#include "LineSink.h"

namespace {

class ChunkLink : public DataExchange {
public:
    explicit ChunkLink(QObject* sink) : DataExchange(sink, 15) {}
    bool Open() override { return true; }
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
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(sink.lines, GetParam().lines);
    EXPECT_EQ(sink.events, static_cast<int>(GetParam().lines.size()));
    EXPECT_EQ(link.PopLine(), "");
}

using namespace std::string_literals;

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
    link.Feed(std::string(DataExchange::MaxLineBytes - 1, 'x'));
    link.Feed("y\n");
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].size(), DataExchange::MaxLineBytes);
}

TEST_F(LineSplittingLimits, OversizedLineIsDroppedUpToItsLf)
{
    link.Feed("(Ack)\n");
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
    EXPECT_EQ(detached.Timeout(), std::chrono::seconds(15));
    detached.SetTimeout(std::chrono::milliseconds(250));
    EXPECT_EQ(detached.Timeout(), std::chrono::milliseconds(250));
    EXPECT_FALSE(detached.TimedOut());
    detached.Feed("(Ack)\n");
    EXPECT_EQ(detached.PopLine(), "(Ack)");
    EXPECT_EQ(detached.PopLine(), "");
}

} // namespace
