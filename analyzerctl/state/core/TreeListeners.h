#pragma once

#include <string>
#include <vector>

class nodelistener;
class xnode;
class xtree;

// Hangs a listener on the node at path as a value or completion listener.
// Returns the node, or nullptr when there is no tree or the tree lacks the path.
xnode* AddTreeListener(xtree* tree, const char* path, nodelistener* listener, bool completion);

// The value at path; empty when there is no tree or the tree lacks the path.
std::string TreeValue(const xtree* tree, const char* path);

// The listeners a window hung on the tree, so that it can take them all off
// again before it goes.
class TreeListeners {
public:
    xnode* Add(xtree* tree, const char* path, nodelistener* listener, bool completion);
    void RemoveAll();

private:
    struct Bound {
        xnode* node;
        nodelistener* listener;
        bool completion;
    };
    std::vector<Bound> bound;
};
