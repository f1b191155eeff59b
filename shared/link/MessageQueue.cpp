#include "MessageQueue.h"

void MessageQueue::Push(std::unique_ptr<DataMessage> message)
{
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back(std::move(message));
}

std::unique_ptr<DataMessage> MessageQueue::Pop()
{
    std::lock_guard<std::mutex> guard(lock);
    if (messages.empty())
        return nullptr;
    std::unique_ptr<DataMessage> front = std::move(messages.front());
    messages.pop_front();
    return front;
}

int MessageQueue::Size() const
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(messages.size());
}

void MessageQueue::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    messages.clear();
}
