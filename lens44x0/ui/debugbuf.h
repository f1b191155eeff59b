#pragma once

#include <mutex>
#include <streambuf>
#include <string>

// A stream buffer that cuts what is written into lines (LF ends a line and is
// not part of it) and hands each line to Message. It has no put area, so every
// character reaches overflow. Writers on several threads are serialised.
class debugbuf : public std::streambuf {
protected:
    // Writes the line to Qt's debug log.
    virtual void Message(const char* line);

    int_type overflow(int_type c) override;

private:
    std::mutex mutex;
    std::string line;
};
