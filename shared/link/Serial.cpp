/*
 * Drives a termios serial port in raw non-blocking mode and keeps its own receive queue in front
 * of the device. Fill is the only place bytes come off the device: ReadLine, RxCount and WaitEvent
 * all call it, and it raises eventPending_ according to mask_ and eventChar_. WaitEvent and
 * ReadLine sleep in poll and turn error flags with no data behind them into hungUp_, which then
 * stops further reads and waits on the device. Writes go through WriteAll, which retries partial
 * writes and waits a bounded time for room.
 */
#include "Serial.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A write that makes no progress for this long is given up.
constexpr int WriteStallMs = 5000;

struct RateCode
{
    unsigned rate;
    speed_t code;
};

// Both SetBaud and Baud search this table, so a rate outside it is refused on the way in and reads
// back as 0.
constexpr RateCode Rates[] = {
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Rounds up, so a deadline 0.3 ms away gives 1 ms rather than 0; only a deadline already passed
// gives 0, which callers treat as time up.
int MsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max<int>(0, static_cast<int>(left.count()));
}

}  // namespace

Serial::Serial(int rxHandshake, int txHandshake)
    : rxHandshake_(rxHandshake), txHandshake_(txHandshake)
{
}

Serial::~Serial()
{
    Close();
}

bool Serial::Open(const std::string& devicePath)
{
    Close();
    if (rxHandshake_ != 0 || txHandshake_ != 0)
        return false;
    // O_NONBLOCK keeps open from waiting on the modem lines and makes every later read and write
    // return at once; the waiting is done with poll instead.
    fd_ = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    termios tio{};
    // The exclusive non-blocking flock makes a second open of the same device fail while this one
    // holds it.
    if (!isatty(fd_) || flock(fd_, LOCK_EX | LOCK_NB) != 0 || tcgetattr(fd_, &tio) != 0) {
        Close();
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME both 0 a read returns whatever is waiting, possibly nothing, which Fill
    // relies on.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        Close();
        return false;
    }
    // Pseudo-terminals have no modem lines: a refused DTR is not an error.
    int dtr = TIOCM_DTR;
    ioctl(fd_, TIOCMBIS, &dtr);
    // The silence timer of the link starts from the open, so a device that never sends still times
    // out.
    lastReceived_ = Clock::now();
    return true;
}

void Serial::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // Received bytes and event state belong to the closed descriptor and are dropped so a reopen
    // starts empty.
    rxQueue_.clear();
    mask_ = 0;
    eventPending_ = false;
    hungUp_ = false;
}

bool Serial::SetBaud(unsigned rate)
{
    if (!IsOpen())
        return false;
    auto it = std::find_if(std::begin(Rates), std::end(Rates),
                           [rate](const RateCode& r) { return r.rate == rate; });
    if (it == std::end(Rates))
        return false;
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0)
        return false;
    cfsetispeed(&tio, it->code);
    cfsetospeed(&tio, it->code);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0)
        return false;
    // Reads the speed back, so a driver that accepts the call but keeps another rate still makes
    // this fail.
    return Baud() == rate;
}

unsigned Serial::Baud() const
{
    termios tio{};
    if (!IsOpen() || tcgetattr(fd_, &tio) != 0)
        return 0;
    speed_t code = cfgetospeed(&tio);
    for (const RateCode& r : Rates)
        if (r.code == code)
            return r.rate;
    return 0;
}

// Returns how many bytes went out; fewer than length when the device reports an error or stays
// unwritable for WriteStallMs.
int Serial::WriteAll(const char* data, int length)
{
    int written = 0;
    while (written < length) {
        ssize_t n = ::write(fd_, data + written, static_cast<size_t>(length - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            // EIO on a terminal means the line has gone, so later reads are not attempted either.
            hungUp_ = hungUp_ || errno == EIO;
            break;
        }
        pollfd p{fd_, POLLOUT, 0};
        int r = poll(&p, 1, WriteStallMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r > 0 && (p.revents & POLLHUP))
            hungUp_ = true;
        if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;
    }
    return written;
}

int Serial::Write(const char* text, int terminator)
{
    // Valid terminators are -3 to 255; the result counts the terminator, so "ABC" with TermLf
    // returns 4 on success.
    if (!IsOpen() || terminator < TermCrLf || terminator > 255)
        return 0;
    int length = static_cast<int>(std::strlen(text));
    int written = WriteAll(text, length);
    // A short body write returns without the terminator, so the peer never sees a half line as
    // finished.
    if (written < length)
        return written;
    char tail[2];
    int tailLength = 0;
    if (terminator == TermCrLf) {
        tail[tailLength++] = '\r';
        tail[tailLength++] = '\n';
    } else if (terminator == TermLf) {
        tail[tailLength++] = '\n';
    } else if (terminator >= 0) {
        tail[tailLength++] = static_cast<char>(terminator);
    }
    return written + WriteAll(tail, tailLength);
}

int Serial::WriteByte(char c)
{
    if (!IsOpen())
        return ErrNotOpen;
    return WriteAll(&c, 1) == 1 ? 0 : ErrIo;
}

int Serial::Fill()
{
    if (!IsOpen() || hungUp_)
        return 0;
    int total = 0;
    char chunk[QueueSize];
    // Each read asks only for the room left, so the queue never grows past QueueSize.
    while (rxQueue_.size() < static_cast<size_t>(QueueSize)) {
        size_t room = QueueSize - rxQueue_.size();
        ssize_t n = ::read(fd_, chunk, room);
        if (n > 0) {
            bool hasEventChar = std::memchr(chunk, eventChar_, static_cast<size_t>(n)) != nullptr;
            // EvRxChar fires on any byte, EvRxFlag only when this chunk contains the event
            // character.
            if ((mask_ & EvRxChar) || ((mask_ & EvRxFlag) && hasEventChar))
                eventPending_ = true;
            rxQueue_.append(chunk, static_cast<size_t>(n));
            total += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // With VMIN and VTIME 0 a terminal reads 0 bytes when none wait.
        if (n < 0 && errno != EAGAIN)
            hungUp_ = true;
        break;
    }
    if (total > 0)
        lastReceived_ = Clock::now();
    // A full queue must be read even without its event.
    if (mask_ != 0 && rxQueue_.size() >= static_cast<size_t>(QueueSize))
        eventPending_ = true;
    return total;
}

void Serial::WaitReadable(int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    // An error flag with nothing left to read marks the line gone, so the next round does not poll
    // it again.
    if (poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && Fill() == 0)
        hungUp_ = true;
}

// Stops just after the terminator: queue "AB\nCD", terminator LF, maxLength 10 takes 3 bytes and
// leaves "CD".
int Serial::TakeQueued(char* buffer, int maxLength, int terminator)
{
    int count = std::min<int>(maxLength, static_cast<int>(rxQueue_.size()));
    if (terminator >= 0 && terminator <= 255) {
        size_t at = rxQueue_.find(static_cast<char>(terminator));
        if (at != std::string::npos)
            count = std::min<int>(count, static_cast<int>(at) + 1);
    }
    std::memcpy(buffer, rxQueue_.data(), static_cast<size_t>(count));
    rxQueue_.erase(0, static_cast<size_t>(count));
    return count;
}

int Serial::ReadLine(char* buffer, unsigned maxLength, int terminator, int timeoutMs)
{
    if (!IsOpen())
        return 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Capped at 2^30 so the count fits in an int; buffer must hold one byte more than maxLength
    // for the closing NUL.
    const int limit = static_cast<int>(std::min<unsigned>(maxLength, 1u << 30));
    int stored = 0;
    for (;;) {
        int got = TakeQueued(buffer + stored, limit - stored, terminator);
        stored += got;
        bool ended = stored > 0 && terminator >= 0 && terminator <= 255 &&
                     static_cast<unsigned char>(buffer[stored - 1]) == terminator;
        if (ended || stored >= limit)
            break;
        // Bytes were taken but no terminator came, so the queue is now empty; refill before
        // spending time waiting.
        if (got > 0 || Fill() > 0)
            continue;
        int left = MsLeft(deadline);
        if (left == 0 || hungUp_)
            break;
        WaitReadable(left);
    }
    buffer[stored] = '\0';
    return stored;
}

int Serial::ReadByte(int timeoutMs)
{
    if (!IsOpen())
        return ErrNotOpen;
    char c[2] = {};
    // ReadLine with maxLength 1 and no terminator returns after one byte, and c has room for its
    // closing NUL.
    if (ReadLine(c, 1, TermNone, timeoutMs) == 0)
        return ErrTimeout;
    return static_cast<unsigned char>(c[0]);
}

int Serial::TxCount() const
{
    int count = 0;
    if (!IsOpen() || ioctl(fd_, TIOCOUTQ, &count) != 0)
        return 0;
    return count;
}

int Serial::RxCount()
{
    if (!IsOpen())
        return 0;
    Fill();
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0)
        waiting = 0;
    // Counts the bytes queued here plus those still in the driver, read by FIONREAD after Fill has
    // taken what it could.
    return static_cast<int>(rxQueue_.size()) + waiting;
}

void Serial::FlushRx()
{
    if (!IsOpen())
        return;
    tcflush(fd_, TCIFLUSH);
    rxQueue_.clear();
    // The pending event refers to the bytes just discarded, so it is cleared with them.
    eventPending_ = false;
}

void Serial::FlushTx()
{
    if (IsOpen())
        tcflush(fd_, TCOFLUSH);
}

bool Serial::Break(int milliseconds)
{
    if (!SetBreak(true))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return SetBreak(false);
}

bool Serial::SetBreak(bool on)
{
    return IsOpen() && ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0;
}

void Serial::SetEventChar(char c)
{
    eventChar_ = c;
}

int Serial::SetCommMask(int mask)
{
    if (!IsOpen())
        return ErrNotOpen;
    if (mask & ~(EvRxChar | EvRxFlag))
        return ErrBadMask;
    mask_ = mask;
    return 0;
}

Serial::Event Serial::WaitEvent(int wakeFd, int timeoutMs)
{
    const bool limited = timeoutMs >= 0;
    // A negative timeoutMs only sets limited to false; the deadline is then unused and left is -1,
    // which poll takes as no limit.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        if (IsOpen())
            Fill();
        // Fill runs first, so bytes that arrived before the call still end the wait at once.
        if (eventPending_) {
            eventPending_ = false;
            return Event::Received;
        }
        int left = limited ? MsLeft(deadline) : -1;
        if (left == 0)
            return Event::TimedOut;
        pollfd p[2] = {{wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
        // A full queue or a vanished device is not watched: only the wake-up
        // or the time limit can end the wait then.
        if (IsOpen() && !hungUp_ && rxQueue_.size() < static_cast<size_t>(QueueSize))
            p[1].fd = fd_;
        int r = poll(p, 2, left);
        if (r < 0 && errno != EINTR)
            return Event::TimedOut;
        if (p[0].revents & POLLIN)
            return Event::Woken;
        // An error flag with no data marks the line gone and drops the device from the next poll,
        // so the loop does not spin.
        if ((p[1].revents & (POLLERR | POLLHUP | POLLNVAL)) && Fill() == 0)
            hungUp_ = true;
    }
}
