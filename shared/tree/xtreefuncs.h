#pragma once

#include <iosfwd>
#include <memory>

class xtree;

// The schema builder of the parenthesised tree text.
class xtreefuncs {
public:
    // One node per name, nested as the parentheses nest; the first name is
    // the root. A text without names gives a tree whose root is null.
    static std::unique_ptr<xtree> BuildTree(std::istream& schema);
};
