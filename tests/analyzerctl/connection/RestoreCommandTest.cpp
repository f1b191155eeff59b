/*
 * Checks BuildRestoreCommand, which turns the saved OrigCfg settings of the schema tree into a
 * single Outputs command. For each connection kind and set of pending flags it checks which ports
 * the command covers, that serial comes before Ethernet, and that the parentheses balance. The
 * schema is read from the resources directory, so the tree holds only what the schema and the
 * applied text give it.
 */
#include "RestoreCommand.h"

#include "xmlError.h"
#include "xtree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

// The schema's tree with saved settings for both ports.
std::unique_ptr<xtree> SavedTree()
{
    std::ifstream schema(KV_RESOURCES_DIR "/4410tree.dtd");
    std::unique_ptr<xtree> tree = xtreefuncs::BuildTree(schema);
    // There are two OrigCfg entries, one for each port, so each port's settings can be found by
    // its own text in the command.
    tree->ApplyText("(OrigCfg(RS232(Baud 9600)(Freq 10)))(OrigCfg(ENet(Freq 20)(IM FALSE)))", true);
    return tree;
}

TEST(RestoreCommand, HoldsTheLinksOwnPortAndThePendingOne)
{
    const std::unique_ptr<xtree> tree = SavedTree();
    struct Case {
        const char* name;
        ConnectionKind kind;
        bool rs232Pending;
        bool enetPending;
        bool rs232;
        bool enet;
    };
    // A case gives the connection kind, the serial and Ethernet pending flags, and the ports the
    // text should name. Disconnected with both flags pending gives empty text, and Ethernet with
    // serial pending names both ports.
    for (const Case& c : {Case{"disconnected", ConnectionNone, true, true, false, false},
                          Case{"serial", ConnectionSerial, false, false, true, false},
                          Case{"ethernet", ConnectionEthernet, false, false, false, true},
                          Case{"ethernet, serial pending", ConnectionEthernet, true, false, true, true}}) {
        SCOPED_TRACE(c.name);
        const std::string text = BuildRestoreCommand(*tree, c.kind, c.rs232Pending, c.enetPending);
        if (!c.rs232 && !c.enet) {
            EXPECT_EQ(text, "");
            continue;
        }
        // An rfind at position 0 only matches at the start, so this checks that the text begins
        // with the Outputs group.
        EXPECT_EQ(text.rfind("(Outputs(", 0), 0u) << text;
        EXPECT_EQ(text.find("(RS232(Baud 9600)(Freq 10)") != std::string::npos, c.rs232) << text;
        EXPECT_EQ(text.find("(ENet(Freq 20)") != std::string::npos, c.enet) << text;
        EXPECT_EQ(text.find("(IM FALSE)") != std::string::npos, c.enet) << text;
        if (c.rs232 && c.enet) {
            EXPECT_LT(text.find("RS232"), text.find("ENet")) << "serial first";
        }
        // Each opening parenthesis counts +1 and each closing one −1, so a balanced text such as
        // (Outputs(ENet(Freq 20))) ends at 0.
        int depth = 0;
        for (char ch : text)
            depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
        EXPECT_EQ(depth, 0) << text;
    }
}

} // namespace
