/*
 * Tests Script: Parse turns text lines into steps and rejects a bad line with a message naming its
 * number, and StepsFor returns the steps as reshaped for a given fault.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Script.h"

namespace {

using Kind = ScriptStep::Kind;

TEST(Script, ReadsStepsAndEscapes)
{
    const Script script = Script::Parse("# comment\n\nsend (Ack)\\r\nchunk a\\0b\\x41\\\\\npause 250\r\n"
                                        "expect (Outputs ?)\nsend\nclose\nreset\n");
    const std::vector<ScriptStep> steps = script.StepsFor(Fault::None);
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].kind, Kind::Chunk);
    EXPECT_EQ(steps[0].text, "(Ack)\r\n");
    EXPECT_EQ(steps[1].text, std::string("a\0bA\\", 5));
    EXPECT_EQ(steps[2].kind, Kind::Pause);
    EXPECT_EQ(steps[2].milliseconds, 250);
    EXPECT_EQ(steps[3].kind, Kind::Expect);
    EXPECT_EQ(steps[3].text, "(Outputs ?)");
    // A bare send sends only the newline.
    EXPECT_EQ(steps[4].text, "\n");
    EXPECT_EQ(steps[5].kind, Kind::Close);
    EXPECT_EQ(steps[6].kind, Kind::Reset);
}

TEST(Script, RejectsUnreadableLinesByNumber)
{
    for (const char* text : {"send ok\nbogus step\n", "send ok\npause soon\n", "send ok\npause -5\n",
                             "send ok\nchunk \\q\n", "send ok\nchunk \\x4\n", "send ok\nclose now\n"}) {
        SCOPED_TRACE(text);
        try {
            Script::Parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("script line 2:", 0), 0u) << e.what();
        }
    }
}

TEST(Script, FaultsReshapeTheSteps)
{
    const Script script = Script::Parse("send (Ack)\npause 10\nclose\n");
    // Under Silence the script yields no steps at all, not even its pause or close.
    EXPECT_TRUE(script.StepsFor(Fault::Silence).empty());
    const std::vector<ScriptStep> split = script.StepsFor(Fault::SplitLines);
    ASSERT_EQ(split.size(), 5u);
    // SplitLines cuts the send into two chunks with a pause between them, and here the first part
    // is not empty.
    EXPECT_EQ(split[0].text + split[2].text, "(Ack)\n");
    EXPECT_FALSE(split[0].text.empty());
    EXPECT_EQ(split[1].kind, Kind::Pause);
    EXPECT_EQ(split[4].kind, Kind::Close);
}

} // namespace
