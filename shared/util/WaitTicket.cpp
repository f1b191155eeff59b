/*
 * done and cancelled are shared under one mutex. Each setter refuses once the other flag is set,
 * so at most one is ever true, and Wait returns which after notify_all.
 */
#include "WaitTicket.h"

void WaitTicket::Done()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!cancelled)
            done = true;
    }
    changed.notify_all();
}

void WaitTicket::Cancel()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!done)
            cancelled = true;
    }
    changed.notify_all();
}

bool WaitTicket::Cancelled() const
{
    std::lock_guard<std::mutex> guard(lock);
    return cancelled;
}

bool WaitTicket::Wait()
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return done || cancelled; });
    return done;
}
