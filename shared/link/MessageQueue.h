#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "DataMessage.h"

// Thread-safe first-in first-out queue of lines; owns the messages it holds.
class MessageQueue {
public:
    MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    void Push(std::unique_ptr<DataMessage> message);
    // The oldest message, or null when the queue is empty.
    std::unique_ptr<DataMessage> Pop();
    int Size() const;
    void Clear();

private:
    std::deque<std::unique_ptr<DataMessage>> messages;
    mutable std::mutex lock;
};
