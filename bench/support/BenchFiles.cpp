/*
 * Writes a generated 20 Hz analyzer data file into folder and returns its path, or "" when writing
 * fails.
 */
#include "BenchFiles.h"

#include "DataGenerator.h"

std::string GenerateAnalyzerFile(const std::string& folder, std::int64_t seconds, int part)
{
    DataGenerator::Options options;
    options.rateHz = 20;
    options.seconds = seconds;
    // Each part starts part × seconds later: part 2 of a 600 s file adds 1200 to start.
    options.start += part * seconds;
    options.zone = "Europe/Berlin";
    const std::string path = folder + "/AB12-0345-" + std::to_string(seconds) +
                             (part > 0 ? "-" + std::to_string(part) : std::string()) + ".data";
    return DataGenerator(options).WriteFile(path) ? path : std::string();
}
