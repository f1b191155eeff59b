#pragma once

#include <string>

// One received or queued line, without its LF.
class DataMessage {
public:
    explicit DataMessage(std::string text) : text(std::move(text)) {}

    std::string Text() const { return text; }

private:
    std::string text;
};
