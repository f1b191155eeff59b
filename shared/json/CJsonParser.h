#pragma once

#include "CJsonObject.h"

#include <memory>
#include <string>
#include <vector>

// A small, lenient reader of one JSON object: only the blank separates
// tokens, strings have no escapes, single quotes may stand for double quotes,
// and empty objects and arrays are syntax errors.
class CJsonParser
{
public:
    // Containers nested deeper than this are a syntax error.
    static constexpr int MaxDepth = 256;

    // The root object; null (no error) when the text ends before the root
    // closes; CJsonError 1 on a syntax error.
    static std::unique_ptr<CJsonObject> Parse(const std::string& text);
    // true, false or null; any other word is CJsonError 1.
    static std::unique_ptr<CJsonValue> ParseLiteral(const std::string& word);

private:
    // One open container and the name of its member being read.
    struct fifo_node
    {
        std::unique_ptr<CJsonValue> container;
        std::string memberName;
    };
    using Stack = std::vector<fifo_node>;

    static void Open(Stack& stack, std::unique_ptr<CJsonValue> container);
    static void Store(Stack& stack, std::unique_ptr<CJsonValue> value);
    // Pops the innermost container into its parent, or returns it as the root.
    static std::unique_ptr<CJsonObject> Close(Stack& stack, char bracket);
};
