#pragma once

#include <string>
#include <vector>

// The site-setup window's file-duration list and its minutes. freqIndex is
// the log-rate entry: 0 "1.0", 1 "2.0", 2 and above (or none) faster; the
// KV-4420DS with its head interface logs no "Continuous" files.

std::vector<std::string> FileDurationTexts(int freqIndex, bool dsAnalyzer);

// The entry to select after the list was refilled: the previous one while it
// exists (0 for none), else 0.
int ReselectedDuration(int previous, int count);

// The minutes sent in "(Split" for the selected entry; empty for none.
std::string SplitMinutes(int durationIndex, int freqIndex, bool dsAnalyzer);

// What an instrument Split of minutes selects in the current list: the entry
// the minutes stand at in the full list, or, where that lies beyond the
// list, the entry that sends those minutes; NoDuration when there is none,
// KeepDuration for minutes the list never holds.
inline constexpr int NoDuration = -1;
inline constexpr int KeepDuration = -2;
int DurationForSplit(int minutes, int freqIndex, bool dsAnalyzer);
