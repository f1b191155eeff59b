#pragma once

#include <string>

// A flux computer's software version. With one point, minor and patch are
// both read after it; without a point, all three are read from the whole
// text. Each part reads as a decimal integer, 0 without digits.
struct FluxVersion {
    long major = 0;
    long minor = 0;
    long patch = 0;
};
FluxVersion ReadFluxVersion(const std::string& text);

// True for 2.2.53 or later: the flux computer has a status server.
bool HasStatusServer(const FluxVersion& version);
