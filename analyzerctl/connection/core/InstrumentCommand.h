#pragma once

#include <chrono>
#include <functional>
#include <string>

// One command that waits in the queue for its reply: the text written to the
// instrument (without LF), the text a received line must contain to answer
// it, what to run then, and how long it may wait counted from queueing.
class InstrumentCommand {
public:
    using Callback = std::function<void()>;
    using TimePoint = std::chrono::steady_clock::time_point;

    // A timeoutMs of 0 never times out.
    InstrumentCommand(std::string command, std::string expectedReply, Callback onReply, unsigned timeoutMs,
                      TimePoint queuedAt);

    std::string GetCommand() const { return command; }
    std::string GetExpectedReply() const { return expectedReply; }
    Callback GetCallback() const { return onReply; }
    // True once the time-out has passed at now.
    bool IsOverdue(TimePoint now) const;

private:
    std::string command;
    std::string expectedReply;
    Callback onReply;
    unsigned timeoutMs;
    TimePoint queuedAt;
};
