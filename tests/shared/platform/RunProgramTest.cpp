/*
 * Runs RunProgram against a real shell and against a program that does not exist. Arguments must
 * reach the child as separate words that no shell parses, and a failure to start must return false
 * and show exactly one error box.
 */
#include "EventPump.h"
#include "MessageService.h"
#include "RunProgram.h"
#include "TestApplication.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(RunProgramTest, PassesArgumentsWithoutAShell)
{
    TestApplication();
    ScopedScriptedResponder responder;
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString() + "/out.txt";
    const std::string done = dir.path().toStdString() + "/done";
    // The argument holds shell syntax that must arrive as plain text.
    const std::string tricky = "10.0.0.1; touch " + dir.path().toStdString() + "/pwned $(id)";
    // With "sh" as $0, the values tricky, out and done arrive as $1, $2 and $3. The script writes
    // $1 verbatim into out and touches done only after that write succeeds, so once done exists,
    // out is complete.
    ASSERT_TRUE(RunProgram("/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\" && touch \"$3\"", "sh",
                                       tricky, out, done}));
    // The child may still be running after RunProgram returns, so events are pumped until done
    // appears.
    PumpUntil([&] { return QFile::exists(QString::fromStdString(done)); }, 10000);
    EXPECT_EQ(ReadAll(out), tricky);
    EXPECT_FALSE(QFile::exists(dir.path() + "/pwned"));
    EXPECT_TRUE(responder->Shown().empty());
}

TEST(RunProgramTest, FailureIsShownAndReturnsFalse)
{
    TestApplication();
    ScopedScriptedResponder responder;
    EXPECT_FALSE(RunProgram("/nonexistent/siphon", {"10.0.0.1"}));
    const auto shown = responder->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_FALSE(shown[0].text.empty());
}

} // namespace
