#pragma once

#include <string>

#include <sys/types.h>

#include "TempFolder.h"

// A pseudo-terminal pair made by socat in a fresh temporary folder: the
// code under test opens PathA(), the test's scripted peer opens PathB().
// socat is started by the constructor and killed by the destructor.
class SocatPair
{
public:
    SocatPair();
    ~SocatPair();
    SocatPair(const SocatPair&) = delete;
    SocatPair& operator=(const SocatPair&) = delete;

    bool Ready() const { return ready_; }
    // Ends socat: both pseudo-terminals hang up, as an unplugged adapter does.
    void Kill();
    std::string PathA() const { return dir_.File("a"); }
    std::string PathB() const { return dir_.File("b"); }

private:
    TempFolder dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The test's end of the pair: raw bytes with bounded waits.
class PeerPort
{
public:
    explicit PeerPort(const std::string& path);
    ~PeerPort();
    PeerPort(const PeerPort&) = delete;
    PeerPort& operator=(const PeerPort&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    bool Write(const std::string& bytes);
    // Reads until the received text holds `count` bytes or timeoutMs passes.
    std::string ReadCount(size_t count, int timeoutMs);
    // Reads until the received text ends with `tail` or timeoutMs passes.
    std::string ReadUntil(const std::string& tail, int timeoutMs);

private:
    int fd_ = -1;
};
