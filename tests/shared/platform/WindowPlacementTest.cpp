#include "TestApplication.h"
#include "WindowPlacement.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QRect Area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A window grows or shrinks while shown: it ends within the screen's
// available area, moved back only as far as needed, and never past the
// area's top and left edges.
TEST(WindowPlacement, AGrowingWindowStaysWithinTheScreensAvailableArea)
{
    TestApplication();
    const QRect area = Area();
    enum Edge { Stays, ToRight, ToBottom, ToTop };
    const struct {
        const char* name;
        QRect placed;
        QSize size;
        Edge left;
        Edge top;
    } cases[] = {
        {"taller", {100, area.height() - 300, 200, 200}, {200, 400}, Stays, ToBottom},
        {"wider", {area.width() - 300, 100, 200, 200}, {400, 200}, ToRight, Stays},
        {"taller than the area", {100, 100, 200, 200}, {200, area.height() + 50}, Stays, ToTop},
        {"grown within it", {100, 100, 200, 200}, {250, 250}, Stays, Stays},
        {"smaller", {100, area.height() - 250, 200, 200}, {150, 150}, Stays, Stays},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        KeepWindowPlaced(&window);
        window.setGeometry(c.placed.translated(area.topLeft()));
        window.show();
        const QRect before = window.frameGeometry();
        window.resize(c.size);
        const QRect frame = window.frameGeometry();
        ASSERT_EQ(window.size(), c.size);
        EXPECT_EQ(frame.left(), c.left == ToRight ? area.right() + 1 - frame.width() : before.left());
        EXPECT_EQ(frame.top(), c.top == ToTop      ? area.top()
                               : c.top == ToBottom ? area.bottom() + 1 - frame.height()
                                                   : before.top());
    }
}

// A dialog opens again where it was when it closed, after the window system
// moved it (as the user drags it), where on its own it would centre itself
// on its owner again.
TEST(WindowPlacement, ADialogOpensAgainWhereItWas)
{
    TestApplication();
    QWidget owner;
    owner.setGeometry(QRect(QPoint(50, 50), QSize(400, 300)).translated(Area().topLeft()));
    owner.show();
    QDialog dialog(&owner);
    KeepWindowPlaced(&dialog);
    dialog.resize(120, 80);
    dialog.show();
    const QPoint dragged = dialog.geometry().topLeft() + QPoint(37, 41);
    dialog.windowHandle()->setPosition(dragged);
    ASSERT_TRUE(PumpUntil([&] { return dialog.geometry().topLeft() == dragged; }));
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.geometry().topLeft(), dragged);
}

} // namespace
