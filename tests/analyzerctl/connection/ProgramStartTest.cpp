/*
 * Checks that after an Ethernet connection begins, the program's first line is not applied to the
 * tree, that one line goes out in answer, and that the lines after it are applied.
 */
#include "MainWindowFixture.h"

#include "xtree.h"

namespace {

// The one-shots of the main window's program run.
TEST_F(MainWindowTest, FirstLineOfTheProgramIsNotAppliedButMatchesTheQueue)
{
    auto* link = new ScriptedLink(main.get());
    main->BeginConnection(ConnectionEthernet, std::unique_ptr<DataExchange>(link), Model4410, 10.0f, Config, false);
    Deliver(link, "(Data(CO2D 7)(Integral 5))(Ack)");
    // The CO2D value reads back empty after the first line, so its 7 is never applied.
    EXPECT_EQ(Value("(KV4410(Data(CO2D)"), "");
    Deliver(link, "(Ack)");
    EXPECT_EQ(link->Sent().size(), 1u) << "the first line answered the network query";
    Deliver(link, "(Data(CO2D 8))");
    // The data line that follows the acknowledgements is applied, so its 8 is read back.
    EXPECT_EQ(Value("(KV4410(Data(CO2D)"), "8");
}

} // namespace
