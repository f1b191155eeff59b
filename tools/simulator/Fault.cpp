#include "Fault.h"

#include "ToolOptions.h"

std::optional<Fault> ParseFault(const std::string& name)
{
    static const std::pair<const char*, Fault> Names[] = {
        {"none", Fault::None},
        {"split-lines", Fault::SplitLines},
        {"silence", Fault::Silence},
        {"close", Fault::Close},
        {"error-replies", Fault::ErrorReplies},
        {"ack-false", Fault::AckFalse},
        {"no-config", Fault::NoConfig},
        {"no-out", Fault::NoOut},
        {"error-once", Fault::ErrorOnce},
        {"no-ack", Fault::NoAck},
    };
    return FindNamed(Names, name);
}
