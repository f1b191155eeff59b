#include "MainWindowFixture.h"

#include <QMenu>
#include <QStyleOptionToolButton>
#include <QToolButton>

namespace {

// Run at the default scale and at 125 %: the toolbar keeps every caption whole,
// with room for a drop-down arrow on both sides of the centred caption.
TEST_F(MainWindowTest, EveryToolbarCaptionOfEveryModelReadsWhole)
{
    struct Case {
        ModelKind kind;
        bool rsVariant;
    };
    for (const Case& c : {Case{Model4420DS, false}, Case{Model4420DSDisconnected, false}, Case{Model4420A, true},
                          Case{Model4420A, false}, Case{Model4410, true}, Case{Model4410, false},
                          Case{Model4410Disconnected, false}, Case{Model4420ADisconnected, false}}) {
        main->BeginConnection(ConnectionNone, nullptr, c.kind, 0.0f, "", c.rsVariant);
        // The layout takes the new caption's width into the window's minimum.
        QCoreApplication::processEvents();
        main->resize(main->minimumSize());
        QCoreApplication::processEvents();
        for (QToolButton* button : main->findChild<QWidget*>("ToolBar1")->findChildren<QToolButton*>()) {
            SCOPED_TRACE(std::to_string(c.kind) + (c.rsVariant ? " RS " : " ") + button->objectName().toStdString()
                         + " \"" + button->text().toStdString() + "\"");
            int arrow = 0;
            if (button->menu()) {
                QStyleOptionToolButton option;
                option.initFrom(button);
                arrow = button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
            }
            const int caption = button->fontMetrics().horizontalAdvance(button->text());
            EXPECT_GE(button->sizeHint().width(), caption + 2 * arrow);
            EXPECT_GE(button->width(), button->sizeHint().width()) << "the window at its smallest";
        }
        main->AbandonConnection();
    }
}

} // namespace
