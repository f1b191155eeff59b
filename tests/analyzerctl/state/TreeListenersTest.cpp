/*
 * Tests TreeListeners and the tree helpers on the fixture's tree. Add returns the node it hooked a
 * listener to, or null when the tree or path is missing. RemoveAll detaches every listener, so
 * later ApplyText calls log nothing. TreeValue returns a node's text, or an empty string when the
 * tree or node is missing.
 */
#include "TreeFixture.h"
#include "TreeListeners.h"

TEST_F(TreeTest, ListenersAddedAtPathsAndRemovedTogether)
{
    RecordingListener value(log, "v");
    RecordingListener completion(log, "c");
    TreeListeners listeners;
    // The expected log has the listener added with false named by its leaf, then the one added
    // with true named by the Data node, in that order.
    EXPECT_EQ(listeners.Add(tree.get(), "(KV4410(Data(CO2D)", &value, false), co2);
    EXPECT_EQ(listeners.Add(tree.get(), "(KV4410(Data)", &completion, true), data);
    tree->ApplyText("(KV4410(Data(CO2D 1.5)))", false);
    EXPECT_EQ(log, (std::vector<std::string>{"v:CO2D", "c:Data"}));

    listeners.RemoveAll();
    log.clear();
    tree->ApplyText("(KV4410(Data(CO2D 2.5)))", false);
    EXPECT_TRUE(log.empty());
    listeners.RemoveAll();
}

TEST_F(TreeTest, MissingTreeOrPathAddsNothing)
{
    RecordingListener value(log, "v");
    TreeListeners listeners;
    EXPECT_EQ(listeners.Add(nullptr, "(KV4410(Data(CO2D)", &value, false), nullptr);
    EXPECT_EQ(listeners.Add(tree.get(), "(KV4410(Data(N2O)", &value, false), nullptr);
    EXPECT_EQ(AddTreeListener(tree.get(), "(KV4410(Nothing)", &value, true), nullptr);
    listeners.RemoveAll();
    tree->ApplyText("(KV4410(Data(CO2D 1.5)))", false);
    EXPECT_TRUE(log.empty());
}

TEST_F(TreeTest, ValueAtPathEmptyWithoutTreeOrNode)
{
    tree->ApplyText("(KV4410(EmbeddedSW(Version 8.9.1)))", false);
    EXPECT_EQ(TreeValue(tree.get(), "(KV4410(EmbeddedSW(Version)"), "8.9.1");
    EXPECT_EQ(TreeValue(tree.get(), "(KV4410(EmbeddedSW(Build)"), "");
    EXPECT_EQ(TreeValue(nullptr, "(KV4410(EmbeddedSW(Version)"), "");
}
