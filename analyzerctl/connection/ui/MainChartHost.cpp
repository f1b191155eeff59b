/*
 * Forwards each chart request to the main window given at construction, which must outlive the
 * chart.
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

std::shared_ptr<LiveRefresh> MainChartHost::GetLiveRefresh() const
{
    return main->GetLiveRefresh();
}
