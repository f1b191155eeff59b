/*
 * Tests the tree's text interface through the TreeTest fixture. ApplyText parses nested
 * parenthesised names and values and sets matching nodes, and listener events land in log as "v:"
 * or "c:" plus the node name. Query and Find resolve the same path syntax: Query throws xmlError
 * on failure and Find returns null. Write and operator<< serialise a subtree. TreeFromSchema
 * builds a tree from schema text alone.
 */
#include "TreeFixture.h"
#include "xmlError.h"

#include <gmock/gmock.h>

#include <functional>

using ::testing::ElementsAre;

namespace {

// Returns the xmlError message so a test can compare its exact text, or "no error" when the action
// does not throw; other exception types pass straight through.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const xmlError& e) {
        return e.GetMessage();
    }
    return "no error";
}

} // namespace

TEST_F(TreeTest, AppliesValuesInTextOrderAndClosesInnermostFirst)
{
    ListenToAll();
    // The second argument forces writes; LockedNodeNeedsForce shows that false refuses locked
    // nodes.
    tree->ApplyText("(KV4410(Data(CO2D 400.1)(H2OD 10.2)))", true);
    // Each leaf logs its value and then its own close before the next sibling starts, and parents
    // close only after all their children.
    EXPECT_THAT(log, ElementsAre("v:CO2D", "c:CO2D", "v:H2OD", "c:H2OD", "c:Data", "c:KV4410"));
    EXPECT_EQ(co2->GetValue(), "400.1");
    EXPECT_EQ(h2o->GetValue(), "10.2");
    // Data only holds children, so its own value stays empty.
    EXPECT_EQ(data->GetValue(), "");
}

TEST_F(TreeTest, RepeatedValueNotifiesAgainButMarksChangedOnce)
{
    ListenToAll();
    const char* text = "(KV4410(Data(CO2D 400.1)(H2OD 10.2)))";
    tree->ApplyText(text, true);
    EXPECT_TRUE(co2->TakeChanged());
    EXPECT_TRUE(h2o->TakeChanged());
    log.clear();
    // The same text again still logs every notice; only the changed marks differ.
    tree->ApplyText(text, true);
    EXPECT_THAT(log, ElementsAre("v:CO2D", "c:CO2D", "v:H2OD", "c:H2OD", "c:Data", "c:KV4410"));
    EXPECT_FALSE(co2->TakeChanged());
    EXPECT_FALSE(h2o->TakeChanged());
}

TEST_F(TreeTest, EmptyValueSetsOnlyNodesThatAcceptIt)
{
    co2->SetValueSilently("1");
    ListenToAll();
    // "CO2D " carries an empty value: a node that does not accept empty keeps "1" and logs only
    // its close, with no v: entry.
    tree->ApplyText("(KV4410(Data(CO2D )))", true);
    EXPECT_EQ(co2->GetValue(), "1");
    EXPECT_THAT(log, ElementsAre("c:CO2D", "c:Data", "c:KV4410"));

    co2->SetAcceptEmpty(true);
    log.clear();
    // Once empty values are accepted, the same text clears the value and a v: entry appears.
    tree->ApplyText("(KV4410(Data(CO2D )))", true);
    EXPECT_EQ(co2->GetValue(), "");
    EXPECT_THAT(log, ElementsAre("v:CO2D", "c:CO2D", "c:Data", "c:KV4410"));
}

TEST_F(TreeTest, ValueKeepsBlanksAfterTheOneEndingTheName)
{
    // Only the first blank after the name ends it, so the second blank and the trailing one stay
    // in the value.
    tree->ApplyText("(KV4410(Data(CO2D  400.1 )))", true);
    EXPECT_EQ(co2->GetValue(), " 400.1 ");
}

TEST_F(TreeTest, ControlCharactersAreDroppedButAckStays)
{
    // CR, LF and tab are dropped anywhere, even inside a name ("Da\tta" still matches Data) or a
    // value, but the \x06 byte is kept.
    tree->ApplyText("\r(KV4410\n(Da\tta(CO2D 4\r00\n.1)(H2OD a\x06z)))\r\n", true);
    EXPECT_EQ(co2->GetValue(), "400.1");
    EXPECT_EQ(h2o->GetValue(), "a\x06z");
}

TEST_F(TreeTest, ClosedNameOnlyClosesTheCurrentNode)
{
    ListenToAll();
    tree->ApplyText("(KV4410(Outputs(RS232)))", true);
    // "(RS232)" has no value and no event names RS232; the test expects Outputs to be closed twice
    // before the root.
    EXPECT_THAT(log, ElementsAre("c:Outputs", "c:Outputs", "c:KV4410"));
}

TEST_F(TreeTest, UnknownNodesAreSkipped)
{
    ListenToAll();
    // Everything under the unknown Foo and Bar is skipped, including the CO2D nested inside Bar,
    // so only Data's CO2D is applied.
    tree->ApplyText("(KV4410(Foo 1)(Bar(Baz(CO2D 5)) x)(Data(CO2D 2)))", true);
    EXPECT_EQ(co2->GetValue(), "2");
    EXPECT_THAT(log, ElementsAre("v:CO2D", "c:CO2D", "c:Data", "c:KV4410"));
}

TEST_F(TreeTest, TextEndingInsideUnknownNodeThrowsWithTrace)
{
    // The message names the unknown node, then " in :" and the path from the root, each name
    // followed by a space.
    EXPECT_EQ(ErrorOf([&] { tree->ApplyText("(KV4410(Foo(Bar 1)", true); }),
              "Parse Error: Foo in :KV4410 Foo ");
}

TEST_F(TreeTest, ErrorLeavesEarlierValuesSet)
{
    // Nothing is rolled back: CO2D was set before the error was thrown.
    EXPECT_THROW(tree->ApplyText("(KV4410(Data(CO2D 7))(Foo(Bar", true), xmlError);
    EXPECT_EQ(co2->GetValue(), "7");
}

TEST_F(TreeTest, UnclosedTextIsAppliedAsFarAsItGoes)
{
    // Missing closing parentheses are not an error when the text ends inside known nodes.
    tree->ApplyText("(KV4410(Data(CO2D 3)(H2OD 4", true);
    EXPECT_EQ(co2->GetValue(), "3");
    EXPECT_EQ(h2o->GetValue(), "4");
}

TEST_F(TreeTest, ExtraClosingParenthesesOnlyCloseTheRoot)
{
    ListenToAll();
    // Three extra ")" after the root closes log three more root closes, four in all.
    tree->ApplyText("(KV4410(Data(CO2D 1))))))", true);
    EXPECT_THAT(log, ElementsAre("v:CO2D", "c:CO2D", "c:Data", "c:KV4410", "c:KV4410", "c:KV4410",
                                 "c:KV4410"));
}

TEST_F(TreeTest, TextMayStartBelowTheRoot)
{
    tree->ApplyText("(Data(CO2D 9))", true);
    EXPECT_EQ(co2->GetValue(), "9");
}

TEST_F(TreeTest, LockedNodeNeedsForce)
{
    // At permission 0 an unforced write throws and leaves the value unchanged. The forced write
    // below still succeeds.
    co2->SetPermission(0);
    EXPECT_EQ(ErrorOf([&] { tree->ApplyText("(KV4410(Data(CO2D 1)))", false); }),
              "The value of CO2D is is read-only (locked) and can not be updated.");
    EXPECT_EQ(co2->GetValue(), "");
    tree->ApplyText("(KV4410(Data(CO2D 1)))", true);
    EXPECT_EQ(co2->GetValue(), "1");
}

TEST_F(TreeTest, ListenerMayRemoveListenersWhileBeingTold)
{
    // During its first notice, Remover removes both itself and the recorder. Because the recorder
    // was added second, it must never be told, and the second apply must reach neither listener.
    struct Remover : nodelistener {
        xnode* node = nullptr;
        nodelistener* other = nullptr;
        int calls = 0;
        void NodeChanged(xnode*) override
        {
            ++calls;
            node->RemoveListener(this);
            node->RemoveListener(other);
        }
    };
    RecordingListener recorder(log, "v");
    Remover remover;
    remover.node = co2;
    remover.other = &recorder;
    co2->AddListener(&remover);
    co2->AddListener(&recorder);
    tree->ApplyText("(Data(CO2D 1))", true);
    tree->ApplyText("(Data(CO2D 2))", true);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(TreeTest, QueryResolvesPaths)
{
    struct Case {
        const char* path;
        std::string expected;
    };
    // A name counts when it is followed by "(" or ")": a trailing unclosed name is ignored, so
    // "(KV4410(Data(CO2D" gives Data. A path with no counted name gives the root. A closed sibling
    // such as EmbeddedSW is left before Version is looked up.
    const Case cases[] = {
        {"(KV4410(Data(CO2D)", "CO2D"},
        {"(Data(CO2D)", "CO2D"},
        {"(KV4410(Data(CO2D", "Data"},
        {"(KV4410(EmbeddedSW)(Version)", "Version"},
        {"", "KV4410"},
        {"(KV4410", "KV4410"},
        {"(KV4410(Outputs(ENet(Freq)", "Freq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tree->Query(c.path)->GetName(), c.expected);
        EXPECT_EQ(tree->Find(c.path), tree->Query(c.path));
    }
}

TEST_F(TreeTest, QueryErrorsNameTheFailingNodeAndTrace)
{
    struct Case {
        const char* path;
        std::string message;
    };
    // Names are case-sensitive ("data" fails). In "(KV4410(Data))" the second ")" makes the lookup
    // fail on an empty name.
    const Case cases[] = {
        {"(KV4410(Data(Foo)", "Could not process query: Foo in :KV4410 Data Foo "},
        {"(KV4410(Data))", "Could not process query:  in :KV4410 Data  "},
        {"(Foo)", "Could not process query: Foo in :Foo "},
        {"(KV4410(data)", "Could not process query: data in :KV4410 data "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ErrorOf([&] { tree->Query(c.path); }), c.message);
        EXPECT_EQ(tree->Find(c.path), nullptr) << "Find asks without throwing";
    }
}

TEST_F(TreeTest, WriteLeavesOutPermissionOneSubtrees)
{
    // The pointer is taken before ApplyText and is still used after it.
    xnode* outputs = tree->Query("(KV4410(Outputs)");
    tree->ApplyText("(KV4410(Outputs(RS232(Baud 9600))(ENet(Freq 10))))", true);
    std::ostringstream all;
    outputs->Write(all);
    // Write puts no blanks between names and one space before a value.
    EXPECT_EQ(all.str(), "(Outputs(RS232(Baud 9600))(ENet(Freq 10)))");

    // A subtree at permission 1 is left out of the output; operator<< on the node pointer writes
    // the same form as Write.
    tree->Query("(Outputs(RS232)")->SetPermission(1);
    std::ostringstream partial;
    partial << outputs;
    EXPECT_EQ(partial.str(), "(Outputs(ENet(Freq 10)))");
}

TEST(TreeBuild, SchemaNestsNamesAndKeepsOrder)
{
    // Blanks and line breaks between schema names are dropped, and children keep their schema
    // order.
    auto tree = TreeFromSchema("(KV4410\r\n  (Data (CO2D) (H2OD))\n  (Clock))\n");
    std::ostringstream out;
    tree->GetRoot()->Write(out);
    EXPECT_EQ(out.str(), "(KV4410(Data(CO2D)(H2OD))(Clock))");
    EXPECT_EQ(tree->Query("(Data(H2OD)")->GetParent(), tree->Query("(Data)"));
    EXPECT_EQ(tree->GetRoot()->GetParent(), nullptr);
    EXPECT_EQ(tree->GetRoot()->GetPermission(), 2);
}

TEST(TreeBuild, TextWithoutNamesGivesNullRoot)
{
    // No text here yields a name. ApplyText then does nothing and does not throw, Query("")
    // returns null, Query of a name throws, and Find returns null.
    for (const char* schema : {"", "   ", ")))", "(", "()"}) {
        SCOPED_TRACE(schema);
        auto tree = TreeFromSchema(schema);
        EXPECT_EQ(tree->GetRoot(), nullptr);
        tree->ApplyText("(KV4410(Data(CO2D 1)))", true);
        EXPECT_EQ(tree->Query(""), nullptr);
        EXPECT_THROW(tree->Query("(KV4410)"), xmlError);
        EXPECT_EQ(tree->Find("(KV4410)"), nullptr);
    }
}

TEST(TreeBuild, SecondTopLevelNameDoesNotReplaceTheRoot)
{
    // Only the first top-level name becomes the root.
    auto tree = TreeFromSchema("(KV4410(Data))(Other(Node))");
    EXPECT_EQ(tree->GetRoot()->GetName(), "KV4410");
    EXPECT_NE(tree->Query("(Data)"), nullptr);
}
