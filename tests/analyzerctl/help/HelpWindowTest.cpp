/*
 * Drives the help and about windows under the test application, with message boxes recorded by the
 * fixture's scripted responder instead of shown. The tests check what a window shows and which
 * boxes it raised. They cover the help window loading files and reporting one it cannot open, the
 * about window resetting its labels at each showing, and the about window's web-address link,
 * whether a URL handler catches it or no browser exists.
 */
#include "Application.h"
#include "MakerContact.h"
#include "MessageService.h"
#include "TestApplication.h"
#include "TfrmAbout.h"
#include "TfrmHelp.h"
#include "UrlCatcher.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Each test gets the shared test application and a responder that records every message box, so
// Shown() lists the boxes a step raised.
class HelpWindows : public ::testing::Test {
protected:
    Application& application = TestApplication();
    ScopedScriptedResponder boxes;
};

TEST_F(HelpWindows, AHelpFileThatCannotBeOpenedIsReportedAndNothingShows)
{
    QTemporaryDir folder;
    // A file that does not exist and an existing folder must both be refused in the same way; the
    // folder comes from a temporary directory removed when the test ends.
    for (const std::string& path : {std::string("missing.rtf"), folder.path().toStdString()}) {
        SCOPED_TRACE(path);
        // Clears the previous pass's boxes, so each pass must raise exactly one.
        boxes->ClearShown();
        TfrmHelp help(nullptr);
        help.ShowFile(path);
        EXPECT_FALSE(help.isVisible());
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, "Cannot open help file.");
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    }
}

TEST_F(HelpWindows, TheRepositoryHelpIsReadFromTheProgramsHelpFolder)
{
    TfrmHelp help(nullptr);
    EXPECT_EQ(help.windowTitle(), "Repository Help");
    // A bare name, so the window has to find the file itself; it must become visible and raise no
    // box.
    help.ShowFile("repohelp.rtf");
    EXPECT_TRUE(help.isVisible());
    const QString text = help.findChild<QTextBrowser*>("reHelp")->toPlainText();
    EXPECT_TRUE(text.contains("Server URL")) << text.toStdString();
    EXPECT_FALSE(text.contains("<")) << "rendered, not shown as markup";
    EXPECT_TRUE(boxes->Shown().empty());

    QTemporaryDir folder;
    const std::string other = folder.filePath("other.rtf").toStdString();
    // Written as HTML under an .rtf name. The expected plain text shows the markup is rendered,
    // and comparing the whole text shows the first file's content is gone.
    std::ofstream(other) << "<p>Second <b>file</b></p>";
    help.ShowFile(other);
    EXPECT_EQ(help.findChild<QTextBrowser*>("reHelp")->toPlainText(), "Second file") << "the content is replaced";
}

TEST_F(HelpWindows, AboutShowsTheVersionAtEveryShowing)
{
    TfrmAbout about;
    EXPECT_EQ(about.windowTitle(), "About");
    QLabel* version = about.findChild<QLabel*>("lblVersion");
    about.show();
    EXPECT_EQ(version->text(), "Software Version 8.9.5");
    about.findChild<QPushButton*>("btnClose")->click();
    EXPECT_FALSE(about.isVisible());
    // Overwrites the label so the next show() has to set the version again rather than keep what
    // it set the first time.
    version->setText("Software Version 0.0.0");
    about.show();
    EXPECT_EQ(version->text(), "Software Version 8.9.5");
    EXPECT_EQ(about.findChild<QLabel*>("Label2")->text(), "KV-4410 (RS), KV-4420 (A, RS, DS)");
    EXPECT_EQ(about.findChild<QLabel*>("lblEmail")->text(), MakerContact::SupportEmail);
}

TEST_F(HelpWindows, TheWebAddressOpensInTheBrowserOrSaysItCannot)
{
    // The title set here becomes the caption of the browser-failure box checked below.
    Application::SetTitle("KV-4410");
    TfrmAbout about;
    about.show();
    QLabel* url = about.findChild<QLabel*>("lblURL");
    EXPECT_TRUE(url->font().underline());
    EXPECT_EQ(url->cursor().shape(), Qt::PointingHandCursor);

    UrlCatcher catcher;
    // Routes https links to the catcher for the first click only, so that click records the URL
    // instead of starting a browser.
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    QTest::mouseClick(url, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(MakerContact::WebAddress)});
    EXPECT_TRUE(boxes->Shown().empty());

    // With the handler removed the click reaches the platform, which has no browser under the
    // offscreen platform, so exactly one box must follow.
    QTest::mouseClick(url, Qt::LeftButton);
    ASSERT_EQ(boxes->Shown().size(), 1u) << "no browser under the offscreen platform";
    EXPECT_EQ(boxes->Shown()[0].text, "Unable to start web browser.");
    EXPECT_EQ(boxes->Shown()[0].caption, "KV-4410");
    EXPECT_EQ(boxes->Shown()[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(boxes->Shown()[0].icon, MsgIcon::None);
}

} // namespace
