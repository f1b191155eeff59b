#pragma once

#include "SessionTimer.h"

#include <functional>
#include <memory>

class xtree;

// What a real-time chart window uses of the main window.
class ChartHost {
public:
    virtual ~ChartHost() = default;

    // The live tree; it outlives every chart of the connection.
    virtual xtree* GetTree() const = 0;
    // Pauses or resumes every chart of the connection.
    virtual void ToggleChartsPaused() = 0;
    // A stopped timer on the connection's clock; onTimeout runs on this thread.
    virtual std::unique_ptr<SessionTimer> MakeTimer(std::function<void()> onTimeout) = 0;
};
