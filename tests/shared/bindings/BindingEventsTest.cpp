/*
 * Checks, for each kind of control binding, which control events fire when a bound node's value is
 * set by a binding and which fire when the user acts on the control. Each test binds a plain item
 * and an event-firing item (or several list variants) to one shared node, hooks a named counter to
 * each control event, shows the window and hands Run a list of steps. Each step names itself,
 * performs an action and gives the expected counter values, optionally with the sender each
 * counter must have seen.
 */
#include "CheckBoxItem.h"
#include "ControlEvents.h"
#include "ControlStepTest.h"
#include "EditBoxItem.h"
#include "ListBoxItem.h"
#include "RadioItem.h"
#include "lmdSpinEditItem.h"
#include "xnode.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <string>
#include <vector>

namespace {

// For each control kind: the value set by a binding versus by the user.
class BindingEventsTest : public ControlStepTest {
protected:
    // Shared by every item bound in a test; created without a parent node.
    xnode node{"Value", nullptr};
};

TEST_F(BindingEventsTest, Edit)
{
    auto* plain = Add(new QLineEdit);
    auto* firing = Add(new QLineEdit);
    EditBoxItem plainItem(plain);
    // The firing variant, built with true, is expected to raise both change and exit on a new
    // value and still raise exit when the same value is set again, while the plain item raises
    // only change and only when its text differs.
    EventEditBoxItem firingItem(firing, true);
    node.AddListener(&plainItem);
    node.AddListener(&firingItem);
    ControlEvents::SetOnChange(plain, Counter("plain.change"));
    ControlEvents::SetOnExit(plain, Counter("plain.exit"));
    ControlEvents::SetOnChange(firing, Counter("firing.change"));
    ControlEvents::SetOnExit(firing, Counter("firing.exit"));
    Show();
    Run({
        {"binding sets a new value", [&] { node.SetValue("1.5", true); },
         {{"plain.change", 1}, {"plain.exit", 0}, {"firing.change", 1}, {"firing.exit", 1}},
         {{"firing.exit", firing}}},
        {"binding sets the same value", [&] { node.SetValue("1.5", true); },
         {{"plain.change", 0}, {"firing.change", 0}, {"firing.exit", 1}}},
        {"user types", [&] { QTest::keyClick(plain, Qt::Key_7); }, {{"plain.change", 1}, {"plain.exit", 0}}},
    });
}

TEST_F(BindingEventsTest, CheckBox)
{
    auto* plain = Add(new QCheckBox);
    auto* firing = Add(new QCheckBox);
    CheckBoxItem plainItem(plain, false);
    // With the flag set, a binding that changes the state is expected to click twice with no
    // sender, and once even when the state is kept; the plain item clicks once, with itself as
    // sender, only on a real change.
    CheckBoxItem firingItem(firing, true);
    node.AddListener(&plainItem);
    node.AddListener(&firingItem);
    ControlEvents::SetOnClick(plain, Counter("plain"));
    ControlEvents::SetOnClick(firing, Counter("firing"));
    Show();
    Run({
        {"binding changes the state", [&] { node.SetValue("TRUE", true); }, {{"plain", 1}, {"firing", 2}},
         {{"plain", plain}, {"firing", nullptr}}},
        {"binding keeps the state", [&] { node.SetValue("T", true); }, {{"plain", 0}, {"firing", 1}}},
        {"user clicks", [&] { QTest::mouseClick(plain, Qt::LeftButton); }, {{"plain", 1}, {"firing", 0}}},
    });
}

TEST_F(BindingEventsTest, RadioButton)
{
    auto* first = Add(new QRadioButton);
    auto* second = Add(new QRadioButton);
    first->setChecked(true);
    RadioItem firstItem(first, "A");
    RadioItem secondItem(second, "B");
    node.AddListener(&firstItem);
    node.AddListener(&secondItem);
    ControlEvents::SetOnClick(first, Counter("first"));
    ControlEvents::SetOnClick(second, Counter("second"));
    Show();
    // Only the button whose key becomes checked reports a click; repeating that key, or a value
    // matching no key, reports nothing.
    Run({
        {"binding checks the second", [&] { node.SetValue("B", true); }, {{"first", 0}, {"second", 1}}},
        {"binding repeats it", [&] { node.SetValue("B", true); }, {{"first", 0}, {"second", 0}}},
        {"value of no key", [&] { node.SetValue("C", true); }, {{"first", 0}, {"second", 0}}},
        {"user clicks the first", [&] { QTest::mouseClick(first, Qt::LeftButton); }, {{"first", 1}, {"second", 0}}},
    });
}

TEST_F(BindingEventsTest, ComboBox)
{
    auto* list = Add(new QComboBox);
    list->addItems({"A", "B", "C"});
    auto* parallel = Add(new QComboBox);
    parallel->addItems({"a", "b", "c"});
    auto* silent = Add(new QComboBox);
    silent->addItems({"a", "b", "c"});
    const std::vector<std::string> values = {"A", "B", "C"};
    ListBoxItem listItem(list, false, false);
    // ParallelListBox maps each entry to the value at the same index in values; the last argument
    // decides whether a binding's selection raises change, as the silent box never does while the
    // parallel one does even for a repeated value.
    ParallelListBox parallelItem(parallel, &values, true);
    ParallelListBox silentItem(silent, &values, false);
    for (nodelistener* l : std::initializer_list<nodelistener*>{&listItem, &parallelItem, &silentItem})
        node.AddListener(l);
    ControlEvents::SetOnChange(list, Counter("list"));
    ControlEvents::SetOnChange(parallel, Counter("parallel"));
    ControlEvents::SetOnChange(silent, Counter("silent"));
    Show();
    Run({
        {"binding selects", [&] { node.SetValue("B", true); }, {{"list", 1}, {"parallel", 1}, {"silent", 0}},
         {{"list", list}, {"parallel", parallel}}},
        {"binding repeats", [&] { node.SetValue("B", true); }, {{"list", 1}, {"parallel", 1}, {"silent", 0}}},
        {"user steps", [&] { QTest::keyClick(silent, Qt::Key_Down); }, {{"list", 0}, {"silent", 1}}},
    });
}

TEST_F(BindingEventsTest, SpinEdit)
{
    auto* plain = Add(new QSpinBox);
    auto* firing = Add(new QSpinBox);
    lmdSpinEditItem plainItem(plain, false);
    // Only the item built with true reports change on a binding, even for an unchanged value; a
    // value that is no number reports nothing on either.
    lmdSpinEditItem firingItem(firing, true);
    node.AddListener(&plainItem);
    node.AddListener(&firingItem);
    ControlEvents::SetOnChange(plain, Counter("plain"));
    ControlEvents::SetOnChange(firing, Counter("firing"));
    Show();
    Run({
        {"binding sets a new value", [&] { node.SetValue("5", true); }, {{"plain", 0}, {"firing", 1}},
         {{"firing", firing}}},
        {"binding sets the same value", [&] { node.SetValue("5", true); }, {{"plain", 0}, {"firing", 1}}},
        {"value that is no number", [&] { node.SetValue("x", true); }, {{"plain", 0}, {"firing", 0}}},
        {"user steps", [&] { QTest::keyClick(plain, Qt::Key_Up); }, {{"plain", 1}, {"firing", 0}}},
    });
    // The binding left 5 in place through the non-numeric value, so one Up step gives 6.
    EXPECT_EQ(plain->value(), 6);
}

} // namespace
