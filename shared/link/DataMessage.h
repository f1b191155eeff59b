#pragma once

#include <cstddef>
#include <string>

// One received or queued line, without its LF.
class DataMessage {
public:
    explicit DataMessage(std::string text) : text(std::move(text)) {}

    std::string Text() const { return text; }
    // Moves the text out, leaving the message empty.
    std::string TakeText() { return std::move(text); }
    std::size_t Size() const { return text.size(); }

private:
    std::string text;
};
