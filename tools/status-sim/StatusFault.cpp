#include "StatusFault.h"

#include "ToolOptions.h"

std::optional<StatusFault> ParseStatusFault(const std::string& name)
{
    static const std::pair<const char*, StatusFault> Names[] = {
        {"none", StatusFault::None},
        {"no-reply", StatusFault::NoReply},
        {"partial", StatusFault::Partial},
        {"processing", StatusFault::Processing},
        {"oversized", StatusFault::Oversized},
        {"close", StatusFault::Close},
        {"reset", StatusFault::Reset},
        {"no-bar", StatusFault::NoBar},
    };
    return FindNamed(Names, name);
}
