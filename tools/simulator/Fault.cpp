#include "Fault.h"

std::optional<Fault> ParseFault(const std::string& name)
{
    if (name == "none")
        return Fault::None;
    if (name == "split-lines")
        return Fault::SplitLines;
    if (name == "silence")
        return Fault::Silence;
    return std::nullopt;
}
