/*
 * Tests siphon::FileBlocks. It splits a byte range of a file into read requests, takes the answers
 * back in any order and passes them to a write callback in file order. The fixture's remote file
 * is 100 bytes of repeating 'a' to 'z', and each write is appended to copy. AskAll takes fresh
 * ranges from Next until it refuses, and Answer replies with the file's bytes at a range,
 * optionally cut shorter. The cases cover out-of-order answers, short answers whose tails are
 * asked again, end-of-file reports, moving the end nearer and farther, and answers that are
 * refused.
 */
#include "FileBlocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using siphon::FileBlocks;

// A file's bytes and the copy that FileBlocks writes of them.
class FileBlocksTest : public ::testing::Test {
protected:
    FileBlocksTest()
    {
        for (std::size_t i = 0; i < remote.size(); ++i)
            remote[i] = static_cast<char>('a' + i % 26);
    }

    std::vector<FileBlocks::Range> AskAll(FileBlocks& blocks, std::uint32_t most)
    {
        std::vector<FileBlocks::Range> ranges;
        // true allows fresh ranges; with false, Next hands out only tails of short answers.
        for (FileBlocks::Range range{}; blocks.Next(most, true, range);)
            ranges.push_back(range);
        return ranges;
    }

    // Answers a read with the file's bytes, at most length of them.
    bool Answer(FileBlocks& blocks, const FileBlocks::Range& range, std::uint32_t length)
    {
        // substr stops at the file's end, so a range past byte 100 gets fewer bytes than asked.
        return blocks.Data(range, std::string_view(remote).substr(range.offset, length), write);
    }

    bool Answer(FileBlocks& blocks, const FileBlocks::Range& range) { return Answer(blocks, range, range.length); }

    std::string remote = std::string(100, '\0');
    std::string copy;
    const FileBlocks::Write write = [this](const char* bytes, std::size_t length) { copy.append(bytes, length); };
};

TEST_F(FileBlocksTest, AnswersInAnyOrderAreWrittenInOrderWithinTheSpanAsked)
{
    FileBlocks blocks(0, 100);
    // 100 bytes at most 25 each gives the four ranges 0, 25, 50 and 75.
    const std::vector<FileBlocks::Range> ranges = AskAll(blocks, 25);
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_TRUE(blocks.AllAsked());
    for (const std::size_t answered : {3, 1, 2}) {
        ASSERT_TRUE(Answer(blocks, ranges[answered]));
        // Held until the first comes: nothing written, the span unchanged.
        EXPECT_EQ(copy, "");
        EXPECT_EQ(blocks.Span(), 100u);
    }
    ASSERT_TRUE(Answer(blocks, ranges[0]));
    EXPECT_EQ(copy, remote);
    EXPECT_EQ(blocks.Span(), 0u);
    EXPECT_TRUE(blocks.Complete());
    EXPECT_FALSE(blocks.CutShort());
}

TEST_F(FileBlocksTest, AShortAnswerIsAskedAgainForItsTailAndTheAnswersAfterItCount)
{
    FileBlocks blocks(20, 100);
    // Writing starts at offset 20, so copy is seeded with the first 20 bytes to compare against
    // the whole file.
    copy = remote.substr(0, 20);
    // 80 bytes at most 40 each gives the two ranges 20..60 and 60..100.
    const std::vector<FileBlocks::Range> ranges = AskAll(blocks, 40);
    ASSERT_EQ(ranges.size(), 2u);
    ASSERT_TRUE(Answer(blocks, ranges[0], 15));
    ASSERT_TRUE(Answer(blocks, ranges[1], 7));
    EXPECT_FALSE(blocks.AllAsked());
    // The tails go out even when nothing fresh may.
    FileBlocks::Range tail{};
    ASSERT_TRUE(blocks.Next(10, false, tail));
    // The first answer gave 15 bytes (20..35) and the second 7 (60..67). The gaps 35..60 and
    // 67..100 are asked again, here cut to at most 10.
    EXPECT_EQ(tail.offset, 35u);
    EXPECT_EQ(tail.length, 10u);
    ASSERT_TRUE(Answer(blocks, tail));
    FileBlocks::Range rest{};
    ASSERT_TRUE(blocks.Next(40, false, rest));
    EXPECT_EQ(rest.offset, 45u);
    EXPECT_EQ(rest.length, 15u);
    ASSERT_TRUE(Answer(blocks, rest));
    ASSERT_TRUE(blocks.Next(40, false, rest));
    EXPECT_EQ(rest.offset, 67u);
    EXPECT_EQ(rest.length, 33u);
    // Every byte is now asked, with 67..100 still in flight, so no more ranges come even with
    // fresh ones allowed.
    EXPECT_FALSE(blocks.Next(40, true, tail));
    ASSERT_TRUE(Answer(blocks, rest));
    EXPECT_EQ(copy, remote);
    EXPECT_TRUE(blocks.Complete());
}

TEST_F(FileBlocksTest, TheEndFoundBeforeTheEndCopiedEndsTheReadWhereTheFileEnds)
{
    FileBlocks blocks(0, 100);
    // The three ranges are 0..40, 40..80 and 80..100.
    const std::vector<FileBlocks::Range> ranges = AskAll(blocks, 40);
    ASSERT_EQ(ranges.size(), 3u);
    blocks.Eof(ranges[2]);
    blocks.Eof(ranges[1]);
    EXPECT_FALSE(blocks.CutShort());
    ASSERT_TRUE(Answer(blocks, ranges[0], 30));
    EXPECT_FALSE(blocks.CutShort());
    FileBlocks::Range tail{};
    ASSERT_TRUE(blocks.Next(40, true, tail));
    // End of file for the tail at 30, after 30 bytes were written, fixes the file's end there. The
    // read is cut short, with nothing left to ask.
    blocks.Eof(tail);
    EXPECT_TRUE(blocks.CutShort());
    EXPECT_EQ(blocks.Written(), 30u);
    EXPECT_FALSE(blocks.Next(40, true, tail));
}

TEST_F(FileBlocksTest, ANearerEndDropsTheBytesPastItAndAFartherOneIsAskedFromIt)
{
    FileBlocks blocks(0, 50);
    // The two ranges are 0..32 and 32..50. With the end at 40, the second answer's 18 bytes are
    // kept only up to byte 40.
    const std::vector<FileBlocks::Range> ranges = AskAll(blocks, 32);
    ASSERT_EQ(ranges.size(), 2u);
    blocks.SetEnd(40);
    ASSERT_TRUE(Answer(blocks, ranges[1], 18));
    ASSERT_TRUE(Answer(blocks, ranges[0]));
    EXPECT_EQ(copy, remote.substr(0, 40));
    EXPECT_TRUE(blocks.Complete());
    // The bytes between the nearer end and the first are asked again.
    blocks.SetEnd(100);
    EXPECT_FALSE(blocks.AllAsked());
    const std::vector<FileBlocks::Range> more = AskAll(blocks, 64);
    // 60 bytes from 40 fit within 64, so one range remains.
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].offset, 40u);
    EXPECT_EQ(more[0].length, 60u);
    ASSERT_TRUE(Answer(blocks, more[0]));
    EXPECT_EQ(copy, remote);
    EXPECT_TRUE(blocks.Complete());
}

TEST_F(FileBlocksTest, AnAnswerWhollyPastANearerEndIsDropped)
{
    FileBlocks blocks(0, 100);
    const std::vector<FileBlocks::Range> ranges = AskAll(blocks, 25);
    ASSERT_EQ(ranges.size(), 4u);
    blocks.SetEnd(40);
    // Bytes of a read asked before the end moved, which are not the file's now.
    ASSERT_TRUE(blocks.Data(ranges[3], std::string(25, 'X'), write));
    ASSERT_TRUE(Answer(blocks, ranges[0]));
    ASSERT_TRUE(Answer(blocks, ranges[1]));
    EXPECT_EQ(copy, remote.substr(0, 40));
    EXPECT_EQ(blocks.Span(), 0u);
    blocks.SetEnd(100);
    for (const FileBlocks::Range& range : AskAll(blocks, 25))
        ASSERT_TRUE(Answer(blocks, range));
    EXPECT_EQ(copy, remote);
    EXPECT_TRUE(blocks.Complete());
}

TEST_F(FileBlocksTest, AReadInFlightPastANearerEndMovedFartherAgainKeepsTheSpanWithinWhatIsAsked)
{
    FileBlocks blocks(0, 100);
    const std::vector<FileBlocks::Range> ranges = AskAll(blocks, 25);
    ASSERT_EQ(ranges.size(), 4u);
    // With the end moved to 30 and back to 100, range 1 (25..50) crosses the old end and range 3
    // (75..100) lies wholly past it.
    blocks.SetEnd(30);
    blocks.SetEnd(100);
    // Answered after both moves: the reads asked before them, the second
    // one across the nearer end, the fourth wholly past it.
    ASSERT_TRUE(Answer(blocks, ranges[0]));
    ASSERT_TRUE(Answer(blocks, ranges[1]));
    EXPECT_EQ(blocks.Written(), 50u);
    EXPECT_LE(blocks.Span(), 50u);
    ASSERT_TRUE(Answer(blocks, ranges[3]));
    EXPECT_LE(blocks.Span(), 50u);
    for (const FileBlocks::Range& range : AskAll(blocks, 25)) {
        EXPECT_LE(blocks.Span(), 50u);
        ASSERT_TRUE(Answer(blocks, range));
    }
    EXPECT_EQ(copy, remote);
    EXPECT_TRUE(blocks.Complete());
    EXPECT_EQ(blocks.Span(), 0u);
}

TEST_F(FileBlocksTest, AnAnswerOfNoBytesOrMoreThanAskedIsRefused)
{
    FileBlocks blocks(0, 100);
    FileBlocks::Range range{};
    // A 10-byte range: an empty answer and an 11-byte answer are both refused, and nothing is
    // written.
    ASSERT_TRUE(blocks.Next(10, true, range));
    EXPECT_FALSE(blocks.Data(range, "", write));
    EXPECT_FALSE(blocks.Data(range, std::string_view(remote).substr(0, 11), write));
    EXPECT_EQ(copy, "");
}

} // namespace
