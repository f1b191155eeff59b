#pragma once

#include "xtreefuncs.h"

#include <memory>
#include <string_view>

class xnode;

// Owns the root of an instrument tree; applies update texts to it and
// resolves paths from it.
class xtree : public xtreefuncs {
public:
    explicit xtree(std::unique_ptr<xnode> root);
    ~xtree();
    xtree(const xtree&) = delete;
    xtree& operator=(const xtree&) = delete;

    xnode* GetRoot() const { return root.get(); }

    // Sets the values that the text gives, in text order, and tells each
    // node's completion listeners when its ")" is read. Nodes the tree lacks
    // are skipped; a text that ends inside one throws xmlError. force sets
    // locked nodes too. The text is read in place: listeners must leave it
    // alone.
    void ApplyText(std::string_view text, bool force);

    // "(KV4410(Data(CO2D)" -> CO2D. The root's name may be left out; a name
    // that is not a child of the node reached so far throws xmlError.
    xnode* Query(std::string_view path) const;
    // Query for a node that may be missing: null instead of throwing.
    xnode* Find(std::string_view path) const;

private:
    std::unique_ptr<xnode> root;
};
