#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Script.h"

struct SimulatorOptions {
    int port = 0;             // 0: an ephemeral port
    std::string logPath;      // every received byte is appended here; empty: not logged
    Script script;
    Fault fault = Fault::None;
    int idleLimitMs = 30000;  // ends after this long without traffic or connection
    int timeLimitMs = 120000; // ends after this long in any case
};

// A stand-in instrument on 127.0.0.1 and ::1: serves one connection at a
// time, plays the script on each, logs what it receives, and ends by itself
// once a limit passes.
class Simulator {
public:
    explicit Simulator(SimulatorOptions options);
    ~Simulator();

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Listens on 127.0.0.1 and, where the system has it, on ::1 at the same
    // port; returns the port. Throws std::runtime_error.
    int Listen();
    // Serves connections until a limit passes.
    void Run();

private:
    using Clock = std::chrono::steady_clock;

    bool BindBoth(int port);
    int Accept();
    // Plays the steps on one connection; false when a limit ended it.
    bool Serve(int fd);
    // Milliseconds until the nearer limit, at least 0.
    int MsLeft() const;
    bool LimitPassed() const;
    void Log(const char* data, std::size_t size);

    SimulatorOptions options;
    std::vector<int> listeners;
    std::FILE* log = nullptr;
    Clock::time_point started;
    Clock::time_point lastActivity;
};
