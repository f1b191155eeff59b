/*
 * Finds a named section in parenthesised configuration text and checks a dotted software version
 * against the supported first and second numbers.
 */
#include "AnalyzerConfig.h"

#include "TextFormat.h"

#include <charconv>
#include <vector>

namespace {

int LeadingInt(const std::string& text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

std::string ExtractSection(const std::string& name, const std::string& text)
{
    const std::string opening = "(" + name;
    std::size_t start = text.find(opening);
    while (start != std::string::npos) {
        const std::size_t after = start + opening.size();
        // Skips matches where the name only begins a longer word, such as "(Ab" inside "(Abc". A
        // match that ends the text is skipped too.
        if (after < text.size() && (text[after] == '(' || text[after] == ' ' || text[after] == ')'))
            break;
        start = text.find(opening, start + 1);
    }
    if (start == std::string::npos)
        return std::string();
    int depth = 0;
    // Depth starts at the section's opening parenthesis, so the first return happens at its
    // matching ")". Unbalanced text returns "".
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')')
            --depth;
        if (depth == 0)
            return text.substr(start, i - start + 1);
    }
    return std::string();
}

bool IsVersionCompatible(const std::string& version, ModelKind)
{
    std::vector<std::string> parts;
    SplitString(version, '.', parts);
    if (parts.size() < 3)
        return false;
    // A part without leading digits reads as 0, so "8.15.0" passes and "8.16.0" fails.
    return LeadingInt(parts[0]) <= 8 && LeadingInt(parts[1]) <= 15;
}
