#include "StatusFault.h"

std::optional<StatusFault> ParseStatusFault(const std::string& name)
{
    if (name == "none")
        return StatusFault::None;
    if (name == "no-reply")
        return StatusFault::NoReply;
    if (name == "partial")
        return StatusFault::Partial;
    if (name == "processing")
        return StatusFault::Processing;
    if (name == "oversized")
        return StatusFault::Oversized;
    if (name == "close")
        return StatusFault::Close;
    if (name == "reset")
        return StatusFault::Reset;
    if (name == "no-bar")
        return StatusFault::NoBar;
    return std::nullopt;
}
