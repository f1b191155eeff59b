#include "xtreefuncs.h"

#include "xnode.h"
#include "xtree.h"

#include <istream>
#include <vector>

std::string xtreefuncs::ReadName(std::istream& in, bool& closed)
{
    closed = false;
    bool started = false;
    std::string name;
    for (;;) {
        int c = in.get();
        if (c == std::char_traits<char>::eof())
            break;
        if (c == '\r')
            continue;
        if (c == ' ') {
            if (started)
                break;
            continue;
        }
        if (c == '(') {
            if (started) {
                in.unget();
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

std::string xtreefuncs::ReadValue(std::istream& in)
{
    std::string value;
    for (;;) {
        int c = in.get();
        if (c == std::char_traits<char>::eof())
            break;
        if (c == '(' || c == ')') {
            in.unget();
            break;
        }
        if ((c >= 32 && c <= 126) || c == 6)
            value.push_back(static_cast<char>(c));
    }
    return value;
}

std::unique_ptr<xtree> xtreefuncs::BuildTree(std::istream& schema)
{
    std::unique_ptr<xnode> root;
    std::vector<xnode*> stack;
    while (schema.good()) {
        bool closed = false;
        std::string name = ReadName(schema, closed);
        if (schema.eof())
            break;
        if (!name.empty()) {
            xnode* node = nullptr;
            if (stack.empty()) {
                if (root)
                    break;
                root = std::make_unique<xnode>(name, nullptr);
                node = root.get();
            } else {
                node = stack.back()->AddChild(std::make_unique<xnode>(name, stack.back()));
            }
            node->SetPermission(2);
            stack.push_back(node);
        }
        if (closed && !stack.empty())
            stack.pop_back();
    }
    return std::make_unique<xtree>(std::move(root));
}
