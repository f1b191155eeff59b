#pragma once

#include <vector>

#include "ToolOptions.h"

// Ways the simulated status server misbehaves when it replies;
// StatusFaultNames tells what each does.
enum class StatusFault {
    None,
    NoReply,
    Partial,
    Processing,
    Oversized,
    Close,
    Reset,
    NoBar,
};

// The names --fault takes, with what each does.
const std::vector<NamedValue<StatusFault>>& StatusFaultNames();
