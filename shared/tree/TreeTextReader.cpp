/*
 * Slow paths of the reader's inline ReadName and ReadValue: when a name or value has a byte to
 * drop or reaches the end of the text, it is rebuilt in the reader's own name or value buffer,
 * which the next read of that kind replaces. SkipNode passes over a subtree by counting
 * parentheses.
 */
#include "TreeTextReader.h"

std::string_view TreeTextReader::ReadNameDropping(bool& closed)
{
    name.clear();
    bool started = false;
    for (;;) {
        if (position == text.size()) {
            ended = true;
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[position++]);
        if (c == '\r')
            continue;
        if (c == ' ') {
            if (started)
                break;
            continue;
        }
        if (c == '(') {
            if (started) {
                // A second "(" ends a started name and is left for the next ReadName as a new
                // node.
                --position;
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

std::string_view TreeTextReader::ReadValueToEndOrDropping(std::size_t begin)
{
    if (position == text.size()) {
        ended = true;
        return text.substr(begin);
    }
    // Bytes ReadValue already scanned are all kept, so they are copied at once before filtering
    // resumes.
    value.assign(text.data() + begin, position - begin);
    for (;;) {
        if (position == text.size()) {
            ended = true;
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[position]);
        if (c == '(' || c == ')')
            break;
        ++position;
        if ((c >= 32 && c <= 126) || c == 6)
            value.push_back(static_cast<char>(c));
    }
    return value;
}

bool TreeTextReader::SkipNode()
{
    int depth = 1;
    while (position < text.size()) {
        const char c = text[position++];
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return true;
    }
    ended = true;
    return false;
}
