#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ModelKind.h"

class Serial;
class SerialCom;

// False when the output rate is too high for the baud rate (115200 bit/s and
// rates outside the table have no limit).
bool IsRateAllowed(int baud, float rateHz);

// Waits and tries of the RS-232 handshake, in milliseconds and counts. Tests
// may shorten the waits; the counts are the instrument's.
struct SerialHandshakeTiming {
    int breakMs = 500;        // line break that wakes the analyzer
    int enqWaitMs = 500;      // wait for one wake-up byte
    int enqWaits = 11;        // byte waits per cycle
    int cycles = 6;           // cycles, a break after each
    int configReadMs = 15000; // wait for the configuration line
    int configLines = 10;     // lines without "(Out" that end the wait
    int configEmpties = 5;    // reads bringing nothing that end the wait
    int ackReadMs = 5000;     // one read of the acknowledgement wait
    int ackReads = 11;        // reads without "(Ack" that end the wait
    int drainMs = 10000;      // bound on written bytes leaving the port
};

// The RS-232 handshake on a link whose port is open and whose thread has not
// started: break and purges, the analyzer's ENQ answered by ACK, its
// configuration line read, the new output configuration sent until it is
// acknowledged, then the port switched to the chosen rate. Every wait runs in
// short slices with a question to goOn between them, so a cancel ends the
// wait at once.
class SerialHandshake {
public:
    enum class Outcome {
        Done,      // acknowledged and switched to the chosen rate
        Failed,    // no answer, no configuration, no acknowledgement, or a refused rate
        Closed,    // the instrument closed the line
        Cancelled, // goOn asked to stop
    };

    // status shows a progress text; goOn is asked between slices of every
    // wait and returns false to end the handshake.
    SerialHandshake(SerialCom& link, std::function<void(const std::string&)> status, std::function<bool()> goOn,
                    SerialHandshakeTiming timing = {});

    Outcome Run(int baud, float rateHz);

    ModelKind Model() const { return model; }
    bool RsVariant() const { return rsVariant; }
    // The configuration line as read, with its LF.
    const std::string& ConfigText() const { return configText; }
    // The main window's DS output flag as the sent command leaves it.
    std::optional<bool> DsOutputSet() const { return dsOutputSet; }

private:
    enum class Read { Data, Nothing, Closed, Cancelled };

    Outcome WakeUp();
    Outcome ReadConfiguration();
    Outcome SendConfiguration(const std::string& command);
    // Reads for up to ms: to the LF when lf is set, else all that arrives in
    // the time; stops early at the buffer size. NUL bytes are dropped.
    Read ReadFor(std::string& text, bool lf, int ms);
    // Writes text and an LF, then waits until the bytes have left.
    bool WriteLine(const std::string& text);
    bool Drain();
    bool Step(const char* text);
    // Why a wait or a write ended early: cancelled, the line closed, or else
    // a failure.
    Outcome Broken() const;
    // Holds the line in the break state for the break time; false when
    // cancelled meanwhile.
    bool SendBreak();

    SerialCom& link;
    Serial* port = nullptr;
    std::function<void(const std::string&)> status;
    std::function<bool()> goOn;
    SerialHandshakeTiming timing;
    ModelKind model = ModelUnrecognised;
    bool rsVariant = false;
    std::string configText;
    std::optional<bool> dsOutputSet;
    bool cancelled = false;
};
