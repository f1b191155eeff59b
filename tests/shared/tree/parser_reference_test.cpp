// The in-place reader gives what the first, stream-based reader gave: the
// same values, changed marks, listener calls in the same order and the same
// errors, for tricky texts and random ones; the same query results and the
// same trees built from schemas.
#include "RandomTreeTexts.h"
#include "ReferenceParser.h"
#include "TreeFixture.h"
#include "xmlError.h"

#include <functional>

namespace {

// Data ends with a second CO2D, which a lookup must never find.
const char* const Schema = "(KV4410(Data(CO2D)(H2OD)(Empty)(Locked)(CO2D))(Outputs(RS232(Baud))(ENet(Freq)))"
                           "(EmbeddedSW(Version)))";

// One tree with a listener of each kind on every node, an empty-accepting
// node, a locked one and a repeated name.
struct ListenedTree {
    // Each instance builds its own tree from Schema, so reference and actual start identical.
    std::unique_ptr<xtree> tree = TreeFromSchema(Schema);
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RecordingListener>> listeners;

    // These exercise the accept-empty and locked paths of both readers.
    ListenedTree()
    {
        tree->Query("(KV4410(Data(Empty)")->SetAcceptEmpty(true);
        tree->Query("(KV4410(Data(Locked)")->SetPermission(0);
        Listen(tree->GetRoot());
    }

    // The traversal is depth-first with a "v" entry before a "c" entry on each node, so the two
    // logs can be compared entry for entry.
    void Listen(xnode* node)
    {
        listeners.push_back(std::make_unique<RecordingListener>(log, "v"));
        node->AddListener(listeners.back().get());
        listeners.push_back(std::make_unique<RecordingListener>(log, "c"));
        node->AddCompletionListener(listeners.back().get());
        for (xnode* child : node->GetChildren())
            Listen(child);
    }

    // Every node's value and changed mark, taken.
    std::string State(xnode* node = nullptr)
    {
        // Produces text like "KV4410=;Data=;CO2D=400.1*;", with '*' where TakeChanged returns
        // true, in depth-first order.
        node = node ? node : tree->GetRoot();
        std::string text = node->GetName() + "=" + node->GetValue() + (node->TakeChanged() ? "*" : "") + ";";
        for (xnode* child : node->GetChildren())
            text += State(child);
        return text;
    }
};

// Turns the message of an xmlError into a string result and a normal return into "applied", so
// success and errors compare as plain strings. Other exceptions pass through.
std::string Outcome(const std::function<void()>& action)
{
    try {
        action();
    } catch (const xmlError& e) {
        return e.GetMessage();
    }
    return "applied";
}

// Gives the names joined by '/', e.g. "KV4410/Data/CO2D", or "null" for no node.
std::string PathOf(const xnode* node)
{
    return node ? (node->GetParent() ? PathOf(node->GetParent()) + "/" : "") + node->GetName() : "null";
}

class ParserReference : public ::testing::Test {
protected:
    ListenedTree reference;
    ListenedTree actual;

    // Logs are cleared after each text, but values and permissions carry over on both trees, so
    // later texts meet the state earlier ones left.
    void ExpectSameApply(const std::string& text, bool force)
    {
        std::istringstream in(text);
        const std::string expected = Outcome([&] { ReferenceParser::Apply(reference.tree->GetRoot(), in, force); });
        EXPECT_EQ(Outcome([&] { actual.tree->ApplyText(text, force); }), expected) << Printable(text);
        EXPECT_EQ(actual.log, reference.log) << Printable(text);
        EXPECT_EQ(actual.State(), reference.State()) << Printable(text);
        reference.log.clear();
        actual.log.clear();
    }

    // If a query throws, its path string stays empty, so both the message and the node found must
    // match.
    void ExpectSameQuery(const std::string& path)
    {
        std::istringstream in(path);
        std::string expected, found;
        const std::string expectedOutcome =
            Outcome([&] { expected = PathOf(ReferenceParser::Query(reference.tree->GetRoot(), in)); });
        const std::string outcome = Outcome([&] { found = PathOf(actual.tree->Query(path)); });
        EXPECT_EQ(outcome, expectedOutcome) << Printable(path);
        EXPECT_EQ(found, expected) << Printable(path);
    }

    // Bytes outside 32..126 show as a backslash and decimal code, so "\r" appears as "\13".
    static std::string Printable(const std::string& text)
    {
        std::string shown;
        for (unsigned char c : text)
            shown += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c);
        return shown;
    }
};

// The texts cover whitespace and control bytes inside names and values, NUL and high bytes,
// unknown subtrees, unbalanced and runaway parentheses, the locked and empty-accepting nodes, and
// the second CO2D.
const std::string TrickyTexts[] = {
    "",
    "(KV4410(Data(CO2D 400.1)(H2OD 10.2)))",
    "(Data(CO2D 1)(H2OD 2))",
    "(KV4410(KV4410(Data(CO2D 3",
    "(KV4410(Data 5(CO2D 1)(H2OD 2)))",
    "(KV4410(Outputs(RS232(Baud 9600))(ENet(Freq 10))))",
    "(KV4410(Outputs(RS232)))",
    "(KV4410(Data(CO2D)(H2OD 4)))",
    "(KV4410(Data(CO2D )(Empty )(Empty)(H2OD  4.5 )))",
    "(KV4410(Data(Empty 7)(Empty )))",
    "   (KV4410   (Data   (CO2D    8)))   ",
    "\r(KV4410\n(Da\tta(CO2D 4\r00\n.1)(H2OD a\x06z)))\r\n",
    "(KV4410(Data(C\x01O\x7f" "2D 9)(H\xc3\xa9" "2OD \xff" "1\x80" "2)))",
    std::string("(Data(CO2D 1\0" "2)(H2OD \0))", 20),
    "(Data(CO2D \"a (b) c\")(H2OD 'x\\)y'))",
    "(Data(CO2D \\(escaped\\)))",
    "(Data(CO2D ?))",
    "x(Data(CO2D 6))",
    "(KV4410 (Data (CO2D 6)))",
    "( Data(CO2D 6))",
    "((Data(CO2D 3)))",
    "(KV4410(Foo 1)(Bar(Baz(CO2D 5)) x)(Data(CO2D 2)))",
    "(KV4410(Foo(Bar 1)",
    "(KV4410(Data(CO2D 7))(Foo(Bar",
    "(KV4410(Data(CO2D 3)(H2OD 4",
    "(KV4410(Data(Foo",
    "(KV4410(Data(CO2D 1))))))",
    "(Data(CO2D 1)junk(H2OD 2)more)",
    "(Data(CO2D 2(Foo 1)))",
    "(KV4410(Data(Locked 1)(CO2D 2)))",
    "(KV4410(Data(CO2D 1)(Locked 2)(H2OD 3)))",
    "(KV4410(Data(Empty 1)(Locked 2)(CO2D 3)(H2OD 4)(CO2D 5)))",
    "(KV4410(Data(H2OD 1)(CO2D 2))(Outputs(ENet(Freq 3))(RS232(Baud 4)))(Data(CO2D 5)))",
    ")))))",
    "((((((",
    "KV4410 Data CO2D 5",
    "(Data(CO2D 9" + std::string(1000, ')'),
    "(Foo" + std::string(1000, '('),
    std::string(500, '(') + "(Data(CO2D 8))",
};

} // namespace

// The force false pass runs on trees already changed by the force true pass.
TEST_F(ParserReference, TrickyTextsApplyAlike)
{
    for (bool force : {true, false}) {
        for (const std::string& text : TrickyTexts)
            ExpectSameApply(text, force);
    }
}

// Seed 34 fixes the 20000 texts; every third one (i divisible by 3) is applied without force.
TEST_F(ParserReference, RandomTextsApplyAlike)
{
    RandomTexts texts(34);
    for (int i = 0; i < 20000; ++i)
        ExpectSameApply(texts.Next(), i % 3 != 0);
}

TEST_F(ParserReference, QueriesFindTheSameNodeOrError)
{
    for (const std::string& path :
         {std::string(), std::string("(KV4410(Data(CO2D)"), std::string("(Data(H2OD)"), std::string("(KV4410"),
          std::string("(KV4410(Outputs(ENet(Freq)))"), std::string("(KV4410(Data(Foo)"), std::string(")"),
          std::string("(KV4410 (Data\r\n(CO2D"), std::string("x(Data"), std::string("(Data(CO\t2D)"),
          std::string("(Data(CO2D 5)")})
        ExpectSameQuery(path);
    // Random texts from seed 35 are also used as query paths.
    RandomTexts texts(35);
    for (int i = 0; i < 20000; ++i)
        ExpectSameQuery(texts.Next());
}

TEST(ParserReferenceBuild, SchemasBuildTheSameTrees)
{
    RandomTexts texts(36);
    for (int i = 0; i < 20000; ++i) {
        // The first case is Schema itself; the trees are compared by the text each root writes to
        // a stream.
        const std::string schema = i == 0 ? std::string(Schema) : texts.Next();
        std::istringstream in(schema);
        const std::unique_ptr<xnode> expected = ReferenceParser::Build(in);
        const std::unique_ptr<xtree> built = TreeFromSchema(schema);
        std::ostringstream expectedText, builtText;
        expectedText << expected.get();
        builtText << built->GetRoot();
        EXPECT_EQ(builtText.str(), expectedText.str());
    }
}
