#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LogFile.h"
#include "RunLimits.h"
#include "Script.h"
#include "TubeProgress.h"

class Analyzer;

struct SimulatorOptions {
    int port = 0;             // 0: an ephemeral port
    std::string logPath;      // every received byte is appended here; empty: not logged
    Script script;
    Fault fault = Fault::None;
    int faultAfterMs = 0;     // the fault (and a flood) starts this long after a connection is accepted
    int faultConnections = -1; // the fault hits only the first this many connections; -1: all
    int faultAfterRecords = -1; // the fault also waits for this many records after the link is up; -1: not
    int idleLimitMs = 30000;  // ends after this long without traffic or connection
    int timeLimitMs = 120000; // ends after this long in any case
    std::shared_ptr<Analyzer> analyzer; // set: act as this analyzer instead of the script
    std::string serialPath;   // set: act as the analyzer on this serial device instead of listening
    int floodRate = -1;       // records per second on a TCP connection, whatever the output's rate;
                              // 0: as fast as the peer takes them; -1: the output's rate
    std::vector<TubeProgressStep> tubeProgress; // played after acknowledging a tube update
    std::string reportHoldPath; // set: a flux report answer is written only once this file exists
};

// A stand-in instrument on 127.0.0.1 and ::1: serves one connection at a
// time, plays the script on each (or acts as the analyzer: answers what it
// receives and streams data records), logs what it receives, and ends by
// itself once a limit passes. On a serial device it acts as the analyzer on
// its RS-232 output: wakes with ENQ, sends its configuration after the ACK.
class Simulator {
public:
    explicit Simulator(SimulatorOptions options);
    ~Simulator();

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Listens on 127.0.0.1 and, where the system has it, on ::1 at the same
    // port; returns the port, or 0 after opening the serial device. Throws
    // std::runtime_error.
    int Listen();
    // Serves connections until a limit passes.
    void Run();

private:
    using Clock = std::chrono::steady_clock;

    bool BindBoth(int port);
    int Accept();
    // Plays the steps on one connection; false when a limit ended it.
    bool Serve(int fd);
    // Acts as the analyzer on one connection; false when a limit ended it.
    bool ServeAnalyzer(int fd);
    // Acts as the analyzer on the serial device until a limit passes.
    void ServeSerial();
    bool FaultHitsThisConnection() const;
    // Whether the fault acts now on the connection accepted at that time,
    // which has sent linkRecords records since its link came up (-1: not
    // up yet).
    bool FaultActive(Clock::time_point accepted, int linkRecords) const;
    // The wall-clock time of a point on the steady clock: when a record
    // falling due then is sampled.
    std::chrono::system_clock::time_point SampleTime(Clock::time_point due) const;
    // Writes text, in two halves under the split fault; false when the
    // connection failed.
    bool Write(int fd, const std::string& text, bool split);
    // Waits up to waitMs for bytes from the peer, logs them and adds every
    // completed line to lines; false when the peer has gone (fd is closed).
    bool ReceiveLines(int fd, int waitMs, std::string& partial, std::vector<std::string>& lines);
    // Keeps a flux report answer back for the report delay and until the
    // hold file exists, or until a limit passes.
    void HoldReport();

    SimulatorOptions options;
    RunLimits limits;
    LogFile log;
    std::vector<int> listeners;
    int serial = -1;
    int connections = 0;
    const Clock::time_point startedSteady = Clock::now();
    const std::chrono::system_clock::time_point startedWall = std::chrono::system_clock::now();
};
