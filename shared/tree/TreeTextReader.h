#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
    std::string_view ReadName(bool& closed);
    // Everything up to the next "(" or ")" (left); TAB, LF, CR and bytes
    // outside 32..126 other than ACK (6) are dropped.
    std::string_view ReadValue();
    // Reads past the rest of a node whose name was read; false when the text
    // ends first.
    bool SkipNode();

private:
    std::string_view ReadNameDropping(bool& closed);
    std::string_view ReadValueDropping(std::size_t begin);

    std::string_view text;
    std::size_t position = 0;
    bool ended = false;
    std::string name;
    std::string value;
};
