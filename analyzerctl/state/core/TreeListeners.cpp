/*
 * Hangs nodelisteners on nodes of an xtree by path and keeps a record of each binding so that it
 * can be undone later. Add records only bindings that succeeded. RemoveAll detaches each one the
 * way it was hung, as a value or completion listener, and then clears the record.
 */
#include "TreeListeners.h"

#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

xnode* AddTreeListener(xtree* tree, const char* path, nodelistener* listener, bool completion)
{
    if (!tree)
        return nullptr;
    xnode* node = nullptr;
    try {
        // A path the tree rejects with xmlError ends in nullptr, and no listener is added.
        node = tree->Query(path);
    } catch (const xmlError&) {
        return nullptr;
    }
    if (completion)
        node->AddCompletionListener(listener);
    else
        node->AddListener(listener);
    return node;
}

std::string TreeValue(const xtree* tree, const char* path)
{
    if (!tree)
        return {};
    try {
        // A failed lookup gives an empty string, which cannot be told apart from an empty value.
        return tree->Query(path)->GetValue();
    } catch (const xmlError&) {
        return {};
    }
}

xnode* TreeListeners::Add(xtree* tree, const char* path, nodelistener* listener, bool completion)
{
    xnode* node = AddTreeListener(tree, path, listener, completion);
    // Only nodes that were found are recorded, so RemoveAll never works on a null node.
    if (node)
        bound.push_back({node, listener, completion});
    return node;
}

void TreeListeners::RemoveAll()
{
    for (const Bound& entry : bound) {
        if (entry.completion)
            entry.node->RemoveCompletionListener(entry.listener);
        else
            entry.node->RemoveListener(entry.listener);
    }
    bound.clear();
}
