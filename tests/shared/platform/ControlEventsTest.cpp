/*
 * Checks when ControlEvents runs the handlers it attaches to Qt widgets, that is, which changes
 * made by code and which made by the user trigger OnChange, OnClick, OnClickCheck and OnExit. Each
 * test adds widgets through ControlStepTest, attaches handlers that raise named counters and shows
 * the form. It then passes Run a list of steps, each holding a label, an action and the counts
 * that action is expected to add. The checks show how widget types differ: edits, check boxes,
 * spin boxes and sliders react to code as well as to the user, while combos, lists, date pickers
 * and page controls react only to the user. Quiet holds handlers back for its scope, and the Call
 * functions run a handler directly and report whether one was set.
 */
#include "ControlEvents.h"
#include "ControlStepTest.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

using ControlEventsTest = ControlStepTest;

TEST_F(ControlEventsTest, EditOnChangeRunsForCodeAndUser)
{
    auto* edit = Add(new QLineEdit);
    // Counter builds a handler that raises the counter named in the expected counts below.
    ControlEvents::SetOnChange(edit, Counter("change"));
    Show();
    // For a line edit, text set by code counts like typing. Setting the same text again is no
    // change, and each typed key is a change of its own.
    Run({
        {"code sets a new text", [&] { edit->setText("12.5"); }, {{"change", 1}}},
        {"code sets the same text", [&] { edit->setText("12.5"); }, {{"change", 0}}},
        {"user types two keys", [&] { QTest::keyClicks(edit, "ab"); }, {{"change", 2}}},
        {"code set kept quiet", [&] { ControlEvents::Quiet q(edit); edit->setText("x"); }, {{"change", 0}}},
        {"called by code", [&] { EXPECT_TRUE(ControlEvents::CallOnChange(edit, edit)); }, {{"change", 1}}},
    });
}

TEST_F(ControlEventsTest, MemoOnChangeRunsForCodeAndUser)
{
    auto* memo = Add(new QPlainTextEdit);
    ControlEvents::SetOnChange(memo, Counter("change"));
    Show();
    // The key goes to the viewport, where the plain text edit takes its keyboard input.
    Run({
        {"code sets a text", [&] { memo->setPlainText("line"); }, {{"change", 1}}},
        {"user types", [&] { QTest::keyClick(memo->viewport(), Qt::Key_A); }, {{"change", 1}}},
    });
}

TEST_F(ControlEventsTest, CheckBoxOnClickRunsWhenTheStateChanges)
{
    auto* box = Add(new QCheckBox("box"));
    ControlEvents::SetOnClick(box, Counter("click"));
    Show();
    // The handler follows the checked state: a set that changes nothing does not run it, and both
    // a mouse click and the space key toggle it.
    Run({
        {"code checks", [&] { box->setChecked(true); }, {{"click", 1}}},
        {"code checks again", [&] { box->setChecked(true); }, {{"click", 0}}},
        {"user clicks", [&] { QTest::mouseClick(box, Qt::LeftButton); }, {{"click", 1}}},
        {"user presses space", [&] { QTest::keyClick(box, Qt::Key_Space); }, {{"click", 1}}},
    });
}

TEST_F(ControlEventsTest, RadioOnClickRunsForTheButtonThatBecomesChecked)
{
    auto* first = Add(new QRadioButton("first"));
    auto* second = Add(new QRadioButton("second"));
    // Checked before the handlers are attached, so this starting state is not counted.
    first->setChecked(true);
    ControlEvents::SetOnClick(first, Counter("first"));
    ControlEvents::SetOnClick(second, Counter("second"));
    Show();
    // Only the button that becomes checked runs its handler, and the one that loses the check does
    // not.
    Run({
        {"code checks the second", [&] { second->setChecked(true); }, {{"first", 0}, {"second", 1}}},
        {"code checks it again", [&] { second->setChecked(true); }, {{"first", 0}, {"second", 0}}},
        {"user clicks the first", [&] { QTest::mouseClick(first, Qt::LeftButton); },
         {{"first", 1}, {"second", 0}}},
    });
}

TEST_F(ControlEventsTest, ComboOnChangeRunsOnlyForTheUser)
{
    auto* combo = Add(new QComboBox);
    // Selection by code never runs OnChange here; only the user's step or typing does.
    combo->addItems({".1", ".2", ".5", "1.0"});
    ControlEvents::SetOnChange(combo, Counter("change"));
    auto* editable = Add(new QComboBox);
    editable->setEditable(true);
    editable->addItems({"a", "b"});
    ControlEvents::SetOnChange(editable, Counter("editable"));
    Show();
    // The editable combo is tracked through its typed text, and again only the user's typing
    // counts.
    Run({
        {"code selects", [&] { combo->setCurrentIndex(2); }, {{"change", 0}}},
        {"user steps down", [&] { QTest::keyClick(combo, Qt::Key_Down); }, {{"change", 1}}},
        {"code sets the editable text", [&] { editable->setEditText("typed"); }, {{"editable", 0}}},
        {"user types into the editable", [&] { QTest::keyClick(editable, Qt::Key_X); }, {{"editable", 1}}},
    });
}

TEST_F(ControlEventsTest, ListBoxOnClickRunsOnlyForTheUser)
{
    auto* list = Add(new QListWidget);
    list->addItems({"one", "two", "three"});
    ControlEvents::SetOnClick(list, Counter("click"));
    Show();
    // Selecting a row from code is not a click.
    Run({
        {"code selects", [&] { list->setCurrentRow(1); }, {{"click", 0}}},
        {"user clicks a row",
         [&] {
             // Clicks the centre of the third row's rectangle on the viewport, where the list
             // takes mouse input.
             const QRect row = list->visualItemRect(list->item(2));
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
         },
         {{"click", 1}}},
    });
}

TEST_F(ControlEventsTest, DatePickerOnChangeRunsOnlyForTheUser)
{
    // The starting date is set in the constructor, before the handler exists.
    auto* picker = Add(new QDateEdit(QDate(2016, 3, 7)));
    ControlEvents::SetOnChange(picker, Counter("change"));
    Show();
    picker->setFocus();
    Run({
        {"code sets a date", [&] { picker->setDate(QDate(2017, 1, 1)); }, {{"change", 0}}},
        {"user steps up", [&] { QTest::keyClick(picker, Qt::Key_Up); }, {{"change", 1}}},
    });
}

TEST_F(ControlEventsTest, CheckListOnClickCheckRunsOnlyForTheUser)
{
    auto* list = Add(new QListWidget);
    for (const char* text : {"raw", "results"}) {
        auto* item = new QListWidgetItem(text, list);
        // Each item gets a check box that the user can toggle.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    ControlEvents::SetOnClickCheck(list, Counter("check"));
    Show();
    list->setFocus();
    // Row 0 becomes current so the space key below toggles that item, which the check after Run
    // confirms.
    list->setCurrentRow(0);
    // Checking an item from code does not count, but the user's toggle does.
    Run({
        {"code checks an item", [&] { list->item(1)->setCheckState(Qt::Checked); }, {{"check", 0}}},
        {"user presses space", [&] { QTest::keyClick(list, Qt::Key_Space); }, {{"check", 1}}},
    });
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
}

TEST_F(ControlEventsTest, SpinAndTrackBarOnChangeRunForCodeAndUser)
{
    auto* spin = Add(new QSpinBox);
    spin->setRange(1, 50);
    ControlEvents::SetOnChange(spin, Counter("spin"));
    auto* slider = Add(new QSlider(Qt::Horizontal));
    ControlEvents::SetOnChange(slider, Counter("slider"));
    Show();
    // Spin boxes and sliders run OnChange for changes from code too, unless Quiet is in scope.
    Run({
        {"code sets the spin", [&] { spin->setValue(5); }, {{"spin", 1}}},
        {"code sets the spin quietly", [&] { ControlEvents::Quiet q(spin); spin->setValue(6); }, {{"spin", 0}}},
        {"user steps the spin", [&] { QTest::keyClick(spin, Qt::Key_Up); }, {{"spin", 1}}},
        {"code sets the slider", [&] { slider->setValue(40); }, {{"slider", 1}}},
        {"user steps the slider", [&] { QTest::keyClick(slider, Qt::Key_Right); }, {{"slider", 1}}},
    });
    // The value goes to 5, then to 6 quietly, then up one step: the quiet set still changed the
    // value even though no handler ran.
    EXPECT_EQ(spin->value(), 7);
}

TEST_F(ControlEventsTest, PageControlOnChangeRunsOnlyForTheUser)
{
    // Only a tab change made by the user counts. Changes from code do not count, even when user
    // input set them off.
    auto* pages = Add(new QTabWidget);
    auto* page = new QWidget;
    auto* pageEdit = new QLineEdit(page);
    pages->addTab(page, "Ethernet");
    pages->addTab(new QWidget, "Serial");
    ControlEvents::SetOnChange(pages, Counter("change"));
    // This handler changes the page from code, so typing into pageEdit leads to a page change that
    // must not be counted.
    ControlEvents::SetOnChange(pageEdit, [&](QObject*) { pages->setCurrentIndex(1); });
    Show();
    // Ctrl+Tab from inside a page switches pages and counts as the user's change.
    Run({
        {"code changes the page", [&] { pages->setCurrentIndex(1); }, {{"change", 0}}},
        {"user clicks a tab",
         [&] { QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(0).center()); },
         {{"change", 1}}},
        {"user input on a page makes code change the page",
         [&] { QTest::keyClick(pageEdit, Qt::Key_A); }, {{"change", 0}}},
        {"Ctrl+Tab inside the pages", [&] { QTest::keyClick(pageEdit, Qt::Key_Tab, Qt::ControlModifier); },
         {{"change", 1}}},
    });
}

TEST_F(ControlEventsTest, OnExitRunsWhenFocusLeaves)
{
    auto* first = Add(new QLineEdit);
    auto* second = Add(new QLineEdit);
    ControlEvents::SetOnExit(first, Counter("exit"));
    Show();
    // The first edit starts with focus, so moving focus to the second edit is an exit.
    first->setFocus();
    // Only focus leaving the edit runs OnExit. Text set by code, focus arriving and the Return key
    // do not.
    Run({
        {"text set by code", [&] { first->setText("1"); }, {{"exit", 0}}},
        {"focus moves on", [&] { second->setFocus(Qt::TabFocusReason); }, {{"exit", 1}}},
        {"focus comes back", [&] { first->setFocus(Qt::TabFocusReason); }, {{"exit", 0}}},
        {"return key", [&] { QTest::keyClick(first, Qt::Key_Return); }, {{"exit", 0}}},
        {"called by code", [&] { ControlEvents::CallOnExit(first, first); }, {{"exit", 1}}},
    });
}

TEST_F(ControlEventsTest, LabelOnClickAndUnassignedHandlers)
{
    auto* label = Add(new QLabel("------.--"));
    auto* plain = Add(new QLineEdit);
    QObject* sender = nullptr;
    // Records the sender so the test can check that it is the label itself.
    ControlEvents::SetOnClick(label, [&](QObject* s) { sender = s; ++counts["click"]; });
    Show();
    // The left button runs a label's OnClick and the right button does not.
    Run({
        {"user clicks the label", [&] { QTest::mouseClick(label, Qt::LeftButton); }, {{"click", 1}}},
        {"right button", [&] { QTest::mouseClick(label, Qt::RightButton); }, {{"click", 0}}},
    });
    EXPECT_EQ(sender, label);
    // Both Call functions return false when there is no handler: for an edit that never got one,
    // and for a null control.
    EXPECT_FALSE(ControlEvents::CallOnChange(plain, plain));
    EXPECT_FALSE(ControlEvents::CallOnClick(nullptr, nullptr));
}

} // namespace
