#pragma once

#include <string>
#include <vector>

// One waveform update: the sample texts as the instrument sent them, split at
// every blank (a trailing blank gives an empty last sample).
std::vector<std::string> SplitWaveData(const std::string& value);

// The counts to plot, one per sample: its leading decimal integer, 0 when it
// does not begin with one.
std::vector<double> WaveCounts(const std::vector<std::string>& samples);

// The log line: the samples joined by "," and a LF.
std::string WaveLogLine(const std::vector<std::string>& samples);
