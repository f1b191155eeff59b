#include "BenchFiles.h"

#include "DataGenerator.h"

std::string GenerateAnalyzerFile(const std::string& folder, std::int64_t seconds)
{
    DataGenerator::Options options;
    options.rateHz = 20;
    options.seconds = seconds;
    options.zone = "Europe/Berlin";
    const std::string path = folder + "/AB12-0345-" + std::to_string(seconds) + ".data";
    return DataGenerator(options).WriteFile(path) ? path : std::string();
}
