/*
 * Tests StartDownloadProgram with the program starter replaced by a recorder, so no process is
 * launched. SetUp installs a lambda that appends each program and its arguments to started and
 * reports success, and TearDown removes it. The tests check the error box when the outside program
 * is missing, the arguments passed with and without an address, and the box for a start that
 * fails.
 */
#include "SiphonHome.h"

#include "DownloadProgram.h"

namespace {

class DownloadProgramTest : public SiphonHomeTest {
protected:
    void SetUp() override
    {
        SiphonHomeTest::SetUp();
        SetDownloadProgramStarter([this](const std::string& program, const std::vector<std::string>& arguments) {
            started.emplace_back(program, arguments);
            return true;
        });
    }
    // Resetting the starter keeps the lambda, which captures this, from outliving the fixture.
    void TearDown() override { SetDownloadProgramStarter(nullptr); }

    std::vector<std::pair<std::string, std::vector<std::string>>> started;
};

TEST_F(DownloadProgramTest, NeedsTheOutsideProgram)
{
    for (const std::string& program : {home.Path() + "/absent", MakeStandIn("plain", false)}) {
        SetOutsideProgram(program);
        boxes->ClearShown();
        StartDownloadProgram("192.0.2.7");
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, "Download capability requires that WinSCP be installed.");
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    }
    EXPECT_TRUE(started.empty());
}

TEST_F(DownloadProgramTest, PassesTheAddressOnlyWhenThereIsOne)
{
    StartDownloadProgram("192.0.2.7");
    // An empty address starts the program with no arguments at all, not with one empty argument.
    StartDownloadProgram("");
    using Arguments = std::vector<std::string>;
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], std::make_pair(GetExeDir() + "siphon", Arguments{"192.0.2.7"}));
    EXPECT_EQ(started[1], std::make_pair(GetExeDir() + "siphon", Arguments{}));
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(DownloadProgramTest, AFailedStartIsReported)
{
    // Replaces the recording starter for this test only, so started stays empty and the failure
    // box is the one result.
    SetDownloadProgramStarter([](const std::string&, const std::vector<std::string>&) { return false; });
    StartDownloadProgram("192.0.2.7");
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Auto downloader could not be executed.");
}

} // namespace
