#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "SerialHandshake.h"
#include "SocatPair.h"

// The analyzer's side of a serial pair, for the handshake and the serial page.

inline const std::string ConfigLine = "(Outputs(RS232(Baud 9600)(Freq 2.00))(ENet(Freq 2.00)))"
                                      "(EmbeddedSW(Model KV-4420A)(Version 8.9.5))\n";

// What the analyzer on the far end of the pair does wrong.
enum class Fault {
    None,
    NoEnq,    // silent from the start
    NoConfig, // reads the ACK, sends no line
    NoOut,    // sends lines without "(Out"
    ErrorOnce, // answers the first configuration with an error record
    NoAck,    // never acknowledges
};

// The analyzer's side on its own thread: ENQ about every 100 ms until it reads
// ACK, then its configuration line, then an acknowledgement to each new
// configuration; every byte it reads is kept.
class AnalyzerPeer {
public:
    AnalyzerPeer(const std::string& path, Fault fault) : port(path), fault(fault)
    {
        thread = std::thread([this] { Run(); });
    }
    ~AnalyzerPeer()
    {
        stop = true;
        thread.join();
    }
    std::string Received() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    int Commands() const { return commands; }

private:
    std::string Read(const std::string& tail, int ms)
    {
        const std::string got = port.ReadUntil(tail, ms);
        const std::lock_guard<std::mutex> lock(mutex);
        received += got;
        return got;
    }
    void Run()
    {
        if (fault != Fault::NoEnq)
            while (!stop) {
                port.Write("\x05");
                if (Read("\x06", 100).find('\x06') != std::string::npos)
                    break;
            }
        if (fault == Fault::NoOut)
            for (int i = 0; i < 12 && !stop; ++i)
                port.Write("(Data 1)\n");
        else if (fault != Fault::NoEnq && fault != Fault::NoConfig)
            port.Write(ConfigLine);
        bool errored = false;
        while (!stop) {
            const std::string got = Read("))\n", 50);
            if (got.size() < 3 || got.compare(got.size() - 3, 3, "))\n") != 0 || fault == Fault::NoAck)
                continue;
            ++commands;
            if (fault == Fault::ErrorOnce && !errored) {
                errored = true;
                port.Write("(Error(Received FALSE))\n");
            } else {
                port.Write("(Ack(Received TRUE))\n");
            }
        }
    }

    PeerPort port;
    Fault fault;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> commands{0};
    mutable std::mutex mutex;
    std::string received;
};

// The waits shortened; the counts are the instrument's.
inline SerialHandshakeTiming ShortWaits()
{
    SerialHandshakeTiming timing;
    timing.breakMs = 10;
    timing.enqWaitMs = 20;
    timing.configReadMs = 300;
    timing.ackReadMs = 200;
    return timing;
}
