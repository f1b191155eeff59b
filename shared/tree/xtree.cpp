#include "xtree.h"

#include "TreeTextReader.h"
#include "xmlError.h"
#include "xnode.h"

#include <vector>

namespace {

bool HasName(const xnode* node, std::string_view name)
{
    return node && node->GetName() == name;
}

xnode* ChildOf(const xnode* node, std::string_view name)
{
    return node ? node->FindChild(name) : nullptr;
}

// Finds children of one node after another in the order the text names them,
// which is mostly the tree's own.
class ChildFinder {
public:
    xnode* Find(const xnode* node, std::string_view name)
    {
        if (!node)
            return nullptr;
        if (node != parent) {
            parent = node;
            next = 0;
        }
        return node->FindChild(name, next);
    }

private:
    const xnode* parent = nullptr;
    std::size_t next = 0;
};

void AddToTrace(std::string& trace, std::string_view name)
{
    trace.append(name);
    trace.push_back(' ');
}

// Reads the text through the tree from root. Without a trace it sets the
// values and tells the listeners, and returns false when the text ends inside
// a node the tree lacks. With a trace it changes nothing, appends every name
// read to the trace and throws at that node instead.
bool ReadThrough(xnode* root, std::string_view text, bool force, std::string* trace)
{
    TreeTextReader reader(text);
    xnode* current = root;
    std::vector<xnode*> stack;
    stack.reserve(8);
    ChildFinder children;
    while (!reader.Ended()) {
        bool closed = false;
        const std::string_view name = reader.ReadName(closed);
        if (closed) {
            if (current && !trace)
                current->NotifyCompletionListeners();
            if (name.empty() && !stack.empty()) {
                stack.pop_back();
                if (!stack.empty())
                    current = stack.back();
            }
            continue;
        }
        if (reader.Ended())
            break;
        if (trace)
            AddToTrace(*trace, name);
        if (HasName(current, name)) {
            stack.push_back(current);
            continue;
        }
        if (xnode* child = children.Find(current, name)) {
            current = child;
            stack.push_back(child);
            const std::string_view value = reader.ReadValue();
            if (!trace && (!value.empty() || child->GetAcceptEmpty()))
                child->SetValue(value, force);
        } else if (!reader.SkipNode()) {
            if (!trace)
                return false;
            throw xmlError("Parse Error: " + std::string(name) + " in :" + *trace);
        }
    }
    return true;
}

// The node that path leads to from root; null when a name on the way is
// not a child of the node reached so far, with error, when given, saying so.
xnode* Walk(xnode* root, std::string_view path, std::string* error)
{
    TreeTextReader reader(path);
    xnode* current = root;
    std::string trace;
    while (!reader.Ended()) {
        bool closed = false;
        const std::string_view name = reader.ReadName(closed);
        if (reader.Ended())
            break;
        if (error)
            AddToTrace(trace, name);
        if (!HasName(current, name)) {
            current = ChildOf(current, name);
            if (!current) {
                if (error)
                    *error = "Could not process query: " + std::string(name) + " in :" + trace;
                return nullptr;
            }
        }
    }
    return current;
}

} // namespace

xtree::xtree(std::unique_ptr<xnode> rootNode) : root(std::move(rootNode)) {}

xtree::~xtree() = default;

void xtree::ApplyText(std::string_view text, bool force)
{
    if (ReadThrough(root.get(), text, force, nullptr))
        return;
    // The names read on the way to the unknown node, for the message: the
    // same reading again, which finds the same nodes.
    std::string trace;
    ReadThrough(root.get(), text, force, &trace);
}

xnode* xtree::Find(std::string_view path) const
{
    return Walk(root.get(), path, nullptr);
}

xnode* xtree::Query(std::string_view path) const
{
    std::string error;
    xnode* found = Walk(root.get(), path, &error);
    if (!error.empty())
        throw xmlError(error);
    return found;
}
