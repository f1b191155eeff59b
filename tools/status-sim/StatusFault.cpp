/*
 * Holds the one table linking each --fault name to its StatusFault value and a one-line
 * description of the misbehaviour.
 */
#include "StatusFault.h"

const std::vector<NamedValue<StatusFault>>& StatusFaultNames()
{
    // A function-local static, built on the first call and returned by reference, so every caller
    // shares one table.
    static const std::vector<NamedValue<StatusFault>> Names = {
        {"none", StatusFault::None, "replies as it should"},
        {"no-reply", StatusFault::NoReply, "reads and logs, but sends no reply"},
        {"partial", StatusFault::Partial, "sends only the reply's first three items"},
        {"processing", StatusFault::Processing, "adds the item \"processing_bm_run|true\" to the reply"},
        {"oversized", StatusFault::Oversized, "adds an item that pads the reply to 10000 bytes"},
        {"close", StatusFault::Close, "closes the connection instead of replying"},
        {"reset", StatusFault::Reset, "resets the connection (RST) instead of replying"},
        {"no-bar", StatusFault::NoBar, "sends the reply with every \"|\" taken out"},
    };
    return Names;
}
