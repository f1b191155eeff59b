#pragma once

#include <iosfwd>
#include <memory>
#include <string>

class xtree;

// The two readers of the parenthesised tree text and the schema builder.
class xtreefuncs {
public:
    // A name starts at "(" and ends at a blank (consumed), "(" (left in the
    // stream) or ")" (consumed, closed set). CR and blanks before the name are
    // skipped; characters outside 33..126 are dropped.
    static std::string ReadName(std::istream& in, bool& closed);
    // Everything up to the next "(" or ")" (left in the stream); TAB, LF, CR
    // and bytes outside 32..126 other than ACK (6) are dropped.
    static std::string ReadValue(std::istream& in);
    // One node per name, nested as the parentheses nest; the first name is
    // the root. A text without names gives a tree whose root is null.
    static std::unique_ptr<xtree> BuildTree(std::istream& schema);
};
