/*
 * Plays the simulated instrument either on a serial device or on loopback TCP listeners, serving
 * one connection at a time. Listen must run before Run: it opens the serial line or binds the
 * listeners. Run then either drives the serial wake-up, configuration and record loop, or accepts
 * connections in turn and plays the script or the analyzer on each until the limits pass. Received
 * bytes are logged and split into lines by ReceiveLines. The configured fault is applied per
 * connection once its delay and record count are reached. Accepts, received data, and written
 * records or chunks all touch the limits.
 */
#include "Simulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "Analyzer.h"
#include "ToolSocket.h"

namespace {

constexpr int PortAttempts = 20;
constexpr std::chrono::milliseconds SplitPause{100};
// A flood writes at most this many records at once and never falls further
// behind its rate than this.
constexpr int FloodBatch = 256;
constexpr std::chrono::seconds FloodLagLimit{1};
// A serial analyzer's wake-up: ENQ at this period until it reads ACK.
constexpr char Enq = 0x05;
constexpr char Ack = 0x06;
constexpr std::chrono::milliseconds EnqPeriod{250};
// How often a held report answer looks for its hold file.
constexpr std::chrono::milliseconds HoldCheckPeriod{10};
// Lines without "(Out" sent under the no-out fault.
constexpr int NoOutLines = 12;

// A peer's line that sets the rate of a TCP connection's output, as a
// handshake's last line does: the link is up from it on.
bool SetsEthernetRate(const std::string& line)
{
    // rfind at position 0 tests for a prefix. "(Outputs(ENet(Freq 10)))" counts; a "(Freq " line
    // under another output does not.
    return line.rfind("(Outputs(ENet", 0) == 0 && line.find("(Freq ") != std::string::npos;
}

} // namespace

Simulator::Simulator(SimulatorOptions options)
    : options(std::move(options)), limits(this->options.idleLimitMs, this->options.timeLimitMs),
      log(this->options.logPath)
{
}

Simulator::~Simulator()
{
    for (int fd : listeners)
        ::close(fd);
    if (serial >= 0)
        ::close(serial);
}

int Simulator::Listen()
{
    if (!options.serialPath.empty()) {
        // The device is opened raw and without becoming the controlling terminal. cfmakeraw turns
        // off echo, line editing and character translation, so ENQ, ACK and LF pass through as
        // plain bytes. The return value is 0 because there is no port.
        serial = ::open(options.serialPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        if (serial < 0 || tcgetattr(serial, &settings) != 0)
            throw std::runtime_error("cannot open " + options.serialPath + ": " + std::strerror(errno));
        cfmakeraw(&settings);
        tcsetattr(serial, TCSANOW, &settings);
        return 0;
    }
    // With port 0 the system picks a port, and up to 20 attempts retry when the IPv6 side cannot
    // take the number the IPv4 side got. A fixed port gets only one attempt.
    for (int attempt = 0; attempt < PortAttempts; ++attempt) {
        if (BindBoth(options.port))
            return BoundPort(listeners.front());
        if (options.port != 0)
            break;
    }
    throw std::runtime_error("cannot listen on 127.0.0.1 port " + std::to_string(options.port) + ": " +
                             std::strerror(errno));
}

bool Simulator::BindBoth(int port)
{
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd4 = ListenOn(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    if (fd4 < 0)
        return false;

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    // The IPv6 listener takes the port the IPv4 listener was given, so both loopbacks answer on
    // one number.
    v6.sin6_port = htons(static_cast<uint16_t>(BoundPort(fd4)));
    v6.sin6_addr = in6addr_loopback;
    const int fd6 = ListenOn(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
    // Only a taken port fails the pair. Any other IPv6 error keeps the IPv4 listener alone and
    // prints a notice.
    if (fd6 < 0 && errno == EADDRINUSE) {
        ::close(fd4);
        return false;
    }
    listeners.push_back(fd4);
    if (fd6 >= 0)
        listeners.push_back(fd6);
    else
        std::fprintf(stderr, "instrument-sim: not listening on ::1: %s\n", std::strerror(errno));
    return true;
}

void Simulator::Run()
{
    if (serial >= 0) {
        ServeSerial();
        return;
    }
    while (!limits.Passed()) {
        const int fd = Accept();
        if (fd < 0)
            return;
        // Connections are served one after another. connections rises after each one, which
        // decides whether the next connection is hit by the fault. A false return, given when the
        // limits have passed, ends Run.
        const bool goOn = options.analyzer ? ServeAnalyzer(fd) : Serve(fd);
        ++connections;
        if (!goOn)
            return;
    }
}

int Simulator::Accept()
{
    std::vector<pollfd> waits;
    for (int fd : listeners)
        waits.push_back({fd, POLLIN, 0});
    while (!limits.Passed()) {
        // poll waits no longer than the limits leave. An interrupted poll or a timeout loops until
        // the limits pass; any other error returns -1.
        const int ready = poll(waits.data(), waits.size(), limits.MsLeft());
        if (ready < 0 && errno != EINTR)
            return -1;
        for (const pollfd& p : waits) {
            if (!(p.revents & POLLIN))
                continue;
            const int fd = AcceptConnection(p.fd);
            // If accepting on one listener fails, the loop goes on to the other listeners and then
            // polls again.
            if (fd >= 0) {
                limits.Touch();
                return fd;
            }
        }
    }
    return -1;
}

bool Simulator::Serve(int fd)
{
    const std::vector<ScriptStep> steps =
        options.script.StepsFor(FaultActive(Clock::now(), 0) ? options.fault : Fault::None);
    std::size_t next = 0;
    Clock::time_point stepStarted = Clock::now();
    std::vector<std::string> lines;
    // lines keeps every received line. unmatchedLine is the first line an expect may still match,
    // so one line satisfies at most one expect.
    std::size_t unmatchedLine = 0;
    std::string partial;

    for (;;) {
        // Play every step that is due.
        while (next < steps.size()) {
            const ScriptStep& step = steps[next];
            // A pause ends its milliseconds after the previous step finished. Until then the loop
            // stops and waits for input.
            if (step.kind == ScriptStep::Kind::Pause &&
                Clock::now() - stepStarted < std::chrono::milliseconds(step.milliseconds))
                break;
            if (step.kind == ScriptStep::Kind::Expect) {
                const auto match = std::find_if(lines.begin() + unmatchedLine, lines.end(), [&](const std::string& l) {
                    return l.find(step.text) != std::string::npos;
                });
                if (match == lines.end())
                    break;
                // The next expect searches only the lines after the one matched here.
                unmatchedLine = static_cast<std::size_t>(match - lines.begin()) + 1;
            }
            if (step.kind == ScriptStep::Kind::Close) {
                ::close(fd);
                return true;
            }
            if (step.kind == ScriptStep::Kind::Reset) {
                Reset(fd);
                return true;
            }
            if (step.kind == ScriptStep::Kind::Chunk) {
                if (!WriteAll(fd, step.text)) {
                    ::close(fd);
                    // A failed write ends only this connection; Run then accepts the next one.
                    return true;
                }
                limits.Touch();
            }
            ++next;
            stepStarted = Clock::now();
        }

        if (limits.Passed()) {
            ::close(fd);
            return false;
        }
        int waitMs = limits.MsLeft();
        // While a pause is pending, the wait is shortened to its due time. The extra 1 ms covers
        // what truncation to whole milliseconds drops, so the pause is not cut short.
        if (next < steps.size() && steps[next].kind == ScriptStep::Kind::Pause) {
            const auto due = stepStarted + std::chrono::milliseconds(steps[next].milliseconds);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            waitMs = std::min<int>(waitMs, static_cast<int>(std::max<long long>(0, left)) + 1);
        }
        // ReceiveLines returns false after closing a connection the peer ended or that failed. Run
        // counts that as a finished connection and goes on.
        if (!ReceiveLines(fd, waitMs, partial, lines))
            return true;
    }
}

bool Simulator::ReceiveLines(int fd, int waitMs, std::string& partial, std::vector<std::string>& lines)
{
    pollfd p{fd, POLLIN, 0};
    // A negative poll timeout would block without end, so negative waits are raised to 0.
    const int ready = poll(&p, 1, std::max(waitMs, 0));
    if (ready < 0 && errno != EINTR) {
        ::close(fd);
        return false;
    }
    // A timeout or an interrupted poll returns true with nothing read, and callers then redo their
    // timing.
    if (ready <= 0)
        return true;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0) {
        ::close(fd);
        return false;
    }
    limits.Touch();
    log.Write(buffer, static_cast<std::size_t>(n));
    partial.append(buffer, static_cast<std::size_t>(n));
    // Complete lines move to lines without their LF; a CR before it stays in the line. An
    // unfinished tail stays in partial for the next read.
    for (std::size_t lf = partial.find('\n'); lf != std::string::npos; lf = partial.find('\n')) {
        lines.push_back(partial.substr(0, lf));
        partial.erase(0, lf + 1);
    }
    return true;
}

void Simulator::HoldReport()
{
    // Blocks until the hold file exists or the limits pass. With no hold path it returns at once.
    // Nothing else on the connection is served while it waits.
    while (!options.reportHoldPath.empty() && access(options.reportHoldPath.c_str(), F_OK) != 0 && !limits.Passed())
        std::this_thread::sleep_for(HoldCheckPeriod);
}

bool Simulator::FaultHitsThisConnection() const
{
    // A negative faultConnections hits every connection. Otherwise only the first ones are hit,
    // counted from 0, so 2 hits connections 0 and 1.
    return options.fault != Fault::None && (options.faultConnections < 0 || connections < options.faultConnections);
}

bool Simulator::FaultActive(Clock::time_point accepted, int linkRecords) const
{
    // In ServeAnalyzer, linkRecords stays -1 until the peer sets the Ethernet rate. So a
    // faultAfterRecords of 0 or more keeps the fault off until that line arrives.
    return FaultHitsThisConnection() && Clock::now() - accepted >= std::chrono::milliseconds(options.faultAfterMs)
           && linkRecords >= options.faultAfterRecords;
}

std::chrono::system_clock::time_point Simulator::SampleTime(Clock::time_point due) const
{
    // Maps a steady-clock due time to wall time by its distance from the steady start. Sample
    // times therefore follow the schedule even if the wall clock jumps.
    return startedWall + std::chrono::duration_cast<std::chrono::system_clock::duration>(due - startedSteady);
}

bool Simulator::Write(int fd, const std::string& text, bool split)
{
    if (!split || text.size() < 2)
        return WriteAll(fd, text);
    // A split write sends the first half, pauses 100 ms, then sends the rest, so 7 bytes go as 3
    // and then 4.
    const std::size_t half = text.size() / 2;
    if (!WriteAll(fd, text.substr(0, half)))
        return false;
    std::this_thread::sleep_for(SplitPause);
    return WriteAll(fd, text.substr(half));
}

bool Simulator::ServeAnalyzer(int fd)
{
    Analyzer& analyzer = *options.analyzer;
    const Clock::time_point accepted = Clock::now();
    Clock::time_point nextRecord = accepted;
    std::string partial;
    const std::vector<TubeProgressStep>& tubeSteps = options.tubeProgress;
    // tubeStep equal to the size means no update is playing. An acknowledged tube update command
    // sets it to 0.
    std::size_t tubeStep = tubeSteps.size(); // past the end: no update playing
    Clock::time_point quietUntil{};
    std::string held; // what a pause keeps back
    int linkRecords = -1; // records sent since the peer set the output's rate

    for (;;) {
        // The fault is checked again on every pass, so it can start partway through a connection
        // once its delay and record count are reached.
        const bool faulty = FaultActive(accepted, linkRecords);
        const Fault fault = faulty ? options.fault : Fault::None;
        if (fault == Fault::Close || limits.Passed()) {
            ::close(fd);
            // The close fault returns true so Run accepts again; passing limits returns false and
            // ends Run. If both hold at once, the result is true.
            return fault == Fault::Close;
        }
        // After a pause, what it kept back goes first, then the next steps.
        while (Clock::now() >= quietUntil && (!held.empty() || tubeStep < tubeSteps.size())) {
            if (held.empty()) {
                const TubeProgressStep& step = tubeSteps[tubeStep++];
                if (step.progress.empty())
                    quietUntil = Clock::now() + std::chrono::milliseconds(step.quietMs);
                else
                    held = "(TubeUpdate(Progress " + step.progress + "))\n";
            }
            if (!held.empty() && !Write(fd, held, fault == Fault::SplitLines)) {
                ::close(fd);
                return true;
            }
            held.clear();
        }
        const bool quiet = Clock::now() < quietUntil;
        const auto floodStart = accepted + std::chrono::milliseconds(options.faultAfterMs);
        // A flood rate of 0 or more replaces the analyzer's rate from faultAfterMs after the
        // accept, whether or not the fault hits this connection.
        const bool flooding = options.floodRate >= 0 && Clock::now() >= floodStart;
        const double rate = flooding ? options.floodRate : analyzer.DataRateHz();
        // A rate of 0 gives a period of 0. A 0 Hz flood then writes up to FloodBatch records each
        // pass, all sampled now.
        const auto period = std::chrono::microseconds(rate > 0 ? static_cast<long long>(1e6 / rate) : 0);
        Clock::time_point now = Clock::now();
        if ((rate > 0 || flooding) && now >= nextRecord && !quiet) {
            // Each record is sampled when it falls due; those a busy
            // connection delayed follow at once.
            std::string records;
            int count = 0;
            // At 10 Hz the period is 100 ms. If the loop was busy until 350 ms after a due time t,
            // records sampled at t, t+100, t+200 and t+300 go out together, and nextRecord becomes
            // t+400.
            do {
                records += analyzer.NextDataRecord(SampleTime(period.count() > 0 ? nextRecord : now),
                                                   fault == Fault::BadDiag);
                nextRecord += period;
            } while (++count < FloodBatch && nextRecord <= now);
            // Under silence the records are still drawn, advancing Ndx and the link count, but
            // none is written.
            if (fault != Fault::Silence) {
                if (!Write(fd, records, fault == Fault::SplitLines)) {
                    ::close(fd);
                    return true;
                }
                limits.Touch();
            }
            if (linkRecords >= 0)
                linkRecords += count;
            if (flooding)
                nextRecord = std::max(nextRecord, now - FloodLagLimit);
            now = Clock::now();
        }
        // Nothing falls due while no records are sent.
        if (quiet || (rate <= 0 && !flooding))
            nextRecord = std::max(nextRecord, now);
        int waitMs = limits.MsLeft();
        // A due record means no waiting; otherwise the wait ends 1 ms after the next record is
        // due.
        if (nextRecord <= now && (rate > 0 || flooding) && !quiet)
            waitMs = 0;
        else if (rate > 0)
            waitMs = std::min<int>(waitMs, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 nextRecord - now).count()) + 1);
        // During a quiet time the wait ends just after the quiet time, replacing any record wait
        // because no records go out then.
        if (quiet)
            waitMs = std::min<int>(limits.MsLeft(), static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        quietUntil - now).count()) + 1);
        // Before a flood begins, the wait ends when it begins.
        if (options.floodRate >= 0 && !flooding)
            waitMs = std::min<int>(waitMs, static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(floodStart - now).count())) + 1);
        // If the fault has just become active, the loop runs again at once so the fault is
        // applied. If it still waits for its delay, the wait ends when the delay passes.
        if (!faulty && FaultActive(accepted, linkRecords)) {
            waitMs = 0;
        } else if (!faulty && FaultHitsThisConnection()) {
            const auto start = accepted + std::chrono::milliseconds(options.faultAfterMs);
            waitMs = std::min<int>(waitMs, static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(start - now).count())) + 1);
        }
        std::vector<std::string> lines;
        if (!ReceiveLines(fd, waitMs, partial, lines))
            return true;
        // The foreign fault answers the first received lines with the web refusal and closes,
        // without answering them.
        if (fault == Fault::Foreign && !lines.empty()) {
            WriteAll(fd, ForeignText);
            ::close(fd);
            return true;
        }
        for (const std::string& line : lines) {
            // The first line that sets the Ethernet rate starts the record count used by
            // --fault-after-records.
            if (linkRecords < 0 && SetsEthernetRate(line))
                linkRecords = 0;
            const std::string answer = ApplyReportFault(
                fault, analyzer.Answer(line, fault == Fault::ErrorReplies, fault == Fault::AckFalse));
            if (fault == Fault::Silence || answer.empty())
                continue;
            // Only a tube update command acknowledged TRUE starts the progress steps, from the
            // first step.
            if (StartsTubeUpdate(line) && answer.find("(Ack(Received TRUE))") != std::string::npos)
                tubeStep = 0;
            // Answers that arrive during a quiet time join held and are written when it ends,
            // before the next progress step.
            if (Clock::now() < quietUntil) {
                held += answer;
                continue;
            }
            // A report answer waits for the hold file before it is written.
            if (answer.find("(Fluxes(Report ") != std::string::npos)
                HoldReport();
            if (!Write(fd, answer, fault == Fault::SplitLines)) {
                ::close(fd);
                return true;
            }
        }
    }
}

void Simulator::ServeSerial()
{
    Analyzer& analyzer = *options.analyzer;
    analyzer.UseOutput("RS232");
    const Fault fault = options.fault;
    // The serial analyzer sends ENQ until it reads ACK, then sends its configuration line. A peer
    // line starting "(Outputs" is a new configuration; its acknowledgement starts the records. A
    // later "(Outputs(RS232(Baud" line sends the analyzer back to waiting.
    bool awake = false;        // the ACK was read: the configuration is agreed next
    bool acknowledged = false; // a new configuration was acknowledged: connected
    int configurations = 0;
    Clock::time_point nextEnq = Clock::now();
    Clock::time_point connectedAt{};
    Clock::time_point nextRecord{};
    int linkRecords = 0; // records sent since the acknowledgement
    std::string partial;
    // Silence from the start, or with --fault-after or --fault-after-records
    // from the acknowledgement.
    const auto silent = [&] {
        if (fault != Fault::Silence)
            return false;
        // Silence starts at once when neither --fault-after nor --fault-after-records is given.
        // Otherwise it starts after the acknowledgement, once the delay and record count are
        // reached; with --fault-after 2000 the ENQs and configuration are still sent.
        return (options.faultAfterMs == 0 && options.faultAfterRecords < 0)
               || (acknowledged && Clock::now() - connectedAt >= std::chrono::milliseconds(options.faultAfterMs)
                   && linkRecords >= options.faultAfterRecords);
    };
    // Rounds the time left down to whole milliseconds and adds 1, so the result is never below 1.
    const auto msUntil = [](Clock::time_point due) {
        return static_cast<int>(
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count())) + 1;
    };

    while (!limits.Passed()) {
        const Clock::time_point now = Clock::now();
        int waitMs = limits.MsLeft();
        if (!awake) {
            // A device that is no analyzer says something else and goes.
            if (fault == Fault::Foreign) {
                // Under the foreign fault the refusal replaces the first ENQ, and returning ends
                // Run.
                WriteAll(serial, ForeignText);
                return;
            }
            if (now >= nextEnq) {
                // A silent analyzer still keeps the ENQ schedule and sends nothing.
                if (!silent())
                    WriteAll(serial, std::string(1, Enq));
                nextEnq = now + EnqPeriod;
            }
            waitMs = std::min(waitMs, msUntil(nextEnq));
        } else if (acknowledged && analyzer.DataRateHz() > 0) {
            if (now >= nextRecord) {
                const std::string record = analyzer.NextDataRecord(SampleTime(nextRecord), fault == Fault::BadDiag);
                // Silenced records are not counted in linkRecords.
                if (!silent()) {
                    WriteAll(serial, record);
                    limits.Touch();
                    ++linkRecords;
                }
                const auto period = std::chrono::microseconds(static_cast<long long>(1e6 / analyzer.DataRateHz()));
                // Taking the max with now drops records missed while the loop was busy. At most
                // one record goes out per pass, with no catching up.
                nextRecord = std::max(nextRecord + period, now);
            }
            waitMs = std::min(waitMs, msUntil(nextRecord));
        }
        pollfd p{serial, POLLIN, 0};
        // A poll timeout or error goes back to the top, where the limits and schedules are checked
        // again.
        if (poll(&p, 1, std::max(waitMs, 0)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(serial, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // An end of file or a read error other than EINTR or EAGAIN ends the serial session, and
        // with it Run.
        if (n <= 0)
            return;
        limits.Touch();
        log.Write(buffer, static_cast<std::size_t>(n));
        std::size_t first = 0;
        if (!awake) {
            // Bytes before the ACK are dropped; the bytes after it begin the first line.
            const void* ack = std::memchr(buffer, Ack, static_cast<std::size_t>(n));
            if (!ack)
                continue;
            awake = true;
            first = static_cast<std::size_t>(static_cast<const char*>(ack) - buffer) + 1;
            partial.clear();
            // The no-out fault sends 12 records with no "(Out" in place of the configuration line.
            if (fault == Fault::NoOut) {
                for (int i = 0; i < NoOutLines; ++i)
                    WriteAll(serial, "(Data(Ndx 0))\n");
            } else if (fault != Fault::NoConfig && !silent()) {
                WriteAll(serial, analyzer.ConfigurationLine());
            }
        }
        partial.append(buffer + first, static_cast<std::size_t>(n) - first);
        for (std::size_t lf = partial.find('\n'); lf != std::string::npos; lf = partial.find('\n')) {
            const std::string line = partial.substr(0, lf);
            partial.erase(0, lf + 1);
            if (line.empty() || silent())
                continue;
            // Before acknowledgement, each line starting "(Outputs" counts as one configuration
            // attempt. Other lines get the usual answers.
            if (!acknowledged && line.rfind("(Outputs", 0) == 0) {
                ++configurations;
                if (fault == Fault::NoAck)
                    continue;
                // Under error-once, the first configuration gets an error record and stays
                // unacknowledged, so the second one connects.
                const bool error = fault == Fault::ErrorOnce && configurations == 1;
                WriteAll(serial, analyzer.Answer(line, error));
                if (!error) {
                    acknowledged = true;
                    // Records are counted from zero, and the first one is due at once.
                    connectedAt = nextRecord = Clock::now();
                    linkRecords = 0;
                }
                continue;
            }
            const std::string answer = analyzer.Answer(line, fault == Fault::ErrorReplies, fault == Fault::AckFalse);
            if (!answer.empty())
                WriteAll(serial, answer);
            // The restore at Disconnect: the analyzer waits to be woken again
            // (a pseudo-terminal shows no break).
            if (acknowledged && line.rfind("(Outputs(RS232(Baud", 0) == 0) {
                // Clearing the state and partial sends ENQ again on the next pass and drops any
                // half-read line.
                awake = acknowledged = false;
                configurations = 0;
                nextEnq = Clock::now();
                partial.clear();
            }
        }
    }
}
