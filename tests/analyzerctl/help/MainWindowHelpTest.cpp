// The main window's Help item: the shipped index opens with the desktop's
// opener; when it cannot, one box names the file and the cause, and the
// window does not wait for the opener.
#include "MainWindowFixture.h"

#include "FakeOpener.h"

#include <QAction>

#include <utility>

namespace {

TEST_F(MainWindowTest, HelpOpensTheShippedIndexOrSaysWhyItCannot)
{
    QAction* help = main->findChild<QAction*>("Help");
    const std::string index = GetExeDir() + "help/index.html";
    {
        FakeOpener opener(0);
        help->trigger();
        ASSERT_TRUE(PumpUntil([&] { return !opener.Opened().empty(); }));
        EXPECT_EQ(opener.Opened(), std::vector<std::string>{index});
        EXPECT_TRUE(boxes->Shown().empty());
    }
    // No opener on the desktop, or one that finds no viewer or whose viewer fails.
    const std::pair<int, const char*> cases[] = {
        {FakeOpener::NoOpener, "xdg-open is not installed"},
        {3, "no application to open it was found (xdg-open exit code 3)"},
        {4, "the application that opens it failed (xdg-open exit code 4)"},
    };
    for (const auto& [exitCode, cause] : cases) {
        SCOPED_TRACE(exitCode);
        boxes->ClearShown();
        FakeOpener opener(exitCode);
        help->trigger();
        if (exitCode != FakeOpener::NoOpener) {
            EXPECT_TRUE(boxes->Shown().empty()) << "the window waits for the opener";
        }
        ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, index + ": " + cause + ".\nCould not display help files.");
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        EXPECT_EQ(boxes->Shown()[0].icon, MsgIcon::Error);
    }
}

}  // namespace
