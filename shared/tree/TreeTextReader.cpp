#include "TreeTextReader.h"

#include <array>

namespace {

// Per byte: can it go on a name (33..126) or a value (32..126), other than
// a parenthesis, as it stands.
constexpr unsigned char NameChar = 1;
constexpr unsigned char ValueChar = 2;

constexpr std::array<unsigned char, 256> CharKinds()
{
    std::array<unsigned char, 256> kinds{};
    for (int c = 32; c <= 126; ++c) {
        if (c != '(' && c != ')')
            kinds[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c == ' ' ? ValueChar : NameChar | ValueChar);
    }
    return kinds;
}

constexpr std::array<unsigned char, 256> Kinds = CharKinds();

bool IsNameChar(unsigned char c)
{
    return Kinds[c] & NameChar;
}

bool IsValueChar(unsigned char c)
{
    return Kinds[c] & ValueChar;
}

} // namespace

std::string_view TreeTextReader::ReadName(bool& closed)
{
    // Most names are "(" and name characters up to a blank or parenthesis, and
    // most closings a bare ")": both are read in place.
    closed = false;
    if (position < text.size() && text[position] == ')') {
        ++position;
        closed = true;
        return {};
    }
    if (position < text.size() && text[position] == '(') {
        const std::size_t begin = position + 1;
        std::size_t end = begin;
        while (end < text.size() && IsNameChar(static_cast<unsigned char>(text[end])))
            ++end;
        if (end < text.size()) {
            const char stop = text[end];
            if (stop == ' ' || stop == ')' || stop == '(') {
                closed = stop == ')';
                position = stop == '(' ? end : end + 1;
                return text.substr(begin, end - begin);
            }
        }
    }
    return ReadNameDropping(closed);
}

std::string_view TreeTextReader::ReadNameDropping(bool& closed)
{
    name.clear();
    bool started = false;
    for (;;) {
        if (position == text.size()) {
            ended = true;
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[position++]);
        if (c == '\r')
            continue;
        if (c == ' ') {
            if (started)
                break;
            continue;
        }
        if (c == '(') {
            if (started) {
                --position;
                break;
            }
            started = true;
            continue;
        }
        if (c == ')') {
            closed = true;
            break;
        }
        if (c >= 33 && c <= 126)
            name.push_back(static_cast<char>(c));
    }
    return name;
}

std::string_view TreeTextReader::ReadValue()
{
    const std::size_t begin = position;
    while (position < text.size() && IsValueChar(static_cast<unsigned char>(text[position])))
        ++position;
    if (position == text.size()) {
        ended = true;
        return text.substr(begin);
    }
    if (text[position] == '(' || text[position] == ')')
        return text.substr(begin, position - begin);
    return ReadValueDropping(begin);
}

std::string_view TreeTextReader::ReadValueDropping(std::size_t begin)
{
    value.assign(text.data() + begin, position - begin);
    for (;;) {
        if (position == text.size()) {
            ended = true;
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[position]);
        if (c == '(' || c == ')')
            break;
        ++position;
        if ((c >= 32 && c <= 126) || c == 6)
            value.push_back(static_cast<char>(c));
    }
    return value;
}

bool TreeTextReader::SkipNode()
{
    int depth = 1;
    while (position < text.size()) {
        const char c = text[position++];
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return true;
    }
    ended = true;
    return false;
}
