/*
 * Holds one queued command and tells whether its time-out has passed, counting from when it was
 * queued rather than when it was written.
 */
#include "InstrumentCommand.h"

InstrumentCommand::InstrumentCommand(std::string command, std::string expectedReply, Callback onReply,
                                     unsigned timeoutMs, TimePoint queuedAt)
    : command(std::move(command)), expectedReply(std::move(expectedReply)), onReply(std::move(onReply)),
      timeoutMs(timeoutMs), queuedAt(queuedAt)
{
}

bool InstrumentCommand::IsOverdue(TimePoint now) const
{
    // With timeoutMs 250 and queuedAt t, the command is overdue from t plus 250 ms on, that
    // instant included.
    return timeoutMs > 0 && now - queuedAt >= std::chrono::milliseconds(timeoutMs);
}
