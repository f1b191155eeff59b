#include "FakeMainServices.h"
#include "MessageService.h"
#include "TestApplication.h"
#include "TfrmMetadata.h"

#include <QPushButton>

#include <gtest/gtest.h>

// Built apart from the program folder: no help folder beside it.
TEST(SiteHelp, MissingVersionNoteSaysSo)
{
    TestApplication();
    ScopedScriptedResponder boxes;
    FakeMainServices main(Model4410);
    TfrmMetadata site(nullptr, &main, nullptr, nullptr);
    site.findChild<QPushButton*>("bitVersionInfo")->click();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Could not open dialog file.");
}
