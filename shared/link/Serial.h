#pragma once

#include <chrono>
#include <string>

// One open serial port on termios: raw 8N1, no flow control, DTR raised.
// Received bytes pass through a receive queue of QueueSize bytes kept here,
// so the port can report its event character the way the instrument link
// expects. Every operation on a closed port does nothing and fails.
class Serial
{
public:
    static constexpr int QueueSize = 8192;

    // Terminator codes of Write: CR LF, LF, nothing; 0..255 is that byte.
    static constexpr int TermCrLf = -3;
    static constexpr int TermLf = -2;
    static constexpr int TermNone = -1;

    // Error codes.
    static constexpr int ErrNotOpen = -800;
    static constexpr int ErrBadBaudRate = -801;
    static constexpr int ErrTimeout = -802;
    static constexpr int ErrIo = -803;
    static constexpr int ErrBadMask = -804;

    // Communication-event mask bits.
    static constexpr int EvRxChar = 0x0001;  // any byte received
    static constexpr int EvRxFlag = 0x0002;  // the event character received

    enum class Event { Received, Woken, TimedOut };

    // Only handshake code 0 (none) is supported.
    Serial(int rxHandshake, int txHandshake);
    ~Serial();
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    // Opens a terminal device at 9600 bit/s; false when the path is not a
    // terminal, cannot be opened or the handshake codes are not supported.
    bool Open(const std::string& devicePath);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The far end has closed the line.
    bool HungUp() const { return hungUp_; }

    // 9600, 19200, 38400, 57600 and 115200 bit/s; any other rate is refused.
    bool SetBaud(unsigned rate);
    unsigned Baud() const;

    int Write(const char* text, int terminator);
    int ReadLine(char* buffer, unsigned maxLength, int terminator, int timeoutMs);
    int WriteByte(char c);
    int ReadByte(int timeoutMs);

    int TxCount() const;
    int RxCount();
    void FlushRx();
    void FlushTx();

    // Holds the line in the break state for the given time; the caller waits.
    bool Break(int milliseconds);
    // Sets or clears the break state, for a caller that waits on its own.
    bool SetBreak(bool on);

    void SetEventChar(char c);
    int SetCommMask(int mask);

    // Waits until an event of the mask occurs, wakeFd becomes readable, or
    // timeoutMs passes (negative: no limit). Received bytes are queued here.
    Event WaitEvent(int wakeFd, int timeoutMs);

    // Time the last byte arrived from the device (or the port was opened).
    std::chrono::steady_clock::time_point LastReceived() const { return lastReceived_; }

private:
    // Moves waiting bytes from the device into the receive queue; returns
    // how many arrived.
    int Fill();
    void WaitReadable(int timeoutMs);
    int WriteAll(const char* data, int length);
    int TakeQueued(char* buffer, int maxLength, int terminator);

    int fd_ = -1;
    int rxHandshake_;
    int txHandshake_;
    std::string rxQueue_;
    char eventChar_ = '\0';
    int mask_ = 0;
    bool eventPending_ = false;
    bool hungUp_ = false;
    std::chrono::steady_clock::time_point lastReceived_{};
};
