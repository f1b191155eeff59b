/*
 * Builds the file-duration choices for a log rate and analyzer kind, and converts between a list
 * entry and the split minutes sent to the instrument. The full list is "Continuous" followed by
 * TimedMinutes. DS analyzers drop "Continuous", fast rates keep only "30 Minutes", and only rate 0
 * adds "24 Hours".
 */
#include "FileDurations.h"

#include <algorithm>
#include <iterator>

namespace {

// Minutes of the entries of the full list after "Continuous".
const int TimedMinutes[] = {30, 60, 120, 240, 1440};

bool SlowRate(int freqIndex)
{
    // Only rates 0 and 1 are slow; every other index, including a negative one for no selection,
    // counts as fast.
    return freqIndex == 0 || freqIndex == 1;
}

} // namespace

std::vector<std::string> FileDurationTexts(int freqIndex, bool dsAnalyzer)
{
    if (!SlowRate(freqIndex))
        return {"30 Minutes"};
    std::vector<std::string> texts;
    if (!dsAnalyzer)
        texts.push_back("Continuous");
    for (const char* text : {"30 Minutes", "1 Hour", "2 Hours", "4 Hours"})
        texts.push_back(text);
    if (freqIndex == 0)
        texts.push_back("24 Hours");
    return texts;
}

int ReselectedDuration(int previous, int count)
{
    if (previous < 0)
        return 0;
    return previous < count ? previous : 0;
}

std::string SplitMinutes(int durationIndex, int freqIndex, bool dsAnalyzer)
{
    if (durationIndex < 0)
        return {};
    if (dsAnalyzer)
        return durationIndex < int(std::size(TimedMinutes)) ? std::to_string(TimedMinutes[durationIndex]) : "";
    // On a non-DS analyzer, entry 0 is "Continuous" at slow rates and is sent as 0, but it is the
    // lone "30 Minutes" at fast rates.
    if (durationIndex == 0)
        return SlowRate(freqIndex) ? "0" : "30";
    // Non-DS entries sit one place after their minutes because of "Continuous": entry 2 gives
    // TimedMinutes[1], "60".
    return durationIndex <= int(std::size(TimedMinutes)) ? std::to_string(TimedMinutes[durationIndex - 1]) : "";
}

int DurationForSplit(int minutes, int freqIndex, bool dsAnalyzer)
{
    const int* found = std::find(std::begin(TimedMinutes), std::end(TimedMinutes), minutes);
    int index = KeepDuration;
    if (found != std::end(TimedMinutes))
        index = int(found - std::begin(TimedMinutes)) + (dsAnalyzer ? 0 : 1);
    else if (minutes == 0 && !dsAnalyzer)
        index = 0;
    if (index == KeepDuration)
        return KeepDuration;
    const int count = int(FileDurationTexts(freqIndex, dsAnalyzer).size());
    if (index < count)
        return index;
    // At a fast rate the list holds only entry 0. For 30 minutes on a non-DS analyzer the index is
    // 1, so the scan finds entry 0, which sends "30". For 60 minutes it finds none and gives
    // NoDuration.
    for (int entry = 0; entry < count; ++entry) {
        if (SplitMinutes(entry, freqIndex, dsAnalyzer) == std::to_string(minutes))
            return entry;
    }
    return NoDuration;
}
