#include "xtree.h"

#include "xmlError.h"
#include "xnode.h"

#include <istream>
#include <sstream>
#include <vector>

namespace {

bool HasName(const xnode* node, const std::string& name)
{
    return node && node->GetName() == name;
}

xnode* ChildOf(const xnode* node, const std::string& name)
{
    return node ? node->FindChild(name) : nullptr;
}

// Reads past the rest of a node the tree lacks; false when the text ends first.
bool SkipNode(std::istream& text)
{
    int depth = 1;
    for (int c = text.get(); c != std::char_traits<char>::eof(); c = text.get()) {
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return true;
    }
    return false;
}

} // namespace

xtree::xtree(std::unique_ptr<xnode> rootNode) : root(std::move(rootNode)) {}

xtree::~xtree() = default;

void xtree::ApplyStream(std::istream& text, bool force)
{
    xnode* current = root.get();
    std::vector<xnode*> stack;
    std::string trace;
    while (text.good()) {
        bool closed = false;
        std::string name = ReadName(text, closed);
        if (closed) {
            if (current)
                current->NotifyCompletionListeners();
            if (name.empty() && !stack.empty()) {
                stack.pop_back();
                if (!stack.empty())
                    current = stack.back();
            }
            continue;
        }
        if (text.eof())
            break;
        trace += name + " ";
        if (HasName(current, name)) {
            stack.push_back(current);
            continue;
        }
        if (xnode* child = ChildOf(current, name)) {
            current = child;
            stack.push_back(child);
            std::string value = ReadValue(text);
            if (!value.empty() || child->GetAcceptEmpty())
                child->SetValue(value, force);
        } else if (!SkipNode(text)) {
            throw xmlError("Parse Error: " + name + " in :" + trace);
        }
    }
}

void xtree::ApplyText(const char* text, bool force)
{
    std::istringstream in(text ? text : "");
    ApplyStream(in, force);
}

xnode* xtree::QueryStream(std::istream& path) const
{
    xnode* current = root.get();
    std::string trace;
    while (path.good()) {
        bool closed = false;
        std::string name = ReadName(path, closed);
        if (path.eof())
            break;
        trace += name + " ";
        if (!HasName(current, name)) {
            current = ChildOf(current, name);
            if (!current)
                throw xmlError("Could not process query: " + name + " in :" + trace);
        }
    }
    return current;
}

xnode* xtree::Query(const char* path) const
{
    std::istringstream in(path ? path : "");
    return QueryStream(in);
}
