/*
 * Holds InstrumentCommands first in, first out, and writes only the head. A headWritten flag keeps
 * the head from being written twice. The caller writes the head, checks each received line and
 * pops the head once it has finished.
 */
#include "CommandQueue.h"

CommandQueue::CommandQueue(Clock now) : now(std::move(now)) {}

bool CommandQueue::Push(std::string command, std::string expectedReply, InstrumentCommand::Callback onReply,
                        unsigned timeoutMs)
{
    commands.emplace_back(std::move(command), std::move(expectedReply), std::move(onReply), timeoutMs, now());
    // True only when the new command is alone in the queue, telling the caller to write it now.
    return commands.size() == 1;
}

// Does not remove the head; the caller must call Pop.
CommandQueue::LineResult CommandQueue::CheckLine(const std::string& line) const
{
    LineResult result;
    if (commands.empty() || !headWritten)
        return result;
    const InstrumentCommand& head = commands.front();
    if (line.find(head.GetExpectedReply()) != std::string::npos) {
        result.answered = true;
        result.callback = head.GetCallback();
    } else if (!head.IsOverdue(now())) {
        return result;
    }
    result.finished = true;
    return result;
}

bool CommandQueue::Pop()
{
    if (commands.empty())
        return false;
    commands.pop_front();
    headWritten = false;
    return !commands.empty();
}

std::string CommandQueue::WriteHead()
{
    if (commands.empty() || headWritten)
        return std::string();
    headWritten = true;
    return commands.front().GetCommand();
}

void CommandQueue::Clear()
{
    commands.clear();
    headWritten = false;
}
