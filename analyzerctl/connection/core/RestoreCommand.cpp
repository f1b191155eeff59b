/*
 * Builds the disconnect restore text by appending each chosen port's saved original configuration
 * from the tree between "(Outputs" and ")".
 */
#include "RestoreCommand.h"

#include "xnode.h"
#include "xtree.h"

#include <sstream>

std::string BuildRestoreCommand(const xtree& tree, ConnectionKind connectionKind, bool rs232Pending, bool enetPending)
{
    if (connectionKind == ConnectionNone)
        return std::string();
    std::ostringstream text;
    text << "(Outputs";
    // A port goes in when it is pending or is the link's own, so both may appear, RS232 before
    // ENet.
    if (rs232Pending || connectionKind == ConnectionSerial)
        tree.Query("(KV4410(OrigCfg(RS232)")->Write(text);
    if (enetPending || connectionKind == ConnectionEthernet)
        tree.Query("(KV4410(OrigCfg(ENet)")->Write(text);
    text << ')';
    return text.str();
}
