/*
 * Builds an Outputs command that writes back the original RS232 and Ethernet output configuration
 * kept in the tree.
 */
#include "RestoreCommand.h"

#include "xnode.h"
#include "xtree.h"

#include <sstream>

std::string BuildRestoreCommand(const xtree& tree, int connectionKind, bool rs232Pending, bool enetPending)
{
    if (connectionKind == 0)
        return std::string();
    std::ostringstream text;
    text << "(Outputs";
    // A pending flag adds its section even when the connection is of the other kind.
    if (rs232Pending || connectionKind == 1)
        tree.Query("(KV4410(OrigCfg(RS232)")->Write(text);
    if (enetPending || connectionKind == 2)
        tree.Query("(KV4410(OrigCfg(ENet)")->Write(text);
    text << ')';
    return text.str();
}
