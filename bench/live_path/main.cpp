// Live path benchmark of analyzerctl: the session's apply of recorded 30-item
// data records without windows, in lines per second; the program's windows
// against instrument-sim at 20 records/s for 30 s once the status panel's
// chart scrolls, offscreen and under an X server of the benchmark's own
// (Xvfb), with the process's share of one core and its resident memory (and
// the X server's share); and a flood of 100,000
// records/s for 10 s, with resident memory before, during and after and every
// record counted. Prints min, median and max over the runs. The program's TCP
// link alone at 20 records/s, its lines taken by a receiver that does nothing
// else, shows what this machine charges for the link thread's wake-up and the
// one event per line before any work is done; its runs take turns with those
// of the windows, and the windows' median shows as a multiple of its median.
// Run: live_path_bench [runs] [apply|windows|xwindows|link|flood] (all by
// default; xwindows runs in a process of its own, since a process draws on
// one platform only).
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Analyzer.h"
#include "AnalyzerSession.h"
#include "Application.h"
#include "ConnectWindow.h"
#include "ConnectionKind.h"
#include "DataExchange.h"
#include "IPV4Socket.h"
#include "MessageService.h"
#include "ModelKind.h"
#include "ProgramRun.h"
#include "SessionHost.h"
#include "SocketCom.h"
#include "TfrmConnect.h"
#include "TfrmMain.h"
#include "nodelistener.h"
#include "xnode.h"
#include "xtree.h"

namespace {

// The ENet items of the recorded records: thirty that the data tree holds.
const char* const Items[] = {"Ndx",      "Time",     "Date",   "CO2Raw", "H2ORaw", "DiagVal", "DiagVal2", "AvgSS",
                             "CO2SS",    "H2OSS",    "DeltaSS", "CO2D",  "CO2MG",  "H2OD",    "H2OG",     "Temp",
                             "Pres",     "Cooler",   "ChopperCooler", "GDVin", "CO2MF", "H2OMF", "DewPt",  "APres",
                             "H2OAW",    "H2OAWO",   "CO2AW",  "CO2AWO", "DPres",  "AvgTemp"};
const char* const Config = "(EmbeddedSW(Model KV-4410)(Version 8.9.5))"
                           "(Outputs(RS232(Baud 9600)(Freq 10)(IM TRUE))(ENet(Freq 20)(EOL 0A)(IM TRUE)))";
constexpr int RecordedLines = 20000;
constexpr int AppliedLines = 400000;
constexpr int FeedBatch = 1000;
constexpr int SlowRate = 20;
constexpr int SlowSeconds = 30;
// The status panel's chart scrolls its time axis from about 30 s of records
// on, as it does for the rest of a session: the windows are measured then.
constexpr int ScrollingAfterMs = 45000;
constexpr int FloodRate = 100000;
constexpr int FloodSeconds = 10;
constexpr int FloodStartMs = 8000;

std::string ExeDir()
{
    return QCoreApplication::applicationDirPath().toStdString() + "/";
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ItemSettings()
{
    std::string text = "(Outputs(ENet";
    for (const char* item : Items)
        text += std::string("(") + item + " TRUE)";
    return text + "))";
}

// Resident memory of this process in MiB.
double RssMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

// User plus system CPU seconds of a process (this one by default), all threads.
double CpuSeconds(const std::string& process = "self")
{
    std::ifstream stat("/proc/" + process + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14)
            ticks += std::stoll(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0.0;
    in >> load;
    return load;
}

// Xvfb on a display it picks itself, from construction to destruction. A
// server started beside another one may give up the display they both
// picked: it is started again, up to three times.
class XServer {
public:
    XServer()
    {
        for (int attempt = 0; attempt < 3 && display.empty(); ++attempt)
            Start();
    }
    ~XServer() { Stop(); }

    // "" when the server did not start.
    const std::string& Display() const { return display; }
    std::string Process() const { return std::to_string(pid); }

private:
    void Start()
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            // The server ends with the benchmark, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1366x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // The server writes its display number once it takes clients.
        pollfd wait{ready[0], POLLIN, 0};
        char text[16] = {};
        if (pid > 0 && poll(&wait, 1, 10000) == 1 && read(ready[0], text, sizeof text - 1) > 0)
            display = ":" + std::to_string(std::atoi(text));
        close(ready[0]);
        // One that gave up its display ends at once.
        usleep(500000);
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            display.clear();
        }
        if (display.empty())
            Stop();
    }
    void Stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }


    pid_t pid = -1;
    std::string display;
};

void PumpFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class QuietHost : public SessionHost {
public:
    void ShowBox(const std::string&, const std::string&, bool) override {}
    void ShowBoxLater(const std::string&, const std::string&) override {}
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
    void LineApplied(const std::string&, bool) override {}
    void IntegrationRunningChanged(bool) override {}
    void RestoreAcknowledged() override {}
    void ConnectionEnding() override {}
};

class QuietConnectWindow : public ConnectWindow {
public:
    std::string GetAddressText() const override { return "127.0.0.1"; }
    std::string GetIpv4Text() const override { return "127.0.0.1"; }
    void ShowConnectionTabs() override {}
    void ShowInstrumentClosed() override {}
    void StartReconnectCountdown() override {}
    void CloseApplication() override {}
};

// A link whose lines the benchmark hands in, as its thread would; the thread
// only waits to be stopped.
class FeedLink : public DataExchange {
public:
    explicit FeedLink(QObject* window) : DataExchange(window, 0) {}
    ~FeedLink() override
    {
        Stop();
        Abandon();
    }
    bool Open() override { return true; }
    void Stop() override
    {
        std::lock_guard<std::mutex> hold(lock);
        RequestStop();
        wake.notify_all();
    }
    bool Send(const std::string&) override { return true; }
    bool Resend() override { return true; }
    void Feed(const std::string& line) { DeliverLine(line); }

protected:
    void Execute() override
    {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return StopRequested(); });
    }

private:
    std::mutex lock;
    std::condition_variable wake;
};

// Counts the records the tree takes and the record numbers it never saw.
class RecordCounter : public nodelistener {
public:
    long long records = 0;
    long long missed = 0;

    void NodeChanged(xnode* node) override
    {
        // Ndx rises by one step per record; the first two records give it.
        const long long ndx = std::stoll(node->GetValue());
        if (step == 0 && last > 0)
            step = ndx - last;
        if (step > 0 && ndx > last + step)
            missed += (ndx - last) / step - 1;
        last = ndx;
        ++records;
    }

private:
    long long last = 0;
    long long step = 0;
};

std::vector<std::string> RecordedData()
{
    Analyzer analyzer("KV-4410", "8.9.5", ReadFile(ExeDir() + "4410tree.dtd"), {ItemSettings()});
    std::vector<std::string> lines;
    // Sampled at the analyzer's rate from now on.
    const auto start = std::chrono::system_clock::now();
    const std::chrono::microseconds period(static_cast<long long>(1e6 / std::max(analyzer.DataRateHz(), 1.0)));
    for (int i = 0; i < RecordedLines; ++i) {
        std::string line = analyzer.NextDataRecord(start + period * i);
        line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

struct ApplyRun {
    double perSecond = 0.0;
    double perCpuSecond = 0.0;
};

// Lines per second of the session's apply, link queue and event included,
// and per second of this process's CPU time (what a busy machine leaves of
// the first).
ApplyRun ApplyRate(const std::vector<std::string>& lines)
{
    QuietHost host;
    QuietConnectWindow connectWindow;
    ProgramRun programRun;
    AnalyzerSession session(programRun, &connectWindow, &host, ExeDir() + "4410tree.dtd",
                            std::make_shared<QtTimerSource>());
    session.Open(ConnectionEthernet, Model4410, 20.0f);
    session.CheckVersion(Config);
    session.CreateCatalogue();
    session.ApplyConfiguration(Config);
    auto* link = new FeedLink(&session);
    session.InstallLink(std::unique_ptr<DataExchange>(link));
    link->Feed("");
    QCoreApplication::sendPostedEvents();

    QElapsedTimer clock;
    clock.start();
    const double cpu = CpuSeconds();
    for (int done = 0; done < AppliedLines; done += FeedBatch) {
        for (int i = done; i < done + FeedBatch; ++i)
            link->Feed(lines[static_cast<std::size_t>(i) % lines.size()]);
        // As the event loop does: for every receiver, which also clears the
        // delivered events off Qt's list (a drain for one receiver leaves
        // them there, and every later drain walks them again).
        QCoreApplication::sendPostedEvents();
    }
    ApplyRun run;
    run.perSecond = AppliedLines / (static_cast<double>(clock.nsecsElapsed()) * 1e-9);
    run.perCpuSecond = AppliedLines / (CpuSeconds() - cpu);
    return run;
}

// Starts a simulator that sends the recorded items at rate records/s, from
// floodStartMs after a connection on; the port it listens on.
QString StartSimulator(QProcess& simulator, int rate, int floodStartMs)
{
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(QString::fromStdString(ExeDir() + "instrument-sim"),
                    {"--model", "KV-4410", "--set", QString::fromStdString(ItemSettings()), "--flood",
                     QString::number(rate), "--fault", "none", "--fault-after", QString::number(floodStartMs),
                     "--idle-limit", "60000", "--time-limit", "120000"});
    simulator.waitForStarted(5000);
    while (!simulator.canReadLine() && simulator.waitForReadyRead(5000)) {
    }
    return QString::fromLatin1(simulator.readLine().trimmed());
}

// The program's two windows connected to a simulator that sends the recorded
// items at rate records/s, from floodStartMs after the connection on.
class LiveProgram {
public:
    LiveProgram(int rate, int floodStartMs)
    {
        const QString port = StartSimulator(simulator, rate, floodStartMs);
        frmConnect = std::make_unique<TfrmConnect>();
        frmMain = std::make_unique<TfrmMain>(frmConnect.get());
        frmConnect->SetMainWindow(frmMain.get());
        frmConnect->show();
        frmConnect->findChild<QLineEdit*>("txtAddr")->setText("127.0.0.1");
        frmConnect->findChild<QLineEdit*>("txtPort")->setText(port);
        frmConnect->findChild<QComboBox*>("cbEthFreq")->setCurrentIndex(6);
        frmConnect->findChild<QPushButton*>("Button2")->click();
        auto* cancel = frmConnect->findChild<QPushButton*>("btnCancel");
        const QDeadlineTimer deadline(30000);
        while (!(cancel->isEnabled() && frmMain->isVisible()) && !deadline.hasExpired())
            PumpFor(50);
        if (xnode* ndx = Connected() ? frmMain->GetTree()->Query("(KV4410(Data(Ndx)") : nullptr)
            ndx->AddListener(&counter);
    }
    ~LiveProgram()
    {
        EndSimulator();
        frmMain.reset();
        frmConnect.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool Connected() const { return frmMain->isVisible(); }
    void EndSimulator()
    {
        simulator.terminate();
        simulator.waitForFinished(3000);
    }

    RecordCounter counter;

private:
    QProcess simulator;
    std::unique_ptr<TfrmConnect> frmConnect;
    std::unique_ptr<TfrmMain> frmMain;
};

struct SlowRun {
    double coreShare = 0.0;
    double serverShare = 0.0;
    double rssStart = 0.0;
    double rssEnd = 0.0;
    long long records = 0;
};

// After warmUpMs, the share of one core over SlowSeconds, this process's and
// that of the X server process if one is named, with the records counted
// meanwhile.
SlowRun MeasureAtRecordRate(const long long& records, int warmUpMs, const std::string& server = "")
{
    SlowRun run;
    PumpFor(warmUpMs);
    run.rssStart = RssMiB();
    const long long before = records;
    const double cpu = CpuSeconds();
    const double serverCpu = server.empty() ? 0.0 : CpuSeconds(server);
    QElapsedTimer clock;
    clock.start();
    PumpFor(SlowSeconds * 1000);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    run.coreShare = (CpuSeconds() - cpu) / seconds;
    if (!server.empty())
        run.serverShare = (CpuSeconds(server) - serverCpu) / seconds;
    run.rssEnd = RssMiB();
    run.records = records - before;
    return run;
}

SlowRun RunAtRecordRate(const std::string& server)
{
    LiveProgram program(SlowRate, 0);
    if (!program.Connected())
        return SlowRun();
    return MeasureAtRecordRate(program.counter.records, ScrollingAfterMs, server);
}

// Takes the link's lines and does nothing with them.
class LineTaker : public QObject {
public:
    DataExchange* link = nullptr;
    long long lines = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != static_cast<QEvent::Type>(WM_LINE_RECEIVED))
            return QObject::event(event);
        link->PopLine();
        ++lines;
        return true;
    }
};

SlowRun RunLinkAlone()
{
    QProcess simulator;
    const QString port = StartSimulator(simulator, SlowRate, 0);
    IPV4Socket socket;
    socket.SetHost("127.0.0.1");
    socket.SetPort(port.toInt());
    LineTaker taker;
    SocketCom link(&socket, 0, &taker);
    taker.link = &link;
    if (!link.Open())
        return SlowRun();
    link.start();
    const SlowRun run = MeasureAtRecordRate(taker.lines, 2000);
    // The thread ends once the lines it posted were taken.
    link.Stop();
    const QDeadlineTimer deadline(5000);
    while (!link.isFinished() && !deadline.hasExpired())
        PumpFor(20);
    simulator.terminate();
    simulator.waitForFinished(3000);
    return run;
}

struct FloodRun {
    double rssBefore = 0.0;
    double rssPeak = 0.0;
    double rssAfter = 0.0;
    long long records = 0;
    long long missed = -1;
};

FloodRun RunFlood()
{
    LiveProgram program(FloodRate, FloodStartMs);
    FloodRun run;
    if (!program.Connected())
        return run;
    PumpFor(std::max(0, FloodStartMs - 4000));
    run.rssBefore = RssMiB();
    PumpFor(4000);
    for (int i = 0; i < FloodSeconds * 4; ++i) {
        PumpFor(250);
        run.rssPeak = std::max(run.rssPeak, RssMiB());
    }
    program.EndSimulator();
    PumpFor(3000);
    run.rssAfter = RssMiB();
    run.records = program.counter.records;
    run.missed = program.counter.missed;
    return run;
}

template <typename Value>
std::string Spread(std::vector<Value> values, const char* format)
{
    std::sort(values.begin(), values.end());
    char text[160];
    const auto print = [&](Value v) {
        char one[48];
        std::snprintf(one, sizeof one, format, static_cast<double>(v));
        return std::string(one);
    };
    std::snprintf(text, sizeof text, "%s / %s / %s", print(values.front()).c_str(),
                  print(values[values.size() / 2]).c_str(), print(values.back()).c_str());
    return text;
}

void ReportApply(int runs)
{
    const std::vector<std::string> lines = RecordedData();
    std::vector<double> rates, cpuRates;
    for (int i = 0; i < runs; ++i) {
        const ApplyRun run = ApplyRate(lines);
        rates.push_back(run.perSecond);
        cpuRates.push_back(run.perCpuSecond);
    }
    std::printf("windowless apply, %zu-byte 30-item records: %s lines/s (goal >= 200000); %s lines per CPU second\n",
                lines.front().size(), Spread(rates, "%.0f").c_str(), Spread(cpuRates, "%.0f").c_str());
}

struct RecordRateRow {
    std::string what;
    std::function<SlowRun()> measure;
    bool server = false;
};

// The rows' runs take turns, so that a change of load falls on all of them
// alike; with two rows, the first one's median share of a core shows as a
// multiple of the second one's.
void ReportRecordRates(int runs, const std::vector<RecordRateRow>& rows)
{
    std::vector<std::vector<SlowRun>> measured(rows.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t row = 0; row < rows.size(); ++row)
            measured[row].push_back(rows[row].measure());
    }
    std::vector<double> medians;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::vector<double> shares, serverShares, rssStart, rssEnd, records;
        for (const SlowRun& run : measured[row]) {
            shares.push_back(run.coreShare * 100.0);
            serverShares.push_back(run.serverShare * 100.0);
            rssStart.push_back(run.rssStart);
            rssEnd.push_back(run.rssEnd);
            records.push_back(static_cast<double>(run.records));
        }
        const std::string server =
            rows[row].server ? ", the X server " + Spread(serverShares, "%.2f") + " % of one core" : "";
        std::printf("%s at %d records/s for %d s: %s %% of one core%s, records %s, RSS start %s MiB, end %s MiB\n",
                    rows[row].what.c_str(), SlowRate, SlowSeconds, Spread(shares, "%.2f").c_str(), server.c_str(),
                    Spread(records, "%.0f").c_str(), Spread(rssStart, "%.1f").c_str(), Spread(rssEnd, "%.1f").c_str());
        std::sort(shares.begin(), shares.end());
        medians.push_back(shares[shares.size() / 2]);
    }
    if (medians.size() == 2 && medians[1] > 0.0)
        std::printf("%s / %s, medians: %.2fx\n", rows[0].what.c_str(), rows[1].what.c_str(), medians[0] / medians[1]);
}

// Runs the windows under an X server in a process of this program's own.
void ReportUnderX(int runs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::number(runs), "xwindows"});
    child.waitForFinished(-1);
}

void ReportFlood(int runs)
{
    std::vector<double> before, peak, after, growth, floodRecords, missed;
    for (int i = 0; i < runs; ++i) {
        const FloodRun run = RunFlood();
        before.push_back(run.rssBefore);
        peak.push_back(run.rssPeak);
        after.push_back(run.rssAfter);
        growth.push_back(std::max(run.rssPeak, run.rssAfter) - run.rssBefore);
        floodRecords.push_back(static_cast<double>(run.records));
        missed.push_back(static_cast<double>(run.missed));
    }
    std::printf("flood at %d records/s for %d s: RSS before %s, during (peak) %s, after %s MiB; growth %s MiB "
                "(goal <= 20); records applied %s, lost %s (goal 0)\n",
                FloodRate, FloodSeconds, Spread(before, "%.1f").c_str(), Spread(peak, "%.1f").c_str(),
                Spread(after, "%.1f").c_str(), Spread(growth, "%.1f").c_str(), Spread(floodRecords, "%.0f").c_str(),
                Spread(missed, "%.0f").c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    const auto wanted = [&](const char* part) { return only.empty() || only == part; };
    std::unique_ptr<XServer> server;
    if (only == "xwindows") {
        server = std::make_unique<XServer>();
        if (server->Display().empty()) {
            std::fprintf(stderr, "live_path_bench: Xvfb did not start\n");
            return 1;
        }
        setenv("DISPLAY", server->Display().c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    Application application(argc, argv);
    ScopedScriptedResponder boxes;
    std::printf("live_path_bench: %d runs, load average %.2f on %ld cores; min / median / max\n", runs, LoadAverage(),
                sysconf(_SC_NPROCESSORS_ONLN));

    const RecordRateRow linkAlone{"the link alone", RunLinkAlone};
    if (wanted("apply"))
        ReportApply(runs);
    if (wanted("windows"))
        ReportRecordRates(runs, {{"windows offscreen (goal <= 1.5x the link alone)",
                                  [] { return RunAtRecordRate(""); }},
                                 linkAlone});
    if (only.empty())
        ReportUnderX(runs);
    if (server) {
        const std::string process = server->Process();
        ReportRecordRates(runs, {{"windows under Xvfb (goal <= 2 %)",
                                  [process] { return RunAtRecordRate(process); }, true},
                                 linkAlone});
    }
    if (only == "link")
        ReportRecordRates(runs, {linkAlone});
    if (wanted("flood"))
        ReportFlood(runs);
    std::printf("load average at the end %.2f\n", LoadAverage());
    return 0;
}
