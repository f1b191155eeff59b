/*
 * Turns one waveform update into its sample texts, the counts to plot and the comma-joined log
 * line; all three work from the same split list.
 */
#include "WaveData.h"

#include "DiagnosticFlags.h"
#include "TextFormat.h"

std::vector<std::string> SplitWaveData(const std::string& value)
{
    std::vector<std::string> samples;
    SplitString(value, ' ', samples);
    return samples;
}

std::vector<double> WaveCounts(const std::vector<std::string>& samples)
{
    std::vector<double> counts;
    counts.reserve(samples.size());
    for (const std::string& sample : samples)
        counts.push_back(double(LeadingInteger(sample)));
    return counts;
}

std::string WaveLogLine(const std::vector<std::string>& samples)
{
    std::string line;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i > 0)
            line += ',';
        line += samples[i];
    }
    return line + '\n';
}
