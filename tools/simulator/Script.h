#pragma once

#include <string>
#include <vector>

#include "Fault.h"

// One step of what the simulated instrument does on a connection.
struct ScriptStep {
    enum class Kind {
        Chunk,  // write text as is
        Pause,  // wait milliseconds
        Expect, // wait until a received line contains text
        Close,  // close the connection
        Reset,  // reset the connection
    };
    Kind kind;
    std::string text;
    int milliseconds = 0;
};

// The steps played on each connection. Script text, one step a line:
//   send TEXT    TEXT and LF          chunk TEXT   TEXT without LF
//   pause MS     wait                 expect TEXT  wait for a line holding TEXT
//   close        close (FIN)          reset        reset (RST)
// TEXT takes the escapes \r \n \t \0 \\ and \xHH; blank lines and lines
// starting with # are skipped.
class Script {
public:
    // Throws std::runtime_error naming the line of a step it cannot read.
    static Script Parse(const std::string& text);

    // The steps as a connection plays them under the fault.
    std::vector<ScriptStep> StepsFor(Fault fault) const;

private:
    std::vector<ScriptStep> steps;
};
