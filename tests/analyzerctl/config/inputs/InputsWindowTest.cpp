/*
 * Checks two Qt editors against a fake instrument: TfrmAuxInput, one auxiliary-input page bound to
 * a single tree node, and TfrmInputs, the whole inputs window. Each fixture builds a
 * FakeMainServices whose tree takes replies through Deliver. The tests find controls by object
 * name and drive them with clicks, key events and emitted signals. Values delivered into the tree
 * are expected to reach the bound controls, and Apply, OK or AppendCommand are expected to read
 * the controls back into one command string, which the fake records in sent.
 * ScopedScriptedResponder captures message boxes, so error paths are checked by their text and
 * caption.
 */
#include "FakeMainServices.h"
#include "LoggedWarnings.h"
#include "MessageService.h"
#include "TestApplication.h"
#include "TfrmAuxInput.h"
#include "TfrmInputs.h"
#include "xnode.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A full reply with both sources and all four aux sections, so every editor in the window has a
// value to show; the Apply test expects it back almost verbatim.
const char* const InputsReply =
    "(Inputs(Temperature(Source Measured)(UserVal 25))(Pressure(Source UserEntered)(UserVal 98.6))"
    "(Aux(Name U)(Units m/s)(A 1)(B 0))(Aux2(Name Other)(Units Volts)(A 1)(B 0))"
    "(Aux3(Name Other)(Units Volts)(A 1)(B 0))(Aux4(Name Other)(Units Volts)(A 1)(B 0)))";

const char* const AuxMessage = "Enter floating point numbers for the auxiliary input slope and offset values";

// Collects the drop-down's item texts in order, so a whole unit list can be compared with one
// EXPECT_EQ.
Strings Entries(const QComboBox* box)
{
    Strings entries;
    for (int i = 0; i < box->count(); ++i)
        entries.push_back(box->itemText(i).toStdString());
    return entries;
}

// Throws instead of returning null, so a renamed or missing object name fails the test with the
// name in the message rather than crashing on a null pointer.
template <typename W>
W* Control(QWidget* window, const char* name)
{
    W* control = window->findChild<W*>(name);
    if (!control)
        throw std::runtime_error(std::string("no control ") + name);
    return control;
}

// One auxiliary-input editor on the program's schema.
class AuxInputTest : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }

    // A fresh tree each time: the tree keeps its listeners.
    TfrmAuxInput* Make(bool hideSonic)
    {
        // The old editor goes first because it is bound to the tree owned by the old services,
        // which the next line replaces.
        editor.reset();
        services = std::make_unique<FakeMainServices>(Model4410);
        editor = std::make_unique<TfrmAuxInput>(nullptr, services->tree->Query("(KV4410(Inputs(Aux2)"), hideSonic,
                                                [this] { ++changes; });
        return editor.get();
    }
    QComboBox* Type() { return Control<QComboBox>(editor.get(), "cbSonicOut"); }
    QComboBox* Units() { return Control<QComboBox>(editor.get(), "cbUnits"); }
    QLineEdit* Label() { return Control<QLineEdit>(editor.get(), "txtAuxLabel"); }
    // The user picks a type from the drop-down list.
    void PickType(int index)
    {
        Type()->setCurrentIndex(index);
        // setCurrentIndex alone does not emit QComboBox::activated, which Qt sends only for user
        // choices, so the signal is raised by hand to run the editor's pick handler.
        emit Type()->activated(index);
    }
    // Returns the fragment this editor adds to the inputs command, without sending anything.
    std::string Piece()
    {
        std::ostringstream out;
        editor->AppendCommand(out);
        return out.str();
    }

    // Declared first so it outlives the editor and still captures any box shown while the editor
    // is torn down.
    ScopedScriptedResponder boxes;
    // Built at construction so the focus test, which never calls Make, still has a tree to bind
    // to; members are destroyed in reverse order, so the editor always goes before this.
    std::unique_ptr<FakeMainServices> services = std::make_unique<FakeMainServices>(Model4410);
    std::unique_ptr<TfrmAuxInput> editor;
    // Counted by the change callback passed to the editor; the name test only needs it to move
    // above zero.
    int changes = 0;
};

TEST_F(AuxInputTest, NamesFromTheInstrumentChooseTypeUnitsAndLabel)
{
    // Only the exact names Ts, SOS and U pick their own type; anything else, including the
    // lower-case "ts", falls to Other, which unlocks the label and offers every unit.
    const struct {
        const char* name;
        const char* type;
        Strings units;
        bool labelEnabled;
    } cases[] = {
        {"Ts", "Ts", {"K", "C", "Volts"}, false},
        {"SOS", "SOS", {"m/s", "cm/s", "Volts"}, false},
        {"U", "U", {"m/s", "cm/s", "Volts"}, false},
        {"Fan speed", "Other", {"Other", "m/s", "cm/s", "K", "C", "Volts"}, true},
        {"ts", "Other", {"Other", "m/s", "cm/s", "K", "C", "Volts"}, true},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        Make(false);
        // The name is spliced into the reply unquoted, so "Fan speed" also shows that a name
        // containing a space survives the round trip into the label.
        services->Deliver(std::string("(Inputs(Aux2(Name ") + one.name + ")))");
        EXPECT_EQ(Type()->currentText().toStdString(), one.type);
        EXPECT_EQ(Entries(Units()), one.units);
        EXPECT_EQ(Units()->currentIndex(), 0);
        EXPECT_EQ(Label()->text().toStdString(), one.name);
        EXPECT_EQ(Label()->isEnabled(), one.labelEnabled);
        EXPECT_GT(changes, 0);
    }
}

TEST_F(AuxInputTest, UnitsFollowTheNameAndGiveWayWhenTheyComeFirst)
{
    Make(false);
    // Name comes before Units here, so the unit list is already the one for Ts and C can be
    // selected from it.
    services->Deliver("(Inputs(Aux2(Name Ts)(Units C)))");
    EXPECT_EQ(Units()->currentText().toStdString(), "C");
    // Units arrive before Name, and the new name then refills the list, so the earlier Volts is
    // replaced by the list's first entry.
    services->Deliver("(Inputs(Aux2(Units Volts)(Name U)))");
    EXPECT_EQ(Units()->currentText().toStdString(), "m/s") << "the refilled list's first entry";
    // A unit that is not in the list leaves the current choice alone.
    services->Deliver("(Inputs(Aux2(Units furlongs)))");
    EXPECT_EQ(Units()->currentText().toStdString(), "m/s");
    // The command is rebuilt from the controls, so it carries m/s and not furlongs, plus the slope
    // and offset of 1 and 0 from the fresh tree.
    EXPECT_EQ(Piece(), "(Aux2(Name U)(Units m/s)(A 1)(B 0))");
}

TEST_F(AuxInputTest, ChoosingATypeOverwritesTheLabelAndOtherFreesIt)
{
    Make(false);
    Label()->setText("Fan speed");
    // Index 4 is the entry the assertions below show to be Ts: it overwrites a typed label, locks
    // it and selects K.
    PickType(4);
    EXPECT_EQ(Label()->text().toStdString(), "Ts");
    EXPECT_FALSE(Label()->isEnabled());
    EXPECT_EQ(Units()->currentText().toStdString(), "K");
    // Going back to Other re-enables the label but still overwrites it with the type name.
    PickType(0);
    EXPECT_TRUE(Label()->isEnabled());
    EXPECT_EQ(Label()->text().toStdString(), "Other");
    EXPECT_EQ(Entries(Units()), (Strings{"Other", "m/s", "cm/s", "Volts", "K", "C"}));
}

TEST_F(AuxInputTest, WithoutTheTypePanelOnlySlopeAndOffsetAreBoundAndSent)
{
    // With true passed as hideSonic, the type and label controls stay disabled whatever name
    // arrives.
    Make(true);
    services->Deliver("(Inputs(Aux2(Name SOS)(Units cm/s)(A 2.5)(B -0.1)))");
    EXPECT_FALSE(Type()->isEnabled());
    EXPECT_FALSE(Label()->isEnabled());
    EXPECT_EQ(Type()->currentText().toStdString(), "Other");
    // Only the slope and offset pieces are written, so the SOS name and cm/s units delivered above
    // never reach the command.
    EXPECT_EQ(Piece(), "(Aux2(A 2.5)(B -0.1))");
}

TEST_F(AuxInputTest, SlopeAndOffsetMustReadWholeAsNumbers)
{
    // Each value must parse as a whole double: surrounding spaces are accepted, " 3 " passes,
    // while a trailing "abc" or "x", an empty field, a lone minus and "1e999", which is outside
    // double range, are all refused.
    const struct {
        const char* slope;
        const char* offset;
        bool valid;
    } cases[] = {
        {"1", "0", true},         {"2.5e-3", "-0.1", true}, {" 3 ", "0", true}, {"12abc", "0", false},
        {"", "0", false},         {"-", "0", false},        {"abc", "0", false}, {"1", "0x", false},
        {"1", "1e999", false},
    };
    Make(true);
    // The editor is reused across cases, so each case sets both fields before validating.
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.slope) + " / " + one.offset);
        Control<QLineEdit>(editor.get(), "txtVinA")->setText(one.slope);
        Control<QLineEdit>(editor.get(), "txtVinB")->setText(one.offset);
        if (one.valid) {
            EXPECT_NO_THROW(editor->Validate());
        } else {
            // Validate reports failure by throwing std::runtime_error; the text must be exactly
            // AuxMessage.
            try {
                editor->Validate();
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), AuxMessage);
            }
        }
    }
}

TEST_F(AuxInputTest, ALabelThatWouldChangeTheCommandIsRefused)
{
    Make(false);
    services->Deliver("(Inputs(Aux2(A 1)(B 0)))");
    // The parentheses would change the nesting of the command, so Validate must refuse the label;
    // the message is only checked to start with "Aux2 label: ".
    Label()->setText("wind (m)");
    try {
        editor->Validate();
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Aux2 label: ", 0), 0u) << error.what();
    }
}

TEST_F(AuxInputTest, KeysOtherThanNumberKeysAreSwallowed)
{
    Make(true);
    QLineEdit* slope = Control<QLineEdit>(editor.get(), "txtVinA");
    slope->clear();
    // Only keys a float can use get through: "1x.5,e-3 a" loses the x, comma, space and a, leaving
    // "1.5e-3".
    QTest::keyClicks(slope, "1x.5,e-3 a");
    EXPECT_EQ(slope->text().toStdString(), "1.5e-3");
    // Backspace passes the filter, so editing still works.
    QTest::keyClick(slope, Qt::Key_Backspace);
    EXPECT_EQ(slope->text().toStdString(), "1.5e-");
}

TEST_F(AuxInputTest, LeavingABadNumberShowsOneBoxAndTakesTheFocusBack)
{
    // A real shown and active window is needed because the check runs when the field loses focus,
    // which Qt delivers only to an active window.
    QWidget window;
    auto* host = new QVBoxLayout(&window);
    // Parented to the window, which owns it and deletes it when the window leaves scope.
    auto* local = new TfrmAuxInput(&window, services->tree->Query("(KV4410(Inputs(Aux2)"), true, [this] { ++changes; });
    host->addWidget(local);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit* slope = Control<QLineEdit>(local, "txtVinA");
    QLineEdit* offset = Control<QLineEdit>(local, "txtVinB");
    slope->setText("abc");
    offset->setText("");
    slope->setFocus();
    // Moving the focus out of the slope field runs its check; only one box is expected even though
    // the offset field is empty too.
    offset->setFocus();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Enter a floating point number.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    EXPECT_TRUE(slope->hasFocus()) << "the focus is back in the field";
    EXPECT_EQ(slope->text().toStdString(), "abc");

    // Cleared so that the check below sees only boxes raised while the window closes.
    boxes->ClearShown();
    window.close();
    EXPECT_TRUE(boxes->Shown().empty()) << "closing the window checks nothing";
}

// The inputs window on a tree of its own.
class InputsWindowTest : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }
    // The window goes before the services because it was given a raw pointer to them.
    void TearDown() override
    {
        window.reset();
        services.reset();
    }

    TfrmInputs* Make(ModelKind kind, const std::string& schema = {})
    {
        services = std::make_unique<FakeMainServices>(kind, schema);
        window = std::make_unique<TfrmInputs>(nullptr, services.get());
        return window.get();
    }
    template <typename W>
    W* Get(const char* name)
    {
        return Control<W>(window.get(), name);
    }
    void Press(const char* button) { Get<QPushButton>(button)->click(); }
    // Opens the window and lets the instrument answer.
    void OpenWith(const std::string& reply)
    {
        // Open is expected to send one query and register a reply handler; the handler is called
        // by hand below after the reply has been put in the tree.
        window->Open();
        ASSERT_FALSE(services->sent.empty());
        // Copied by value because sent is cleared at the end.
        const FakeMainServices::Sent query = services->sent.back();
        EXPECT_EQ(query.command, "(Inputs ?)");
        EXPECT_EQ(query.expectedReply, "Inputs");
        services->Deliver(reply);
        query.onReply();
        // Cleared so that later tests see only what Apply or OK send.
        services->sent.clear();
    }
    // Finds a control inside one aux tab page; page 0 is the first aux input.
    QComboBox* AuxControl(int page, const char* name)
    {
        return Control<QComboBox>(Get<QTabWidget>("pcAuxCoef")->widget(page), name);
    }

    ScopedScriptedResponder boxes;
    std::unique_ptr<FakeMainServices> services;
    std::unique_ptr<TfrmInputs> window;
};

TEST_F(InputsWindowTest, OpenFillsTheWindowAndApplySendsItBackAsTyped)
{
    Make(Model4410);
    // Delivered before Open so the bandwidth control is shown to take its value from the tree, not
    // from the inputs reply.
    services->Deliver("(Outputs(InputBW 10))");
    OpenWith(InputsReply);
    EXPECT_TRUE(Get<QRadioButton>("rbTempMeasured")->isChecked());
    EXPECT_TRUE(Get<QRadioButton>("rbPresUser")->isChecked());
    EXPECT_FALSE(Get<QLineEdit>("txtTempVal")->isEnabled());
    EXPECT_TRUE(Get<QLineEdit>("txtPresVal")->isEnabled());
    EXPECT_EQ(Get<QLineEdit>("txtPresVal")->text().toStdString(), "98.6");
    EXPECT_EQ(Get<QComboBox>("cbBandwidth")->currentText().toStdString(), "10");
    EXPECT_EQ(AuxControl(0, "cbSonicOut")->currentText().toStdString(), "U");
    EXPECT_FALSE(Get<QPushButton>("btnApply")->isEnabled()) << "the refresh disables Apply";
    EXPECT_TRUE(Get<QTabWidget>("pcAuxCoef")->isTabVisible(3));

    // Index 0 is the bandwidth entry "0", which shows up below as "(InputBW 0)".
    Get<QComboBox>("cbBandwidth")->setCurrentIndex(0);
    std::string presAtSend;
    // Reads the tree at send time, so the check at presAtSend proves the typed pressure reached
    // the tree before the command left.
    services->onSend = [&](const std::string&) { presAtSend = services->Value("(KV4410(Inputs(Pressure(UserVal)"); };
    Get<QLineEdit>("txtPresVal")->setText("97.25");
    EXPECT_TRUE(Get<QPushButton>("btnApply")->isEnabled());
    Press("btnApply");
    // Under the Measured source the temperature piece carries no UserVal, while the user-entered
    // pressure carries the value as typed, 97.25; the bandwidth goes as a second command.
    EXPECT_EQ(services->Commands(),
              Strings{"(Inputs(Temperature(Source Measured))(Pressure(Source UserEntered)(UserVal 97.25))"
                      "(Aux(Name U)(Units m/s)(A 1)(B 0))(Aux2(Name Other)(Units Volts)(A 1)(B 0))"
                      "(Aux3(Name Other)(Units Volts)(A 1)(B 0))(Aux4(Name Other)(Units Volts)(A 1)(B 0)))"
                      "(Outputs (InputBW 0))"});
    EXPECT_FALSE(services->sent[0].raw);
    EXPECT_EQ(presAtSend, "97.25") << "the local tree takes the values before the command goes";
    EXPECT_FALSE(Get<QPushButton>("btnApply")->isEnabled());
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(InputsWindowTest, DsHeadSendsOnlyTheFirstInputsSlopeAndOffset)
{
    // The DS kind shows only the first aux page, locks its type choice and leaves the bandwidth
    // unbound.
    Make(Model4420DS);
    OpenWith(InputsReply);
    EXPECT_FALSE(Get<QTabWidget>("pcAuxCoef")->isTabVisible(1));
    EXPECT_FALSE(Get<QLabel>("lbl1")->isVisible());
    EXPECT_FALSE(AuxControl(0, "cbSonicOut")->isEnabled());
    services->Deliver("(Outputs(InputBW 20))");
    // The delivered 20 does not reach the control, which keeps its "0".
    EXPECT_EQ(Get<QComboBox>("cbBandwidth")->currentText().toStdString(), "0") << "not bound for this kind";
    Press("btnOK");
    EXPECT_EQ(services->Commands(),
              Strings{"(Inputs(Temperature(Source Measured))(Pressure(Source UserEntered)(UserVal 98.6))"
                      "(Aux(A 1)(B 0)))(Outputs (InputBW 0))"});
}

TEST_F(InputsWindowTest, SourcesFromTheInstrumentAndFromTheButtons)
{
    // Sources are delivered before the window is opened, so the radio buttons follow the tree even
    // while the window is closed.
    Make(Model4410);
    const struct {
        const char* value;
        const char* checked;
    } cases[] = {{"Aux", "rbTempAux"}, {"UserEntered", "rbTempUser"}, {"Measured", "rbTempMeasured"},
                 {"Other", "rbTempAux"}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.value);
        services->Deliver(std::string("(Inputs(Temperature(Source ") + one.value + ")))");
        EXPECT_TRUE(Get<QRadioButton>(one.checked)->isChecked());
    }
    OpenWith("(Inputs(Temperature(Source Measured)(UserVal 25)))");
    Get<QRadioButton>("rbTempUser")->click();
    EXPECT_TRUE(Get<QLineEdit>("txtTempVal")->isEnabled());
    // A source click writes the tree at once but sends nothing; only Apply or OK send.
    EXPECT_EQ(services->Value("(KV4410(Inputs(Temperature(Source)"), "UserEntered");
    EXPECT_TRUE(Get<QPushButton>("btnApply")->isEnabled());
    Get<QRadioButton>("rbTempAux")->click();
    EXPECT_FALSE(Get<QLineEdit>("txtTempVal")->isEnabled());
    // The user value is shown with one decimal, so the delivered 25 reads "25.0", and switching
    // away only disables it.
    EXPECT_EQ(Get<QLineEdit>("txtTempVal")->text().toStdString(), "25.0") << "kept, not cleared";
    EXPECT_EQ(services->Value("(KV4410(Inputs(Temperature(Source)"), "Aux");
    EXPECT_TRUE(services->sent.empty());
}

TEST_F(InputsWindowTest, BadNumbersBlockApplyWithTheirMessages)
{
    const struct {
        const char* name;
        const char* temperature; // user value, or null for Measured
        const char* pressure;
        const char* slope;
        const char* message; // null: the command goes
    } cases[] = {
        {"empty value under Measured", nullptr, "", "1", nullptr},
        {"empty temperature", "", "98", "1", "Enter a floating point number for the user entered temperature source."},
        {"trailing letters", "21.5", "12abc", "1",
         "Enter a floating point number for the user entered pressure source."},
        {"slope", nullptr, "98", "abc", AuxMessage},
        {"slope with letters", nullptr, "98", "12abc", AuxMessage},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        // Each case starts from a fresh window so a failed Apply leaves nothing behind for the
        // next.
        Make(Model4410);
        OpenWith(InputsReply);
        boxes->ClearShown();
        if (one.temperature) {
            Get<QRadioButton>("rbTempUser")->click();
            Get<QLineEdit>("txtTempVal")->setText(one.temperature);
        }
        // The pressure is typed first and its source may be switched to Measured afterwards, so
        // the first case shows that an empty value under Measured is not checked.
        Get<QLineEdit>("txtPresVal")->setText(one.pressure);
        if (!one.temperature)
            Get<QRadioButton>("rbPresMeasured")->click();
        // Page 2 is the third aux input, so a bad slope on any page, not only the first, blocks
        // Apply.
        Control<QLineEdit>(Get<QTabWidget>("pcAuxCoef")->widget(2), "txtVinA")->setText(one.slope);
        Press("btnApply");
        if (!one.message) {
            EXPECT_EQ(services->sent.size(), 1u);
            EXPECT_TRUE(boxes->Shown().empty());
            continue;
        }
        // A failed check sends nothing, shows one box and leaves Apply enabled so the user can
        // retry.
        EXPECT_TRUE(services->sent.empty());
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, one.message);
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        EXPECT_TRUE(Get<QPushButton>("btnApply")->isEnabled());
    }
}

TEST_F(InputsWindowTest, EditorsLeftOutByAMissingPathAreSkipped)
{
    // A reduced schema with no Aux3 or Aux4 paths, so those two editors must be left out of the
    // command.
    Make(Model4410, "(KV4410(Inputs(Temperature(Source)(UserVal))(Pressure(Source)(UserVal))"
                    "(Aux(Name)(Units)(A)(B))(Aux2(Name)(Units)(A)(B)))(Outputs(InputBW)))");
    // The reply has no Temperature or Pressure sections, and the command below still carries
    // Source Measured for both.
    OpenWith("(Inputs(Aux(Name V)(Units cm/s)(A 2)(B 1))(Aux2(Name Other)(Units Volts)(A 1)(B 0)))");
    Press("btnOK");
    EXPECT_EQ(services->Commands(),
              Strings{"(Inputs(Temperature(Source Measured))(Pressure(Source Measured))"
                      "(Aux(Name V)(Units cm/s)(A 2)(B 1))(Aux2(Name Other)(Units Volts)(A 1)(B 0)))"
                      "(Outputs (InputBW 0))"});
    EXPECT_TRUE(boxes->Shown().empty());
}

// A path the schema lacks leaves only its own control unbound, and says so.
TEST_F(InputsWindowTest, EachPathBindsOnItsOwnAndAMissingOneIsLogged)
{
    // Starts from the full 4410 schema file and removes just the temperature source path.
    std::ifstream in(KV_RESOURCES_DIR "/4410tree.dtd");
    std::ostringstream all;
    all << in.rdbuf();
    std::string schema = all.str();
    const std::string full = "(Temperature(Source)(UserVal))";
    ASSERT_NE(schema.find(full), std::string::npos);
    schema.replace(schema.find(full), full.size(), "(Temperature(UserVal))");
    // Created before the window so that the warning logged while binding is captured.
    LoggedWarnings warnings;
    Make(Model4410, schema);
    EXPECT_TRUE(warnings.Any("(KV4410(Inputs(Temperature(Source)")) << "the missing path is logged";

    OpenWith(InputsReply);
    // The temperature value still binds even though its source path is missing.
    EXPECT_EQ(Get<QLineEdit>("txtTempVal")->text().toStdString(), "25.0");
    EXPECT_TRUE(Get<QRadioButton>("rbPresUser")->isChecked());
    EXPECT_EQ(Get<QLineEdit>("txtPresVal")->text().toStdString(), "98.6");
    EXPECT_EQ(AuxControl(0, "cbSonicOut")->currentText().toStdString(), "U");
    services->Deliver("(Outputs(InputBW 10))");
    EXPECT_EQ(Get<QComboBox>("cbBandwidth")->currentText().toStdString(), "10");
}

TEST_F(InputsWindowTest, OkAppliesAndClosesCancelOnlyCloses)
{
    Make(Model4410);
    OpenWith(InputsReply);
    // Cancel hides the window and sends nothing; a second OpenWith then shows the window can be
    // opened again.
    Press("btnCancel");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(services->sent.empty());
    OpenWith(InputsReply);
    Press("btnOK");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(services->sent.size(), 1u);
}

TEST_F(InputsWindowTest, UserValueKeysAreFiltered)
{
    Make(Model4410);
    QLineEdit* value = Get<QLineEdit>("txtTempVal");
    // A disabled widget takes no key events, and the field starts disabled under the Measured
    // source.
    value->setEnabled(true);
    value->clear();
    // Minus is allowed in a user value: "-2a1.5 " loses the a and the space, leaving "-21.5".
    QTest::keyClicks(value, "-2a1.5 ");
    EXPECT_EQ(value->text().toStdString(), "-21.5");
}

} // namespace
