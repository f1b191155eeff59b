/*
 * Turns the --tube-progress text into steps: each comma-separated item is either a "quiet=MS"
 * pause or a number kept as its own text, and anything else throws; StartsTubeUpdate is the test
 * for the received line after which those steps play.
 */
#include "TubeProgress.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "TextFormat.h"

std::vector<TubeProgressStep> ParseTubeProgress(const std::string& text)
{
    std::vector<std::string> items;
    SplitString(text, ',', items);
    std::vector<TubeProgressStep> steps;
    for (const std::string& item : items) {
        const std::string quiet = "quiet=";
        // rfind at position 0 is a prefix test, true only when the item begins with "quiet=".
        if (item.rfind(quiet, 0) == 0) {
            TubeProgressStep step;
            const char* end = item.data() + item.size();
            const auto result = std::from_chars(item.data() + quiet.size(), end, step.quietMs);
            // An empty count, trailing text such as "quiet=3s", or a negative count like
            // "quiet=-5" all throw.
            if (item.size() == quiet.size() || result.ec != std::errc() || result.ptr != end || step.quietMs < 0)
                throw std::runtime_error("bad pause in --tube-progress: " + item);
            steps.push_back(step);
            continue;
        }
        char* end = nullptr;
        // strtod only checks that the whole item is a number; the item's own text is what gets
        // sent, so "0.50" goes out as written.
        std::strtod(item.c_str(), &end);
        if (item.empty() || end != item.c_str() + item.size())
            throw std::runtime_error("bad progress in --tube-progress: " + item);
        steps.push_back({item, 0});
    }
    return steps;
}

bool StartsTubeUpdate(const std::string& line)
{
    // The marker may sit anywhere in the line, not only at its start.
    return line.find("(TubeUpdate(Name") != std::string::npos;
}
