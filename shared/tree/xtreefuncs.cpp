/*
 * Builds a tree from schema text read whole from the stream. A stack holds the nodes still open,
 * so each new name becomes a child of the top node and a close pops it.
 */
#include "xtreefuncs.h"

#include "TreeTextReader.h"
#include "xnode.h"
#include "xtree.h"

#include <istream>
#include <iterator>
#include <string>
#include <vector>

std::unique_ptr<xtree> xtreefuncs::BuildTree(std::istream& schema)
{
    const std::string text((std::istreambuf_iterator<char>(schema)), std::istreambuf_iterator<char>());
    TreeTextReader reader(text);
    std::unique_ptr<xnode> root;
    std::vector<xnode*> stack;
    while (!reader.Ended()) {
        bool closed = false;
        const std::string_view name = reader.ReadName(closed);
        if (reader.Ended())
            break;
        if (!name.empty()) {
            xnode* node = nullptr;
            // A second top-level name after the root has closed ends the building; the remaining
            // text is ignored.
            if (stack.empty()) {
                if (root)
                    break;
                root = std::make_unique<xnode>(std::string(name), nullptr);
                node = root.get();
            } else {
                node = stack.back()->AddChild(std::make_unique<xnode>(std::string(name), stack.back()));
            }
            node->SetPermission(2);
            stack.push_back(node);
        }
        if (closed && !stack.empty())
            stack.pop_back();
    }
    return std::make_unique<xtree>(std::move(root));
}
