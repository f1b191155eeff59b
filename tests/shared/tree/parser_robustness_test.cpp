// Malformed and random texts: the parser either applies them or raises the
// tree's own error, never crashes, and never changes the tree's shape.
#include "RandomTreeTexts.h"
#include "TreeFixture.h"
#include "xmlError.h"

namespace {

// Counts the node and all its descendants, to show parsing never adds or removes nodes.
size_t CountNodes(const xnode* node)
{
    size_t count = 1;
    for (const xnode* child : node->GetChildren())
        count += CountNodes(child);
    return count;
}

struct MalformedCase {
    const char* name;
    std::string text;
    std::string error; // empty: applies without error
    std::string co2;   // value of CO2D afterwards
};

class Malformed : public TreeTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(Malformed, AppliesOrRaisesTheParseError)
{
    const MalformedCase& c = GetParam();
    std::string error;
    try {
        // The case name also names the test instance. In OnlyOpeners the first name read is empty
        // and unknown and its skip runs to the end, giving "Parse Error:  in : " with a one-space
        // trace.
        tree->ApplyText(c.text, true);
    } catch (const xmlError& e) {
        error = e.GetMessage();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(co2->GetValue(), c.co2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Malformed,
    ::testing::Values(
        MalformedCase{"Empty", "", "", ""},
        MalformedCase{"OnlyClosers", ")))))", "", ""},
        MalformedCase{"OnlyOpeners", "((((((", "Parse Error:  in : ", ""},
        MalformedCase{"BareNames", "KV4410 Data CO2D 5", "", ""},
        MalformedCase{"RootRepeated", "(KV4410(KV4410(Data(CO2D 1", "", "1"},
        MalformedCase{"NulInValue", std::string("(Data(CO2D 1\0" "2))", 16), "", "12"},
        MalformedCase{"HighBytesDropped", "(Data(CO\xc3\xa9" "2D 4\xff" ".5\x7f))", "", "4.5"},
        MalformedCase{"QueryText", "(Data(CO2D ?))", "", "?"},
        MalformedCase{"EmptyNameOpensUnknown", "(KV4410((Data(CO2D 3)))", "", ""},
        MalformedCase{"UnknownNeverClosed", "(KV4410(Foo(Bar(Baz", "Parse Error: Foo in :KV4410 Foo ", ""},
        MalformedCase{"UnknownClosedAtTheEnd", "(KV4410(Foo 1)", "", ""},
        MalformedCase{"UnknownEndsAtItsName", "(KV4410(Data(Foo", "", ""},
        MalformedCase{"UnknownBelowKnown", "(Data(CO2D 2(Foo 1)))", "", "2"},
        MalformedCase{"ValueAfterChild", "(Data(CO2D 1)junk(H2OD 2)more)", "", "1"},
        MalformedCase{"NameGluedToText", "x(Data(CO2D 6))", "", ""},
        MalformedCase{"DeepUnknown", "(Foo" + std::string(100000, '('), "Parse Error: Foo in :Foo ", ""},
        MalformedCase{"DeepEmptyNames", std::string(50000, '(') + "(Data(CO2D 8))", "Parse Error:  in : ", ""},
        MalformedCase{"ManyClosersAfterValue", "(Data(CO2D 9" + std::string(100000, ')'), "", "9"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

} // namespace

TEST_F(TreeTest, RandomTextsApplyOrRaiseTreeErrorsOnly)
{
    // With CO2D locked, texts applied without force (odd i) may raise its error.
    co2->SetPermission(0);
    const size_t nodes = CountNodes(root);
    RandomTexts texts(4410);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = texts.Next();
        try {
            tree->ApplyText(text, i % 2 == 0);
        } catch (const xmlError& e) {
            EXPECT_TRUE(e.GetMessage().rfind("Parse Error: ", 0) == 0 ||
                        e.GetMessage().rfind("The value of CO2D", 0) == 0)
                << e.GetMessage();
        }
        try {
            // The same random text also serves as a query, which must find a node or raise the
            // query error.
            EXPECT_NE(tree->Query(text), nullptr);
        } catch (const xmlError& e) {
            EXPECT_EQ(e.GetMessage().rfind("Could not process query: ", 0), 0u) << e.GetMessage();
        }
    }
    // Neither applying nor querying may add or remove nodes.
    EXPECT_EQ(CountNodes(root), nodes);
}

TEST(TreeBuildRobustness, RandomSchemasBuildTreesThatWriteAndReadBack)
{
    RandomTexts texts(99);
    for (int i = 0; i < 5000; ++i) {
        auto built = TreeFromSchema(texts.Next());
        // Schemas naming nothing give no root and are skipped. Any other schema must write a text
        // that rebuilds into a tree writing the same text.
        if (!built->GetRoot())
            continue;
        std::ostringstream written;
        built->GetRoot()->Write(written);
        std::ostringstream rewritten;
        TreeFromSchema(written.str())->GetRoot()->Write(rewritten);
        EXPECT_EQ(rewritten.str(), written.str());
    }
}
