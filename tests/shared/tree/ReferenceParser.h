/*
 * These are the reference readers, reading a std::istream a character at a time. ReadName and
 * ReadValue cut the text into tokens. Apply walks an existing xnode tree, setting values and
 * firing completion listeners. Query follows a path to one node, and Build creates a new node tree
 * from a schema. Apply and Build keep a stack of open nodes for nesting; Apply and Query also
 * collect a trace of the names read, for their error messages. All of them consume the stream they
 * are given.
 */
#pragma once

// The tree text readers as they were written first, over a std::istream, one
// character at a time: the reference the in-place reader is compared with.

#include "xmlError.h"
#include "xnode.h"

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace ReferenceParser {

// Skips '\r' and spaces before the name, takes the first '(' as its start and keeps only bytes
// 33..126, so tabs vanish instead of separating. A later '(' is pushed back for the next call, and
// ')' sets closed. Printable bytes before the '(' join the name: "x(Data" reads as "xData".
inline std::string ReadName(std::istream& in, bool& closed)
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

// Stops before the next '(' or ')', which is pushed back. It keeps bytes 32..126 and byte 6 and
// drops the rest, so "4\r00\n.1" yields "400.1" and spaces stay.
inline std::string ReadValue(std::istream& in)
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

// Reads past an unknown node by depth counting. After "Foo" in "(Foo(Bar 1))" the rest "(Bar 1))"
// goes from depth 2 back to 0 and returns true. If the text ends first, it returns false.
inline bool SkipNode(std::istream& text)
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

inline bool HasName(const xnode* node, const std::string& name)
{
    return node && node->GetName() == name;
}

inline xnode* ChildOf(const xnode* node, const std::string& name)
{
    return node ? node->FindChild(name) : nullptr;
}

inline void Apply(xnode* root, std::istream& text, bool force)
{
    xnode* current = root;
    std::vector<xnode*> stack;
    std::string trace;
    while (text.good()) {
        bool closed = false;
        std::string name = ReadName(text, closed);
        // Every ')' fires the current node's completion listeners, but only a bare ')' (empty
        // name) pops. "(CO2D)" notifies without visiting CO2D. When the stack empties, current
        // stays where it was.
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
        // A name cut off by the end of the text is dropped unlooked-up, so "(KV4410(Data(Foo"
        // raises nothing.
        if (text.eof())
            break;
        trace += name + " ";
        // A name equal to the current node's, such as the root's, stays put but is pushed so that
        // its closing ')' has an entry to pop.
        if (HasName(current, name)) {
            stack.push_back(current);
            continue;
        }
        // An empty value is stored only on nodes that accept empty values.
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

// A name equal to the current node's stays; any other must be a child or the query throws. A final
// ')' only ends a name, so "(KV4410(Data(CO2D)" returns CO2D, and an empty path returns the root.
inline xnode* Query(xnode* root, std::istream& path)
{
    xnode* current = root;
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

// Each non-empty name becomes a node with permission 2, under the innermost open node, and a ')'
// closes that node. A second top-level name after the root has closed ends the build. A text
// naming nothing returns null.
inline std::unique_ptr<xnode> Build(std::istream& schema)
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
    return root;
}

} // namespace ReferenceParser
