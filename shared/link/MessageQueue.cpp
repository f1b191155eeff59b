/*
 * Implements the locked line queue: every member takes the one mutex, and Pop, Clear and Interrupt
 * signal the condition variable that PushWhenRoom sleeps on, so a producer held back by a full
 * queue resumes as soon as a line leaves or the queue is interrupted.
 */
#include "MessageQueue.h"

void MessageQueue::Push(std::unique_ptr<DataMessage> message)
{
    std::lock_guard<std::mutex> guard(lock);
    bytes += message->Size();
    messages.push_back(std::move(message));
}

bool MessageQueue::PushWhenRoom(std::unique_ptr<DataMessage> message)
{
    std::unique_lock<std::mutex> guard(lock);
    // The predicate is checked again after each wake-up, so a Pop that leaves the queue still at
    // MaxBytes keeps the producer waiting.
    popped.wait(guard, [this] { return interrupted || !Full(); });
    if (interrupted)
        return false;
    bytes += message->Size();
    messages.push_back(std::move(message));
    return true;
}

void MessageQueue::Interrupt()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        interrupted = true;
    }
    popped.notify_all();
}

std::unique_ptr<DataMessage> MessageQueue::Pop()
{
    std::unique_ptr<DataMessage> front;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (messages.empty())
            return nullptr;
        front = std::move(messages.front());
        messages.pop_front();
        bytes -= front->Size();
    }
    popped.notify_all();
    return front;
}

int MessageQueue::Size() const
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(messages.size());
}

void MessageQueue::Clear()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        messages.clear();
        bytes = 0;
    }
    popped.notify_all();
}

bool MessageQueue::Full() const
{
    // An empty queue is never full, so one line larger than MaxBytes is still taken; with limit
    // 4096, 4095 short lines leave room for one more.
    if (limit <= 0 || messages.empty())
        return false;
    return static_cast<int>(messages.size()) >= limit || bytes >= MaxBytes;
}
