#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace TreeTextChars {

// Per byte: can it go on a name (33..126) or a value (32..126), other than a
// parenthesis, as it stands.
constexpr unsigned char Name = 1;
constexpr unsigned char Value = 2;

constexpr std::array<unsigned char, 256> MakeKinds()
{
    std::array<unsigned char, 256> kinds{};
    for (int c = 32; c <= 126; ++c) {
        if (c != '(' && c != ')')
            kinds[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c == ' ' ? Value : Name | Value);
    }
    return kinds;
}

inline constexpr std::array<unsigned char, 256> Kinds = MakeKinds();

inline bool Is(char c, unsigned char kind)
{
    return Kinds[static_cast<unsigned char>(c)] & kind;
}

} // namespace TreeTextChars

// Reads the names and values of a parenthesised tree text in place. A name or
// value is a view into the text, or into the reader's own copy when it had
// characters to drop; it stays valid until the next read of its kind.
class TreeTextReader {
public:
    explicit TreeTextReader(std::string_view text) : text(text) {}

    // True once a read ran into the end of the text.
    bool Ended() const { return ended; }

    // A name starts at "(" and ends at a blank (consumed), "(" (left) or ")"
    // (consumed, closed set). CR and blanks before the name are skipped;
    // characters outside 33..126 are dropped. Printable characters before the
    // "(" belong to the name.
    std::string_view ReadName(bool& closed)
    {
        // Most names are "(" and name characters up to a blank or parenthesis,
        // and most closings a bare ")": both are read here, in place.
        closed = false;
        if (position < text.size() && text[position] == ')') {
            ++position;
            closed = true;
            return {};
        }
        if (position < text.size() && text[position] == '(') {
            const std::size_t begin = position + 1;
            std::size_t end = begin;
            while (end < text.size() && TreeTextChars::Is(text[end], TreeTextChars::Name))
                ++end;
            if (end < text.size()) {
                const char stop = text[end];
                if (stop == ' ' || stop == ')' || stop == '(') {
                    closed = stop == ')';
                    position = stop == '(' ? end : end + 1;
                    return std::string_view(text.data() + begin, end - begin);
                }
            }
        }
        return ReadNameDropping(closed);
    }

    // Everything up to the next "(" or ")" (left); TAB, LF, CR and bytes
    // outside 32..126 other than ACK (6) are dropped.
    std::string_view ReadValue()
    {
        const std::size_t begin = position;
        while (position < text.size() && TreeTextChars::Is(text[position], TreeTextChars::Value))
            ++position;
        if (position < text.size() && (text[position] == '(' || text[position] == ')'))
            return std::string_view(text.data() + begin, position - begin);
        return ReadValueToEndOrDropping(begin);
    }

    // Reads past the rest of a node whose name was read; false when the text
    // ends first.
    bool SkipNode();

private:
    std::string_view ReadNameDropping(bool& closed);
    // The rest of a value that runs to the end of the text or has characters
    // to drop.
    std::string_view ReadValueToEndOrDropping(std::size_t begin);

    std::string_view text;
    std::size_t position = 0;
    bool ended = false;
    std::string name;
    std::string value;
};
