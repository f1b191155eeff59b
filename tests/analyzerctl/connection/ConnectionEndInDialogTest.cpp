// A connection that ends while one of its windows has a file dialog or a
// message box open frees the window inside the dialog's loop: the dialog goes
// with it, and nothing afterwards touches the window.

#include "MainWindowFixture.h"
#include "TfrmConfigFiles.h"
#include "TfrmDiagnostics.h"
#include "TfrmGlendor.h"
#include "TfrmMetadata.h"
#include "TfrmPCLogging.h"
#include "TfrmRTChart.h"
#include "TfrmSaveOptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>

namespace {

struct DialogCase {
    const char* name;
    QWidget* (*window)(TfrmMain& main);
    // Runs the window's dialog; returns once the dialog is closed.
    void (*open)(QWidget& window);
};

template <class Window>
QWidget* Find(TfrmMain& main)
{
    return main.findChild<Window*>();
}

template <class Window, void (Window::*Opener)()>
void Open(QWidget& window)
{
    (static_cast<Window&>(window).*Opener)();
}

void SaveConfiguration(QWidget& window)
{
    auto& files = static_cast<TfrmConfigFiles&>(window);
    files.SaveConfiguration();
    files.findChild<TfrmSaveOptions*>()->findChild<QPushButton*>("btnContinue")->click();
}

void ChangeRateAndStart(QWidget& window)
{
    auto* rates = window.findChild<QComboBox*>("cbFreq");
    emit rates->activated(rates->currentIndex());
    window.findChild<QPushButton*>("btnStart")->click();
}

void LeaveSonicHeightInvalid(QWidget& window)
{
    window.findChild<QLineEdit*>("txtSonicHeight")->setText("high");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(window.findChild<QLineEdit*>("txtSonicHeight"), &out);
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
}

template <const char* Button>
void Press(QWidget& window)
{
    window.findChild<QAbstractButton*>(Button)->click();
}
constexpr char AdvancedButton[] = "btnAdvanced";
constexpr char BrowseButton[] = "btnBrowse";
constexpr char ExpressButton[] = "btnExpress";
constexpr char LogButton[] = "btnLog";
constexpr char SaveButton[] = "tbSave";

void OpenUnreadableConfiguration(QWidget& window)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath("broken.l7x").toStdString();
    std::ofstream(path) << "(Nonesuch((";
    static_cast<TfrmConfigFiles&>(window).ReadConfiguration(path);
}

// A main window whose connection ends while a window of it shows a modal dialog.
class ConnectionEndInDialog : public MainWindowTest {
protected:
    // Runs open, which shows a modal Dialog owned by window; once it is up the
    // instrument ends the link. Whether the dialog seen was window's.
    template <class Dialog>
    bool EndConnectionWhileShown(const QPointer<QWidget>& window, const std::function<void()>& open)
    {
        bool dialogOfTheWindow = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            dialogOfTheWindow = dialog && dialog->parentWidget() == window;
            link->Stop();
        });
        // Only when the window outlives the end of the connection.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        bound.start(15000);
        open();
        return dialogOfTheWindow;
    }
    void ExpectConnectionGone(const QPointer<QWidget>& window)
    {
        EXPECT_TRUE(window.isNull()) << "the window went inside the dialog's loop";
        EXPECT_EQ(connectWindow.closedShown, 1);
        EXPECT_EQ(main->GetTree(), nullptr);
    }

    ScriptedLink* link = nullptr;
};

class ConnectionEndInFileDialog : public ConnectionEndInDialog, public ::testing::WithParamInterface<DialogCase> {
};

TEST_P(ConnectionEndInFileDialog, TheWindowGoesAndTheProgramGoesOn)
{
    link = Connect();
    QPointer<QWidget> window = GetParam().window(*main);
    ASSERT_TRUE(window);
    EXPECT_TRUE(EndConnectionWhileShown<QFileDialog>(window, [&] { GetParam().open(*window); }));
    ExpectConnectionGone(window);
}

INSTANTIATE_TEST_SUITE_P(
    PerConnectionWindows, ConnectionEndInFileDialog,
    ::testing::Values(
        DialogCase{"OpenConfiguration", Find<TfrmConfigFiles>,
                   Open<TfrmConfigFiles, &TfrmConfigFiles::OpenConfiguration>},
        DialogCase{"SaveConfiguration", Find<TfrmConfigFiles>, SaveConfiguration},
        DialogCase{"GlendorAdvancedConfiguration", Find<TfrmGlendor>, Press<AdvancedButton>},
        DialogCase{"PcLoggingBrowse", Find<TfrmPCLogging>, Press<BrowseButton>},
        DialogCase{"DiagnosticsWaveLog", Find<TfrmDiagnostics>, Press<LogButton>},
        DialogCase{"ChartBitmap", Find<TfrmRTChart>, Press<SaveButton>}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

class ConnectionEndInMessageBox : public ConnectionEndInDialog, public ::testing::WithParamInterface<DialogCase> {
};

// The window's code after the box must not go on with the window gone.
TEST_P(ConnectionEndInMessageBox, NothingAfterTheBoxTouchesTheWindow)
{
    link = Connect();
    QPointer<QWidget> window = GetParam().window(*main);
    ASSERT_TRUE(window);
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_EQ(QApplication::activeWindow(), window.data());
    MessageService::SetResponder(nullptr);
    EXPECT_TRUE(EndConnectionWhileShown<QMessageBox>(window, [&] { GetParam().open(*window); }));
    ExpectConnectionGone(window);
}

INSTANTIATE_TEST_SUITE_P(
    PerConnectionWindows, ConnectionEndInMessageBox,
    ::testing::Values(
        // Yes would send the Express Mode command through the window that is gone.
        DialogCase{"GlendorExpressMode", Find<TfrmGlendor>, Press<ExpressButton>},
        DialogCase{"PcLoggingRateChange", Find<TfrmPCLogging>, ChangeRateAndStart},
        DialogCase{"MetadataInvalidNumber", Find<TfrmMetadata>, LeaveSonicHeightInvalid},
        DialogCase{"UnreadableConfiguration", Find<TfrmConfigFiles>, OpenUnreadableConfiguration}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

} // namespace
