/*
 * Checks EnablePanel, IsNumeric and AllNumeric on forms of named Qt widgets built with the
 * fixture's Add helper. For EnablePanel, the tests cover which controls are disabled by name, how
 * a "tag" property stops it at a container, the text colour it gives disabled check and radio
 * buttons, and the click handlers it runs again when asked to. For the numeric checks, the tests
 * cover which edit texts count as numbers, and show that edits carrying a "tag" property are
 * skipped.
 */
#include "ControlEvents.h"
#include "PanelControls.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <map>
#include <string>

namespace {

class PanelControlsTest : public ::testing::Test {
protected:
    template <typename W>
    W* Add(W* widget, const char* name, QWidget* parent)
    {
        widget->setObjectName(name);
        // Gives the parent a vertical layout the first time a widget is added to it, so later
        // widgets stack in the same layout.
        if (!parent->layout())
            new QVBoxLayout(parent);
        parent->layout()->addWidget(widget);
        return widget;
    }

    // Searches the whole form tree by object name and gives null when nothing matches.
    QWidget* Named(const char* name) { return form.findChild<QWidget*>(name); }

    // Declared before form, and members are built in declaration order, so the application exists
    // before any widget is made.
    Application& app = TestApplication();
    QWidget form;
};

TEST_F(PanelControlsTest, EnablePanelFollowsTheExceptionsAndTags)
{
    form.setObjectName("frmSettings");
    auto* pages = Add(new QTabWidget, "pcPages", &form);
    auto* page = new QWidget;
    page->setObjectName("tsNetwork");
    pages->addTab(page, "Network");
    for (const char* name : {"btnApply", "btnCancel", "btnClose", "btnNextToData", "btnPrevToProto",
                             "btnNextToMeas", "btnPrevToData", "btnRestart"})
        Add(new QPushButton(name), name, page);
    auto* box = Add(new QCheckBox("DHCP"), "chkDhcp", page);
    auto* radio = Add(new QRadioButton("IPv4"), "rbIPv4", page);
    auto* tagged = Add(new QGroupBox, "gbTagged", page);
    tagged->setProperty("tag", 1);
    auto* inner = Add(new QLineEdit, "txtInner", tagged);
    // Text colour before disabling, used to check that EnablePanel changes it and later restores
    // it.
    const QColor normal = box->palette().color(QPalette::WindowText);

    // Disabling leaves the form, the page control, its page and every named button except btnApply
    // enabled. The check box, the radio button and the tagged group box are disabled.
    EnablePanel(false, &form, false);
    const std::map<std::string, bool> expected = {
        {"frmSettings", true}, {"pcPages", true},       {"tsNetwork", true},     {"btnApply", false},
        {"btnCancel", true},   {"btnClose", true},      {"btnNextToData", true}, {"btnPrevToProto", true},
        {"btnNextToMeas", true}, {"btnPrevToData", true}, {"btnRestart", true},  {"chkDhcp", false},
        {"rbIPv4", false},     {"gbTagged", false},
    };
    for (const auto& [name, enabled] : expected) {
        QWidget* w = name == "frmSettings" ? &form : Named(name.c_str());
        ASSERT_NE(w, nullptr) << name;
        // WA_ForceDisabled is set only on a widget that was disabled itself, which separates the
        // controls EnablePanel touched from those disabled only through a parent.
        EXPECT_EQ(w->testAttribute(Qt::WA_ForceDisabled), !enabled) << name;
    }
    // The tagged container's children keep their own state.
    EXPECT_FALSE(inner->testAttribute(Qt::WA_ForceDisabled));
    // Disabled check and radio texts take a different colour.
    EXPECT_NE(box->palette().color(QPalette::WindowText), normal);
    EXPECT_NE(radio->palette().color(QPalette::WindowText), normal);

    // Enabling again restores the original colour.
    EnablePanel(true, &form, false);
    EXPECT_TRUE(Named("btnApply")->isEnabled());
    EXPECT_EQ(box->palette().color(QPalette::WindowText), normal);
}

TEST_F(PanelControlsTest, EnablePanelRefiresClickHandlers)
{
    auto* checked = Add(new QCheckBox, "chkOn", &form);
    auto* radioOn = Add(new QRadioButton, "rbOn", &form);
    auto* radioOff = Add(new QRadioButton, "rbOff", &form);
    // Starting states: the check box and the first radio button are checked, and the second radio
    // button is not.
    checked->setChecked(true);
    radioOn->setChecked(true);
    std::map<std::string, int> runs;
    QObject* radioSender = &form;
    ControlEvents::SetOnClick(checked, [&](QObject*) { ++runs["chkOn"]; });
    ControlEvents::SetOnClick(radioOn, [&](QObject* s) { ++runs["rbOn"]; radioSender = s; });
    ControlEvents::SetOnClick(radioOff, [&](QObject*) { ++runs["rbOff"]; });

    // With the third argument false no handler runs, and disabling runs none even when it is true.
    EnablePanel(true, &form, false);
    EXPECT_TRUE(runs.empty());
    EnablePanel(false, &form, true);
    EXPECT_TRUE(runs.empty());

    // Enabling with true runs the check box's handler twice yet leaves it checked. The checked
    // radio button's handler runs once with a null sender, and the unchecked one's does not run.
    EnablePanel(true, &form, true);
    EXPECT_EQ(runs["chkOn"], 2);
    EXPECT_TRUE(checked->isChecked());
    EXPECT_EQ(runs["rbOn"], 1);
    EXPECT_EQ(radioSender, nullptr);
    EXPECT_EQ(runs["rbOff"], 0);
}

TEST_F(PanelControlsTest, IsNumericChecksUntaggedEdits)
{
    auto* group = Add(new QGroupBox, "gbLeftAxis", &form);
    auto* edit = Add(new QLineEdit, "txtYmax", group);
    auto* tagged = Add(new QLineEdit, "txtNote", group);
    // Tagged edits are skipped, so this text never makes the form fail.
    tagged->setProperty("tag", 2);
    tagged->setText("not a number");
    struct Case {
        const char* text;
        bool numeric;
    };
    // A text passes when it starts with a number, leading space allowed: "12abc" and "1,5" pass on
    // their leading digits, while "e5", "abc" and the empty text fail.
    const Case cases[] = {
        {"12abc", true}, {" 1.5", true}, {"-2e3", true}, {".5", true},
        {"abc", false},  {"", false},    {"1,5", true}, {"e5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        edit->setText(c.text);
        // The form gives the same result as the edit alone, since that edit is the form's only
        // untagged one.
        EXPECT_EQ(IsNumeric(&form), c.numeric);
        EXPECT_EQ(IsNumeric(edit), c.numeric);
    }
    auto* other = Add(new QGroupBox, "gbRightAxis", &form);
    auto* right = Add(new QLineEdit, "txtYmaxRight", other);
    edit->setText("1");
    right->setText("x");
    // AllNumeric passes only when every listed container passes, and the right-axis edit holds
    // "x".
    EXPECT_TRUE(AllNumeric({group}));
    EXPECT_FALSE(AllNumeric({group, other}));
    // An empty container has no edit that can fail, so it counts as numeric.
    EXPECT_TRUE(IsNumeric(new QGroupBox(&form)));
}

} // namespace
