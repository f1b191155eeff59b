#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "DataMessage.h"

// Thread-safe first-in first-out queue of lines; owns the messages it holds.
// A queue made with a limit is full at that many lines or at MaxBytes of text
// (it always takes one line when empty); PushWhenRoom then waits for Pop.
class MessageQueue {
public:
    static constexpr std::size_t MaxBytes = 8 * 1024 * 1024;

    // A limit of 0: never full.
    explicit MessageQueue(int limit = 0) : limit(limit) {}
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    void Push(std::unique_ptr<DataMessage> message);
    // Waits while the queue is full, then appends; false (the message
    // dropped) when Interrupt() ends the wait or came before it.
    bool PushWhenRoom(std::unique_ptr<DataMessage> message);
    // Ends every wait for room, now and from now on.
    void Interrupt();
    // The oldest message, or null when the queue is empty.
    std::unique_ptr<DataMessage> Pop();
    int Size() const;
    void Clear();

private:
    bool Full() const;

    std::deque<std::unique_ptr<DataMessage>> messages;
    std::size_t bytes = 0;
    const int limit;
    bool interrupted = false;
    mutable std::mutex lock;
    std::condition_variable popped;
};
