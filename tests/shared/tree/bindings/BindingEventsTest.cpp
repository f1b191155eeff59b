/*
 * Checks which control event handlers run when a node's value reaches a control through its
 * binding item, compared with when the user acts on the control. Each test puts two or three
 * controls in one window and registers their items as listeners on the single node. It then
 * attaches counting handlers through ControlEvents, shows the window and runs a list of steps.
 * Each step clears the counters, performs its action and compares the counts and, where listed,
 * the last sender of each handler.
 */
#include "CheckBoxItem.h"
#include "ControlEvents.h"
#include "EditBoxItem.h"
#include "ListBoxItem.h"
#include "RadioItem.h"
#include "lmdSpinEditItem.h"
#include "xnode.h"

#include "../../platform/TestApplication.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <string>

namespace {

// Which handler ran, how often, and with which sender ("control", "null").
using Runs = std::map<std::string, int>;

// A handler left out of runs is not checked, and lastSender is checked only for the handlers it
// names.
struct Step {
    std::string name;
    std::function<void()> action;
    Runs runs;
    std::map<std::string, std::string> lastSender = {};
};

// For each control kind: the value set by a binding versus by the user.
class BindingEventsTest : public ::testing::Test {
protected:
    // The window owns the layout, and adding a widget to it makes the window that widget's parent
    // and deleter.
    void SetUp() override { window.setLayout(new QVBoxLayout); }

    template <typename W>
    W* Add(W* control)
    {
        window.layout()->addWidget(control);
        return control;
    }

    // Records "null", "control" or "other" for each call, so a test can tell a handler called with
    // a null sender from one called by the control.
    EventHandler Counter(const std::string& name, QObject* control)
    {
        return [this, name, control](QObject* sender) {
            ++counts[name];
            senders[name] = sender == nullptr ? "null" : sender == control ? "control" : "other";
        };
    }

    // QTest key and mouse events need the window active; this waits up to 5000 ms for that.
    void Show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    }

    // Clearing before each step scopes the checks to that step's action. counts[handler] reads 0
    // and senders[handler] reads "" for a handler that never ran.
    void Run(const std::vector<Step>& steps)
    {
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            counts.clear();
            senders.clear();
            step.action();
            for (const auto& [handler, expected] : step.runs)
                EXPECT_EQ(counts[handler], expected) << handler;
            for (const auto& [handler, sender] : step.lastSender)
                EXPECT_EQ(senders[handler], sender) << handler;
        }
    }

    // Declared before window, so by member order TestApplication() runs before the QWidget is
    // constructed.
    Application& app = TestApplication();
    QWidget window;
    xnode node{"Value", nullptr};
    std::map<std::string, int> counts;
    std::map<std::string, std::string> senders;
};

TEST_F(BindingEventsTest, Edit)
{
    auto* plain = Add(new QLineEdit);
    auto* firing = Add(new QLineEdit);
    EditBoxItem plainItem(plain);
    EventEditBoxItem firingItem(firing, true);
    node.AddListener(&plainItem);
    node.AddListener(&firingItem);
    ControlEvents::SetOnChange(plain, Counter("plain.change", plain));
    ControlEvents::SetOnExit(plain, Counter("plain.exit", plain));
    ControlEvents::SetOnChange(firing, Counter("firing.change", firing));
    ControlEvents::SetOnExit(firing, Counter("firing.exit", firing));
    Show();
    // Setting the same text again changes neither edit, yet the firing item still runs its exit
    // handler once; typing runs only the typed edit's change handler.
    Run({
        {"binding sets a new value", [&] { node.SetValue("1.5", true); },
         {{"plain.change", 1}, {"plain.exit", 0}, {"firing.change", 1}, {"firing.exit", 1}},
         {{"firing.exit", "control"}}},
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
    CheckBoxItem firingItem(firing, true);
    node.AddListener(&plainItem);
    node.AddListener(&firingItem);
    ControlEvents::SetOnClick(plain, Counter("plain", plain));
    ControlEvents::SetOnClick(firing, Counter("firing", firing));
    Show();
    // When the state changes, the firing box's handler runs twice, the last time with a null
    // sender; when the state is kept, it runs once. The plain box's handler runs only on a real
    // change, from the control. The "T" step is expected to keep the box checked.
    Run({
        {"binding changes the state", [&] { node.SetValue("TRUE", true); }, {{"plain", 1}, {"firing", 2}},
         {{"plain", "control"}, {"firing", "null"}}},
        {"binding keeps the state", [&] { node.SetValue("T", true); }, {{"plain", 0}, {"firing", 1}}},
        {"user clicks", [&] { QTest::mouseClick(plain, Qt::LeftButton); }, {{"plain", 1}, {"firing", 0}}},
    });
}

TEST_F(BindingEventsTest, RadioButton)
{
    auto* first = Add(new QRadioButton);
    auto* second = Add(new QRadioButton);
    // The first button starts checked, so the binding's "B" is a real change of selection.
    first->setChecked(true);
    RadioItem firstItem(first, "A");
    RadioItem secondItem(second, "B");
    node.AddListener(&firstItem);
    node.AddListener(&secondItem);
    ControlEvents::SetOnClick(first, Counter("first", first));
    ControlEvents::SetOnClick(second, Counter("second", second));
    Show();
    // "B" runs only the second button's handler. Repeating it, or "C", which matches neither key,
    // runs none.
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
    ParallelListBox parallelItem(parallel, &values, true);
    ParallelListBox silentItem(silent, &values, false);
    for (nodelistener* l : std::initializer_list<nodelistener*>{&listItem, &parallelItem, &silentItem})
        node.AddListener(l);
    ControlEvents::SetOnChange(list, Counter("list", list));
    ControlEvents::SetOnChange(parallel, Counter("parallel", parallel));
    ControlEvents::SetOnChange(silent, Counter("silent", silent));
    Show();
    // The list and the firing parallel box run on every set, repeat included, with the control as
    // sender. The silent box runs only when the user steps it with the Down key.
    Run({
        {"binding selects", [&] { node.SetValue("B", true); }, {{"list", 1}, {"parallel", 1}, {"silent", 0}},
         {{"list", "control"}, {"parallel", "control"}}},
        {"binding repeats", [&] { node.SetValue("B", true); }, {{"list", 1}, {"parallel", 1}, {"silent", 0}}},
        {"user steps", [&] { QTest::keyClick(silent, Qt::Key_Down); }, {{"list", 0}, {"silent", 1}}},
    });
}

TEST_F(BindingEventsTest, SpinEdit)
{
    auto* plain = Add(new QSpinBox);
    auto* firing = Add(new QSpinBox);
    lmdSpinEditItem plainItem(plain, false);
    lmdSpinEditItem firingItem(firing, true);
    node.AddListener(&plainItem);
    node.AddListener(&firingItem);
    ControlEvents::SetOnChange(plain, Counter("plain", plain));
    ControlEvents::SetOnChange(firing, Counter("firing", firing));
    Show();
    // The firing spin box runs on each numeric set, repeat included, and not for "x"; the plain
    // one runs only for the user.
    Run({
        {"binding sets a new value", [&] { node.SetValue("5", true); }, {{"plain", 0}, {"firing", 1}},
         {{"firing", "control"}}},
        {"binding sets the same value", [&] { node.SetValue("5", true); }, {{"plain", 0}, {"firing", 1}}},
        {"value that is no number", [&] { node.SetValue("x", true); }, {{"plain", 0}, {"firing", 0}}},
        {"user steps", [&] { QTest::keyClick(plain, Qt::Key_Up); }, {{"plain", 1}, {"firing", 0}}},
    });
    // Up from 5 gives 6, so "x" left the plain spin box at 5.
    EXPECT_EQ(plain->value(), 6);
}

} // namespace
