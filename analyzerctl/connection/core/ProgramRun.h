#pragma once

#include <utility>

// What happens once in a run of the program, however often it connects: the
// first line received is not applied, and the first data record clears
// Integral and Peak. The program has one; each session is handed it.
class ProgramRun {
public:
    // True the first time each is asked.
    bool TakeFirstLine() { return std::exchange(firstLine, false); }
    bool TakeFirstRecord() { return std::exchange(firstRecord, false); }

private:
    bool firstLine = true;
    bool firstRecord = true;
};
