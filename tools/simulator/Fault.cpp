#include "Fault.h"

std::optional<Fault> ParseFault(const std::string& name)
{
    if (name == "none")
        return Fault::None;
    if (name == "split-lines")
        return Fault::SplitLines;
    if (name == "silence")
        return Fault::Silence;
    if (name == "close-on-accept")
        return Fault::CloseOnAccept;
    if (name == "reset-on-accept")
        return Fault::ResetOnAccept;
    return std::nullopt;
}
