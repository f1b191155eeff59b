#pragma once

#include <cstdint>
#include <string>

// A 20 Hz analyzer file of the given length in folder, as the viewer
// benchmarks load it; "" when it could not be written. Files of one length
// with a higher part number follow each other in time.
std::string GenerateAnalyzerFile(const std::string& folder, std::int64_t seconds, int part = 0);
