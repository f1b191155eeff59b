/*
 * Turns the analyzer's interface list text into entries and builds the host-name command. Every
 * function here works only on the strings passed in and keeps no state.
 */
#include "DsiList.h"

#include "TextFormat.h"

std::vector<DsiEntry> ParseDevList(const std::string& text)
{
    std::vector<std::string> entries;
    SplitString(text, ',', entries);
    std::vector<DsiEntry> list;
    for (const std::string& entry : entries) {
        std::vector<std::string> fields;
        // SplitString's count must reach four. The third field is skipped and any fields after the
        // fourth are ignored, so "h:a:x:v" gives {h, a, v}.
        if (SplitString(entry, ':', fields) >= 4)
            list.push_back({fields[0], fields[1], fields[3]});
    }
    return list;
}

std::string HeadHostName(const std::string& typed)
{
    return typed.empty() || typed == "-" ? "None" : typed;
}

std::string HostNameCommand(const std::string& hostName)
{
    return "(KV4420DS(HostName " + hostName + "))";
}
