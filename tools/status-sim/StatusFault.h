#pragma once

#include <optional>
#include <string>

// Ways the simulated status server misbehaves when it replies.
enum class StatusFault {
    None,       // replies as scripted
    NoReply,    // reads and logs, but sends no reply
    Partial,    // sends only the reply's first three items
    Processing, // adds the item "processing_bm_run|true" to the reply
    Oversized,  // pads the reply with one more item to 10000 bytes
    Close,      // closes the connection instead of replying
    Reset,      // resets the connection (RST) instead of replying
    NoBar,      // sends the reply with every "|" taken out
};

// "none", "no-reply", "partial", "processing", "oversized", "close", "reset",
// "no-bar".
std::optional<StatusFault> ParseStatusFault(const std::string& name);
