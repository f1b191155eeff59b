/*
 * Passes each chart host call (the tree, pausing every chart, making timers) straight to the main
 * window it wraps.
 */
#include "MainChartHost.h"

#include "TfrmMain.h"

xtree* MainChartHost::GetTree() const
{
    return main->GetTree();
}

void MainChartHost::ToggleChartsPaused()
{
    main->ToggleChartsPaused();
}

std::unique_ptr<SessionTimer> MainChartHost::MakeTimer(std::function<void()> onTimeout)
{
    return main->MakeTimer(std::move(onTimeout));
}
