#include "Fault.h"

std::optional<Fault> ParseFault(const std::string& name)
{
    if (name == "none")
        return Fault::None;
    if (name == "split-lines")
        return Fault::SplitLines;
    if (name == "silence")
        return Fault::Silence;
    if (name == "close")
        return Fault::Close;
    if (name == "error-replies")
        return Fault::ErrorReplies;
    if (name == "ack-false")
        return Fault::AckFalse;
    if (name == "no-config")
        return Fault::NoConfig;
    if (name == "no-out")
        return Fault::NoOut;
    if (name == "error-once")
        return Fault::ErrorOnce;
    if (name == "no-ack")
        return Fault::NoAck;
    return std::nullopt;
}
