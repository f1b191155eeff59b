#pragma once

#include "ChartHost.h"

class TfrmMain;

// The main window as a real-time chart uses it.
class MainChartHost : public ChartHost {
public:
    explicit MainChartHost(TfrmMain* main) : main(main) {}

    xtree* GetTree() const override;
    void ToggleChartsPaused() override;
    std::shared_ptr<LiveRefresh> GetLiveRefresh() const override;

private:
    TfrmMain* main;
};
