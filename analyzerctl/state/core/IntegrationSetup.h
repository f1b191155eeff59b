#pragma once

#include <cstdint>

class xnode;

// What the settings window's Integration page hands the main window when an
// integration starts.
struct IntegrationSetup {
    xnode* channel = nullptr;
    std::int32_t startWhenReached = 0; // 1: wait until the channel reaches startValue
    float startValue = 0.0f;
    std::int32_t stopMode = 0;         // 0 by hand, 1 below stopValue, 2 after stopValue seconds
    float stopValue = 0.0f;
};
