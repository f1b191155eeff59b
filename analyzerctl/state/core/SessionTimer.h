#pragma once

#include <chrono>

// One single-shot timer of a connection; starting it again restarts it.
class SessionTimer {
public:
    virtual ~SessionTimer() = default;
    virtual void Start(std::chrono::milliseconds interval) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};
