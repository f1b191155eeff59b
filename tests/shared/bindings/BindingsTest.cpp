/*
 * Checks how each binding item turns a node value into what its control shows. SetUp parses a
 * small schema into a tree, and Node looks up a node by a path in the same nested syntax. Each
 * test binds controls to one or more nodes, sets a series of values and checks the control state
 * after each. One test instead applies whole reply texts to the tree and counts the messages the
 * scripted responder collected.
 */
#include "CheckBoxItem.h"
#include "ControlEvents.h"
#include "ControlStepTest.h"
#include "EditBoxItem.h"
#include "LabelItem.h"
#include "ListBoxItem.h"
#include "MessageService.h"
#include "NodeInform.h"
#include "RadioItem.h"
#include "lmdSpinEditItem.h"
#include "xnode.h"
#include "xtree.h"
#include "xtreefuncs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <ios>
#include <sstream>

namespace {

// A window with a small instrument tree; bindings are made per test.
class BindingsTest : public ControlStepTest {
protected:
    void SetUp() override
    {
        ControlStepTest::SetUp();
        // Each name is followed by its children in nested parentheses; the paths passed to Node
        // repeat this nesting from the root without closing it.
        std::istringstream schema(
            "(KV4410(Outputs(RS232(Baud)(EOL)(Freq))(ENet(Freq)(Enabled)))(Data(CO2D)(Pres)))");
        tree = xtreefuncs::BuildTree(schema);
    }

    xnode* Node(const char* path) { return tree->Query(path); }

    // Sets the node's value as an applied reply does.
    void Set(xnode* node, const std::string& value) { node->SetValue(value, true); }

    // Collects the messages the bindings show, so a test can count them through Shown.
    ScopedScriptedResponder responder;
    // Rebuilt from the schema in every SetUp, so no node keeps listeners or values from an earlier
    // test.
    std::unique_ptr<xtree> tree;
};

TEST_F(BindingsTest, EditAndLabelBindingsShowTheValue)
{
    xnode* node = Node("(KV4410(Data(CO2D)");
    auto* edit = Add(new QLineEdit);
    auto* numeric = Add(new QLineEdit);
    auto* label = Add(new QLabel);
    auto* plainLabel = Add(new QLabel);
    auto* suffixed = Add(new QLabel);
    auto* text = Add(new QLabel);
    EditBoxItem editItem(edit);
    // Three digits in fixed notation: 12.5abc is read as its leading 12.5 and shown as 12.500,
    // while a value with no leading number, or an empty one, shows **.**.
    NumericEditBoxItem numericItem(numeric, 3, static_cast<int>(std::ios_base::fixed));
    LabelItem labelItem(label, " kPa", 1);
    LabelItem plainLabelItem(plainLabel, "", 1);
    // Zero digits round 400.123456 to 400 and 12.345 to 12, with the suffix added straight after.
    LabelItem zeroItem(suffixed, "%", 0);
    textLabelItem textItem(text);
    // Default-constructed with no control; it is bound too, and the other controls must still show
    // each value as listed.
    EditBoxItem unbound;
    for (nodelistener* l : std::initializer_list<nodelistener*>{&editItem, &numericItem, &labelItem,
                                                                &plainLabelItem, &zeroItem, &textItem, &unbound})
        node->AddListener(l);
    Show();

    struct Case {
        const char* value;
        const char* edit;
        const char* numeric;
        const char* label;
        const char* plainLabel;
        const char* zero;
        const char* text;
    };
    const Case cases[] = {
        {"400.123456", "400.123456", "400.123", "400.1 kPa", "400.1", "400%", "400.123456"},
        {"12.345", "12.345", "12.345", "12.3 kPa", "12.3", "12%", "12.345"},
        {"12.5abc", "12.5abc", "12.500", "12.5 kPa", "12.5", "12%", "12.5abc"},
        {"abc", "abc", "**.**", "**.** kPa", "**.**", "**.**%", "abc"},
        {"", "", "**.**", "**.** kPa", "**.**", "**.**%", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Called before every Set so that the empty value in the last case is taken as well.
        node->SetAcceptEmpty(true);
        Set(node, c.value);
        EXPECT_EQ(edit->text(), c.edit);
        EXPECT_EQ(numeric->text(), c.numeric);
        EXPECT_EQ(label->text(), c.label);
        EXPECT_EQ(plainLabel->text(), c.plainLabel);
        EXPECT_EQ(suffixed->text(), c.zero);
        EXPECT_EQ(text->text(), c.text);
    }
}

// A label that skips hidden values is not updated while nobody can see it;
// once shown it shows the latest value, never an older one. Other labels
// follow every value, since their text may be read back.
TEST_F(BindingsTest, LabelsSkippingHiddenValuesShowTheLatestWhenShown)
{
    xnode* node = Node("(KV4410(Data(Pres)");
    auto* panel = Add(new QWidget);
    panel->setLayout(new QVBoxLayout);
    auto* label = new QLabel("--");
    auto* text = new QLabel("--");
    panel->layout()->addWidget(label);
    panel->layout()->addWidget(text);
    // SkipHidden leaves the label untouched while it cannot be seen; the following item with two
    // digits shows 97.50 at once, before the window is even shown.
    LabelItem labelItem(label, " kPa", 1, LabelItem::SkipHidden);
    LabelItem followingItem(text, "", 2);
    node->AddListener(&labelItem);
    node->AddListener(&followingItem);
    const auto expectShown = [&](const char* shown, const char* followed) {
        EXPECT_EQ(label->text(), shown);
        EXPECT_EQ(text->text(), followed);
    };

    Set(node, "98.25");
    Set(node, "97.5");
    expectShown("--", "97.50");
    Show();
    expectShown("97.5 kPa", "97.50");
    Set(node, "96.5");
    expectShown("96.5 kPa", "96.50");

    // While the panel is hidden, 95.5 and then abc arrive; on showing, the label jumps to the
    // latest, **.** kPa, not to 95.5.
    panel->hide();
    Set(node, "95.5");
    Set(node, "abc");
    expectShown("96.5 kPa", "**.**");
    panel->show();
    expectShown("**.** kPa", "**.**");

    window.hide();
    window.show();
    expectShown("**.** kPa", "**.**");
    // A value set while the whole window is hidden is also picked up when the window is shown
    // again.
    window.hide();
    Set(node, "94.5");
    window.show();
    expectShown("94.5 kPa", "94.50");
}

TEST_F(BindingsTest, CheckBoxTakesTrueTAndOne)
{
    xnode* node = Node("(KV4410(Outputs(ENet(Enabled)");
    node->SetAcceptEmpty(true);
    auto* box = Add(new QCheckBox);
    CheckBoxItem item(box, false);
    node->AddListener(&item);
    // Only true, t and 1 in any letter case check the box; yes, an empty value and T with a
    // trailing space all uncheck it.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"FALSE", false}, {"t", true}, {"0", false}, {"True", true},
        {"yes", false}, {"1", true},      {"", false}, {"TRUE", true}, {"T ", false},
    };
    for (const auto& [value, checked] : cases) {
        SCOPED_TRACE(value);
        Set(node, value);
        EXPECT_EQ(box->isChecked(), checked);
    }
}

TEST_F(BindingsTest, RadioButtonsCheckOnlyOnTheirExactKey)
{
    xnode* node = Node("(KV4410(Outputs(RS232(EOL)");
    QRadioButton* buttons[] = {Add(new QRadioButton("0A")), Add(new QRadioButton("0D")),
                               Add(new QRadioButton("0D0A"))};
    RadioItem items[] = {{buttons[0], "0A"}, {buttons[1], "0D"}, {buttons[2], "0D0A"}};
    RadioItem unbound;
    for (auto& item : items)
        node->AddListener(&item);
    node->AddListener(&unbound);
    // Keys match case-sensitively and as a whole: 0a after 0D, the empty value after 0D0A, and 0D0
    // after 0A all leave the previously checked button as it was.
    const std::pair<const char*, int> cases[] = {
        {"0D", 1}, {"0a", 1}, {"0D0A", 2}, {"", 2}, {"0A", 0}, {"0D0", 0},
    };
    for (const auto& [value, checkedIndex] : cases) {
        SCOPED_TRACE(value);
        Set(node, value);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(buttons[i]->isChecked(), i == checkedIndex) << i;
    }
}

TEST_F(BindingsTest, ListBoxMatchesTextOrFreeText)
{
    xnode* node = Node("(KV4410(Outputs(RS232(Baud)");
    auto* fixed = Add(new QComboBox);
    fixed->addItems({"9600", "19200", "19200", "38400"});
    auto* free = Add(new QComboBox);
    free->setEditable(true);
    free->addItems({"9600", "19200"});
    ListBoxItem fixedItem(fixed, false, false);
    // The third argument enables free text: a value matching no entry becomes the editable box's
    // text, while the fixed box keeps its selection.
    ListBoxItem freeItem(free, false, true);
    node->AddListener(&fixedItem);
    node->AddListener(&freeItem);
    ControlEvents::SetOnChange(fixed, Counter("fixed"));
    ControlEvents::SetOnChange(free, Counter("free"));

    Set(node, "19200");
    EXPECT_EQ(fixed->currentIndex(), 2);  // the last equal entry
    EXPECT_EQ(free->currentIndex(), 1);
    Set(node, "57600");
    EXPECT_EQ(fixed->currentIndex(), 2);  // selection stays
    EXPECT_EQ(free->currentText(), "57600");
    EXPECT_EQ(counts["fixed"], 2);        // whether or not an entry matched
    EXPECT_EQ(counts["free"], 2);
    EXPECT_EQ(senders["fixed"], fixed);
}

TEST_F(BindingsTest, NumericListBoxComparesAsFloatingPoint)
{
    xnode* node = Node("(KV4410(Outputs(ENet(Freq)");
    auto* rates = Add(new QComboBox);
    rates->addItems({".1", ".2", ".5", "1.0", "2.0", "5.0", "10.0", "20.0"});
    auto* bauds = Add(new QComboBox);
    bauds->addItems({"9600", "19200", "38400", "abc"});
    // No entry is selected until a value matches one, which keeps bauds at -1 for the first four
    // cases.
    bauds->setCurrentIndex(-1);
    // With the second argument true, entries compare as floating point, so 0.5 selects .5 and 10
    // selects 10.0; a value matching none, such as 3, keeps the current selection.
    ListBoxItem rateItem(rates, true, false);
    ListBoxItem baudItem(bauds, true, false);
    node->AddListener(&rateItem);
    node->AddListener(&baudItem);
    struct Case {
        const char* value;
        int rate;
        int baud;
    };
    // The expectations show 0 and the empty value selecting abc, the entry that is no number,
    // while rates stays on .1.
    const Case cases[] = {
        {"0.5", 2, -1}, {".2", 1, -1}, {"10", 6, -1}, {"0.1", 0, -1},
        {"19200", 0, 1}, {"3", 0, 1},  {"0", 0, 3},   {"", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        node->SetAcceptEmpty(true);
        Set(node, c.value);
        EXPECT_EQ(rates->currentIndex(), c.rate);
        EXPECT_EQ(bauds->currentIndex(), c.baud);
    }
}

TEST_F(BindingsTest, NonNumericValueKeepsTheDisplayReportsOnceAndSparesTheRestOfTheLine)
{
    auto* rates = Add(new QComboBox);
    rates->addItems({".1", ".2", ".5"});
    auto* baud = Add(new QLineEdit);
    ListBoxItem rateItem(rates, true, false);
    EditBoxItem baudItem(baud);
    Node("(KV4410(Outputs(ENet(Freq)")->AddListener(&rateItem);
    Node("(KV4410(Outputs(RS232(Baud)")->AddListener(&baudItem);
    ControlEvents::SetOnChange(rates, Counter("rates"));

    // Selects .2 so the later bad values can be seen to leave index 1 in place.
    tree->ApplyText("(KV4410(Outputs(ENet(Freq .2))))", true);
    EXPECT_EQ(rates->currentIndex(), 1);
    // Cleared so only changes caused by the bad values are counted.
    counts.clear();
    // Both replies carry a bad Freq; the Baud in the same reply is still applied, and only one
    // report results for the two.
    EXPECT_NO_THROW(tree->ApplyText("(KV4410(Outputs(ENet(Freq x1))(RS232(Baud 9600))))", true));
    EXPECT_NO_THROW(tree->ApplyText("(KV4410(Outputs(ENet(Freq x2))(RS232(Baud 19200))))", true));
    EXPECT_EQ(rates->currentIndex(), 1);
    EXPECT_EQ(counts["rates"], 0);
    EXPECT_EQ(baud->text(), "19200");
    // The report is read from the responder only after pending events are processed.
    QCoreApplication::processEvents();
    auto shown = responder->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Float conversion error in Freq");

    // A number clears the report; the next bad value is reported again.
    tree->ApplyText("(KV4410(Outputs(ENet(Freq .5))))", true);
    tree->ApplyText("(KV4410(Outputs(ENet(Freq bad))))", true);
    QCoreApplication::processEvents();
    // The good value .5 selected index 2 and the bad one that follows left it there.
    EXPECT_EQ(rates->currentIndex(), 2);
    EXPECT_EQ(responder->Shown().size(), 2u);
}

TEST_F(BindingsTest, ParallelListBoxPicksTheLastEqualValue)
{
    xnode* node = Node("(KV4410(Outputs(RS232(Freq)");
    auto* box = Add(new QComboBox);
    box->addItems({"first", "second", "third"});
    const std::vector<std::string> values = {"A", "B", "B"};
    // Unlike ListBoxItem, a value matching nothing, such as C or lower-case b, moves the selection
    // to index 0 instead of keeping it; duplicates resolve to the last index.
    ParallelListBox item(box, &values, false);
    node->AddListener(&item);
    const std::pair<const char*, int> cases[] = {{"B", 2}, {"A", 0}, {"B", 2}, {"C", 0}, {"b", 0}};
    for (const auto& [value, index] : cases) {
        SCOPED_TRACE(value);
        Set(node, value);
        EXPECT_EQ(box->currentIndex(), index);
    }
}

TEST_F(BindingsTest, SpinEditReadsALeadingShort)
{
    xnode* node = Node("(KV4410(Outputs(RS232(Freq)");
    node->SetAcceptEmpty(true);
    auto* spin = Add(new QSpinBox);
    spin->setRange(-32768, 32767);
    lmdSpinEditItem item(spin, false);
    node->AddListener(&item);
    // Leading spaces and a sign are read, and parsing stops at the first other character; values
    // outside the short range, text with no number and the empty value keep the current value, so
    // 40000 and -32769 change nothing.
    const std::pair<const char*, int> cases[] = {
        {"12.7", 12}, {"  7", 7}, {"-3", -3}, {"+5x", 5}, {"40000", 5}, {"abc", 5},
        {"", 5},      {"32767", 32767}, {"-32769", 32767}, {"-32768", -32768},
    };
    for (const auto& [value, shown] : cases) {
        SCOPED_TRACE(value);
        Set(node, value);
        EXPECT_EQ(spin->value(), shown);
    }
}

TEST_F(BindingsTest, MutedBindingsIgnoreChangesWithoutReplay)
{
    xnode* node = Node("(KV4410(Data(Pres)");
    auto* edit = Add(new QLineEdit);
    EditBoxItem editItem(edit);
    std::vector<std::string> informed;
    QWidget* informedForm = nullptr;
    // NodeInform receives the form given at construction and the node, GeneralInform the value as
    // text; both are added as listeners like any binding.
    NodeInform nodeInform([&](QWidget* form, xnode* n) { informedForm = form; informed.push_back(n->GetName()); },
                          &window);
    GeneralInform generalInform([&](QWidget*, std::string& value) { informed.push_back(value); }, &window);
    for (nodelistener* l : std::initializer_list<nodelistener*>{&editItem, &nodeInform, &generalInform})
        node->AddListener(l);

    Set(node, "98.1");
    EXPECT_EQ(informed, (std::vector<std::string>{"Pres", "98.1"}));
    EXPECT_EQ(informedForm, &window);
    // While muted, 97.0 reaches none of the three, and unmuting does not replay it: the edit keeps
    // 98.1 until the next value.
    for (nodelistener* l : std::initializer_list<nodelistener*>{&editItem, &nodeInform, &generalInform})
        l->SetMuted(true);
    Set(node, "97.0");
    EXPECT_EQ(edit->text(), "98.1");
    EXPECT_EQ(informed.size(), 2u);
    for (nodelistener* l : std::initializer_list<nodelistener*>{&editItem, &nodeInform, &generalInform})
        l->SetMuted(false);
    EXPECT_EQ(edit->text(), "98.1");
    Set(node, "96.5");
    EXPECT_EQ(edit->text(), "96.5");
    EXPECT_EQ(informed.size(), 4u);
}

TEST_F(BindingsTest, DestroyedControlIsIgnored)
{
    xnode* node = Node("(KV4410(Data(Pres)");
    // The edit is deleted while the item still refers to it; setting a value afterward is expected
    // to complete without an exception.
    auto* edit = new QLineEdit;
    EditBoxItem item(edit);
    node->AddListener(&item);
    delete edit;
    EXPECT_NO_THROW(Set(node, "1"));
}

} // namespace
