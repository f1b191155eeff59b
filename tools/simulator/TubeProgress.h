#pragma once

#include <string>
#include <vector>

// One step an analyzer plays after acknowledging an intake-tube firmware
// update: a progress value it sends, or a pause in which it sends nothing.
struct TubeProgressStep {
    std::string progress; // sent as "(TubeUpdate(Progress p))"; empty for a pause
    int quietMs = 0;
};

// "0.5,quiet=3000,1": numbers and "quiet=MS" pauses, separated by commas.
// Throws std::runtime_error for any other item.
std::vector<TubeProgressStep> ParseTubeProgress(const std::string& text);

// Whether a received line starts the update.
bool StartsTubeUpdate(const std::string& line);
