#pragma once

#include <memory>

class LiveRefresh;
class xtree;

// What a real-time chart window uses of the main window.
class ChartHost {
public:
    virtual ~ChartHost() = default;

    // The live tree; it outlives every chart of the connection.
    virtual xtree* GetTree() const = 0;
    // Pauses or resumes every chart of the connection.
    virtual void ToggleChartsPaused() = 0;
    // Shows the connection's live values; a chart holds it while it lives.
    virtual std::shared_ptr<LiveRefresh> GetLiveRefresh() const = 0;
};
