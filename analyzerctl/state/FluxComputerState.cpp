#include "FluxComputerState.h"

void FluxComputerState::ResetAtDisconnect()
{
    statusPollingAllowed = false;
    statusPanelPolls = false;
    if (statusSocketOpen || statusSocketInUse) {
        statusSocket.Close();
        statusSocketOpen = false;
        statusSocketInUse = nullptr;
        glendorVersionText.clear();
        statusFailureCount = 0;
    }
}
