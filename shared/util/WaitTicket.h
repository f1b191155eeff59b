#pragma once

#include <condition_variable>
#include <mutex>

// One thread waits for another to finish a piece of work for it; any thread
// may call the wait off. Done and Cancel wake the waiter; the first of them
// decides how the wait ends.
class WaitTicket {
public:
    void Done();
    void Cancel();
    bool Cancelled() const;
    // Blocks until Done or Cancel; true when done. Writes made before Done
    // are seen after a true return.
    bool Wait();

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool cancelled = false;
};
