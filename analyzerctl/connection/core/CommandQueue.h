#pragma once

#include "InstrumentCommand.h"

#include <deque>
#include <functional>
#include <string>

// The queue of commands waiting for their replies. Only the head is ever on
// the wire. The queue decides; the caller writes: Push and Pop tell it when a
// command is due, and WriteHead marks the head as written.
class CommandQueue {
public:
    using Clock = std::function<InstrumentCommand::TimePoint()>;

    explicit CommandQueue(Clock now = std::chrono::steady_clock::now);

    // Appends a command; true when it is the only one and must be written now.
    bool Push(std::string command, std::string expectedReply, InstrumentCommand::Callback onReply,
              unsigned timeoutMs);

    // What one received line means for the head.
    struct LineResult {
        bool finished = false;                // the head is done: Pop it
        bool answered = false;                // ... because the line held its expected text
        InstrumentCommand::Callback callback; // the answered head's callback, to run after Pop
    };
    // Matches a line against a written head: a line that holds the head's
    // expected text answers it; otherwise an overdue head is given up without
    // its callback. A head that waits to be written takes no part.
    LineResult CheckLine(const std::string& line) const;

    // Removes the head; true when another command now waits to be written.
    // Nothing happens on an empty queue.
    bool Pop();

    // The command text of the head, marked as written; empty when there is no
    // head or it was written already.
    std::string WriteHead();

    bool HeadWritten() const { return !commands.empty() && headWritten; }
    // Drops every command; no callback runs.
    void Clear();

private:
    Clock now;
    std::deque<InstrumentCommand> commands;
    bool headWritten = false;
};
