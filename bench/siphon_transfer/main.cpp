// Transfer benchmark of siphon beside OpenSSH's sftp, against the fake
// instrument's sshd: the whole-process wall time and peak memory of
// sftp-script-runner mirroring one of its folders into an empty local folder
// and of sftp getting the same folder ("get -r"), on loopback and through a
// proxy that holds every chunk for half a round trip each way (50 and 200 ms
// round trips), for 4 files of 20 MB and 2,000 files of 10 KB, and for 4
// files of 20 MB from an SFTP server that answers no read with more than
// 8 KiB (the test relay in front of OpenSSH's sftp-server, telling so by
// limits@openssh.com or not), on loopback, at 50 and at 200 ms; the runner
// alone finishing 200 files of 10 KB at a 50 ms round trip after three runs
// killed at a quarter, half and three quarters of a run from scratch, beside
// that run; then the runner alone on a folder of 20,000 files of 10 KB; and
// the runner alone on a folder of 1,500 files of 3 KB written just before
// its first run ("fresh"), its second and third runs beside the first, on
// loopback and at 50 ms, and at 50 ms the run after three runs killed
// beside a run from scratch.
// A row's copies run one after another, interleaved (siphon, sftp, siphon,
// ...), each into an empty folder of a disk with nothing left to write, so
// no copy's syncs write another's files. The plain rows of 4 files of 20 MB
// also time the runner with per-file syncs forced, as on a FUSE or network
// disk, where one syncfs does not reach the files, in the same turns.
// Prints min, median and max over the runs, siphon's medians as multiples of
// sftp's, the goals and, where the work under way aims lower, that aim. The
// files are generated in the instrument's data folder at start and go with
// it.
// Run as root: siphon_transfer_bench [--sync-each-file] [runs [text]] (5 runs
// by default; with a text, only the rows whose name contains it; with
// --sync-each-file every row times the forced per-file syncs too; release
// build, KV_BENCH=ON, no sanitizers).
#include "FakeInstrument.h"
#include "LinkProxy.h"
#include "TempFolder.h"

#include <QCoreApplication>
#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

// The instrument's data folder as its sshd serves it.
const std::string RemoteData = "/home/orvan/data/";
const std::string BenchFolder = "siphon-transfer-bench";
// The name the fixture's host key goes by in the known-hosts file, whatever
// port the client reaches it on.
const char* const HostAlias = "fake-instrument";
// Longest a single copy may take before it is stopped: sftp needs about
// four round trips a file, some 27 minutes for 2,000 files at 200 ms.
constexpr int CopyLimitMs = 45 * 60 * 1000;
// Where a run from scratch is killed, three times over, before the run
// that finishes the copy: fractions of that run's time.
constexpr double KilledAt[] = {0.25, 0.5, 0.75};
constexpr double ResumedGoal = 1.5;

struct Folder {
    const char* name;
    int files;
    std::uint64_t size;
};

const Folder Large{"large", 4, 20000000};
const Folder Small{"small", 2000, 10000};
const Folder Few{"few", 200, 10000};
const Folder Many{"many", 20000, 10000};
const Folder Fresh{"fresh", 1500, 3000};

struct Transfer {
    const char* name;
    const Folder& folder;
    int roundTripMs;
    double goal;  // the most siphon's median time may be, as a multiple of sftp's
    double aim;   // the lower multiple the work under way aims at; 0 when none
    // Whether the row also times the runner with per-file syncs forced, and
    // the multiple that aims at (0 when none).
    bool forced;
    double forcedAim;
    // The sftp-relay case of the SFTP server; sshd's own server when none.
    const char* relay = nullptr;
};

const Transfer Transfers[] = {
    {"4 x 20 MB, loopback", Large, 0, 1.3, 1.0, true, 0},
    {"4 x 20 MB, 50 ms round trip", Large, 50, 1.3, 0.85, true, 0.95},
    {"4 x 20 MB, 200 ms round trip", Large, 200, 1.3, 0.85, true, 0.95},
    {"2,000 x 10 KB, loopback", Small, 0, 1.5, 0, false, 0},
    {"2,000 x 10 KB, 50 ms round trip", Small, 50, 0.25, 0, false, 0},
    {"2,000 x 10 KB, 200 ms round trip", Small, 200, 0.25, 0, false, 0},
    {"4 x 20 MB, 8 KiB reads told, loopback", Large, 0, 1.0, 0, false, 0, "case=cap-reads\n"},
    {"4 x 20 MB, 8 KiB reads untold, loopback", Large, 0, 1.0, 0, false, 0, "case=cap-reads-quiet\n"},
    {"4 x 20 MB, 8 KiB reads untold, 50 ms", Large, 50, 1.0, 0, false, 0, "case=cap-reads-quiet\n"},
    {"4 x 20 MB, 8 KiB reads untold, 200 ms", Large, 200, 1.0, 0, false, 0, "case=cap-reads-quiet\n"},
};
const char* const ResumedRow = "200 x 10 KB, 50 ms, 3 kills";
const char* const ManyRow = "20,000 x 10 KB, loopback";
constexpr double ManyGoalMB = 30.0;

// The runs after the first into one folder, the instrument's files written
// just before that first run, at a round trip.
struct Again {
    const char* name;
    int roundTripMs;
};
const Again AgainRows[] = {{"1,500 x 3 KB fresh, loopback", 0},
                           {"1,500 x 3 KB fresh, 50 ms round trip", 50}};
constexpr int AgainRuns = 3;
// The most a later run's median time may be, as a multiple of the first's.
constexpr double AgainGoal = 1.5;
const char* const FreshResumedRow = "1,500 x 3 KB fresh, 50 ms, 3 kills";
// The width of the rows' names in the table.
constexpr int NameWidth = 39;

// One finished child process: its wall time from start to end, its peak
// resident memory (the largest of its own and its children's) and how it
// ended.
struct Run {
    double seconds = 0;
    double peakMB = 0;
    bool exited = false;
    int status = -1;
};

struct Figures {
    std::vector<double> seconds;
    std::vector<double> peakMB;

    void Add(const Run& run)
    {
        seconds.push_back(run.seconds);
        peakMB.push_back(run.peakMB);
    }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Spread(const std::vector<double>& values)
{
    char text[64];
    std::snprintf(text, sizeof text, "%7.2f %7.2f %7.2f", *std::min_element(values.begin(), values.end()),
                  Median(values), *std::max_element(values.begin(), values.end()));
    return text;
}

// Starts command with the extra environment in a process group of its own,
// writes input to its standard input and waits for its end, at most
// limitMs (then the group is killed). Its output goes to the file log.
// GNU time starts it and reports its peak: a process's peak memory counts
// that of the process it was started from, and this one's is large.
Run RunChild(const std::vector<std::string>& command, const std::vector<std::string>& environment,
             const std::string& input, const std::string& log, int limitMs = CopyLimitMs)
{
    const std::string peakFile = log + ".peak";
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
    timed.insert(timed.end(), command.begin(), command.end());
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> arguments;
    for (const std::string& argument : timed)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<char*> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.push_back(*variable);
    for (const std::string& variable : environment)
        variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, arguments[0], &actions, &attributes, arguments.data(), variables.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    if (spawned != 0) {
        ::close(in[1]);
        throw std::system_error(spawned, std::generic_category(), "cannot start " + timed[0]);
    }
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t written = ::write(in[1], input.data() + done, input.size() - done);
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
    }
    ::close(in[1]);

    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd end{process, POLLIN, 0};
    const bool ended = process >= 0 && ::poll(&end, 1, limitMs) == 1;
    if (!ended)
        ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const auto stop = std::chrono::steady_clock::now();
    if (process >= 0)
        ::close(process);
    // GNU time's last line is the peak in KiB, after a line on a failure.
    std::string peak = ReadAll(peakFile);
    while (!peak.empty() && peak.back() == '\n')
        peak.pop_back();
    Run run;
    run.seconds = std::chrono::duration<double>(stop - start).count();
    run.peakMB = std::atof(peak.substr(peak.rfind('\n') + 1).c_str()) * 1024 / 1e6;
    run.exited = ended && WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}

// Fills folder with files of pseudo-random bytes, which no compression
// shrinks.
void Generate(const std::string& folder, const Folder& kind)
{
    std::filesystem::create_directories(folder);
    std::mt19937_64 random(static_cast<std::uint64_t>(kind.files));
    std::vector<std::uint64_t> words((kind.size + 7) / 8);
    for (int i = 0; i < kind.files; ++i) {
        for (std::uint64_t& word : words)
            word = random();
        char name[32];
        std::snprintf(name, sizeof name, "/file-%05d.dat", i);
        std::ofstream out(folder + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(kind.size));
        if (!out.flush())
            throw std::runtime_error("cannot write " + folder + name);
    }
}

// Whether folder holds exactly the files of kind, by count and size.
bool Holds(const std::string& folder, const Folder& kind)
{
    int files = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file() || entry.file_size() != kind.size)
            return false;
        ++files;
    }
    return !error && files == kind.files;
}

// Runs program with arguments, at most ten seconds; its standard output.
std::string Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed");
    return process.readAllStandardOutput().toStdString();
}

// The benchmark's side: the fixture, the data generated in it, a local work
// folder, and the two clients' ways in.
class TransferBench {
public:
    TransferBench() : runner(QCoreApplication::applicationDirPath().toStdString() + "/sftp-script-runner")
    {
        if (work.path.empty())
            throw std::runtime_error("cannot make a temporary folder");
        remote = RemoteData + BenchFolder + "/";
        for (const Folder* kind : {&Large, &Small, &Few, &Many, &Fresh})
            Generate(HostData() + kind->name, *kind);
        WriteAll(work.File("askpass"), "#!/bin/sh\nprintf '%s\\n' \"$KV_BENCH_PASSWORD\"\n");
        ::chmod(work.File("askpass").c_str(), 0700);
        TrustHostKey();
    }

    TransferBench(const TransferBench&) = delete;
    TransferBench& operator=(const TransferBench&) = delete;

    int Port() const { return instrument.Port(0); }

    // Serves SFTP through the relay in that case, or by sshd's own server.
    void Serve(const char* relay)
    {
        const std::string wanted = relay ? relay : "";
        if (wanted == serving)
            return;
        instrument.UseSftpServer(relay ? FakeInstrument::SftpServer::Relay : FakeInstrument::SftpServer::Internal);
        instrument.SetRelayCase(wanted);
        serving = wanted;
    }

    const std::string& RunnerFailure() const { return runnerFailure; }

    // A copy counts when every file arrived whole; the first result of the
    // runner that is not "ok" is kept for the report. With syncEachFile the
    // runner fsyncs every file, also where one syncfs would do.
    Run Siphon(int port, const Folder& kind, bool syncEachFile)
    {
        const std::string local = Empty() + "/" + kind.name;
        return Mirror(port, kind, local, syncEachFile);
    }

    // The run that finishes a copy after runs killed at those fractions of
    // scratchSeconds, one after the other.
    Run SiphonAfterKills(int port, const Folder& kind, double scratchSeconds)
    {
        const std::string local = Empty() + "/" + kind.name;
        for (const double fraction : KilledAt)
            RunChild(Runner(Script(port, kind, local), false), {}, instrument.Password() + "\n", work.File("log"),
                     static_cast<int>(scratchSeconds * fraction * 1000));
        return Mirror(port, kind, local, false);
    }

    // Runs into one empty folder, one after the other, kind's files written
    // just before the first.
    std::vector<Run> SiphonAgain(int port, const Folder& kind, int runs)
    {
        const std::string local = Empty() + "/" + kind.name;
        Written(kind);
        std::vector<Run> done;
        for (int run = 0; run < runs; ++run)
            done.push_back(Mirror(port, kind, local, false));
        return done;
    }

    // Gives kind's files on the instrument this second as their time, as
    // though written just now.
    void Written(const Folder& kind) const
    {
        for (const auto& entry : std::filesystem::directory_iterator(HostData() + kind.name)) {
            if (::utimensat(AT_FDCWD, entry.path().c_str(), nullptr, 0) != 0)
                throw std::system_error(errno, std::generic_category(), "cannot touch " + entry.path().string());
        }
    }

    Run Sftp(int port, const Folder& kind) const
    {
        const std::string local = Empty() + "/" + kind.name;
        const Run run = RunChild({"sftp", "-F", "/dev/null", "-o", "UserKnownHostsFile=" + work.File("known_hosts"),
                                  "-o", "GlobalKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=yes", "-o",
                                  std::string("HostKeyAlias=") + HostAlias, "-o", "PreferredAuthentications=password",
                                  "-o", "NumberOfPasswordPrompts=1", "-o", "BatchMode=no", "-P", std::to_string(port),
                                  "orvan@127.0.0.1"},
                                 {"SSH_ASKPASS=" + work.File("askpass"), "SSH_ASKPASS_REQUIRE=force",
                                  "KV_BENCH_PASSWORD=" + instrument.Password()},
                                 "get -r " + remote + kind.name + " " + local + "\nbye\n", work.File("log"));
        const std::string output = "sftp: " + ReadAll(work.File("log"));
        Check(run, local, kind, output);
        if (run.status != 0)
            Fail(kind, output);
        return run;
    }

private:
    std::vector<std::string> Runner(const std::string& script, bool syncEachFile) const
    {
        std::vector<std::string> command = {runner, "/script=" + script};
        if (syncEachFile)
            command.push_back("/sync-each-file");
        return command;
    }

    Run Mirror(int port, const Folder& kind, const std::string& local, bool syncEachFile)
    {
        const Run run = RunChild(Runner(Script(port, kind, local), syncEachFile), {}, instrument.Password() + "\n",
                                 work.File("log"));
        const std::string result = ReadAll(work.File("mirror.result"));
        Check(run, local, kind, "sftp-script-runner: " + result);
        if (result.rfind("ok ", 0) != 0 && runnerFailure.empty())
            runnerFailure = result;
        return run;
    }

    // The runner's script that mirrors kind into local; its result goes
    // beside it in the work folder.
    std::string Script(int port, const Folder& kind, const std::string& local) const
    {
        const std::string script = work.File("mirror.txt");
        WriteAll(script, "option batch on\r\noption confirm off\r\nopen -hostkey=" + fingerprint
                             + " sftp://orvan@127.0.0.1:" + std::to_string(port) + "\r\nsynchronize local " + local
                             + " " + remote + kind.name + "/\r\nexit\r\n");
        return script;
    }

    // The data folder's path on this machine.
    std::string HostData() const { return instrument.DataPath(BenchFolder + "/"); }

    // A fresh empty local folder for the next copy, on a disk with nothing
    // left to write: the last copy goes and the file system is synced, so no
    // copy's syncs write another copy's files (or the generated ones).
    std::string Empty() const
    {
        const std::string folder = work.File("copy");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot sync " + folder);
        }
        ::close(fd);
        return folder;
    }

    // A copy counts when its program ended in time and every file arrived
    // whole.
    static void Check(const Run& run, const std::string& local, const Folder& kind, const std::string& output)
    {
        if (!run.exited)
            Fail(kind, "stopped after " + std::to_string(CopyLimitMs / 1000) + " s; " + output);
        if (!Holds(local, kind))
            Fail(kind, "incomplete; " + output);
    }

    [[noreturn]] static void Fail(const Folder& kind, const std::string& why)
    {
        throw std::runtime_error(std::string("a copy of ") + kind.name + " failed: " + why);
    }

    // A known-hosts file that holds the fixture's key, as sshd shows it,
    // once its fingerprint is the fixture's.
    void TrustHostKey()
    {
        const std::string scanned
            = Output("ssh-keyscan", {"-T", "10", "-t", "ed25519", "-p", QString::number(Port()), "127.0.0.1"});
        const std::size_t key = scanned.find(' ');
        if (key == std::string::npos)
            throw std::runtime_error("ssh-keyscan found no host key");
        WriteAll(work.File("known_hosts"), HostAlias + scanned.substr(key));
        const std::string listed
            = Output("ssh-keygen", {"-l", "-E", "sha256", "-f", QString::fromStdString(work.File("known_hosts"))});
        fingerprint = instrument.Fingerprint();
        if (listed.find(" " + fingerprint + " ") == std::string::npos)
            throw std::runtime_error("the scanned host key is not the fixture's");
    }

    FakeInstrument instrument;
    TempFolder work;
    const std::string runner;
    std::string remote;
    std::string fingerprint;
    std::string serving;
    std::string runnerFailure;
};

void PrintHeader(int runs)
{
    std::printf("siphon (sftp-script-runner) beside OpenSSH sftp, %d runs each, interleaved; min median max\n", runs);
    std::printf("%-*s %-10s %-23s %-23s %-9s %s\n", NameWidth, "", "", "siphon", "sftp", "siphon/", "goal");
    std::printf("%-*s %-10s %-23s %-23s %-9s\n", NameWidth, "", "", "", "", "sftp");
    std::fflush(stdout);
}

// Whether ratio meets the goal and, when there is one (not 0), the aim.
std::string Verdict(double ratio, double goal, double aim)
{
    char text[80];
    int length = std::snprintf(text, sizeof text, "at most %gx: %s", goal, ratio <= goal ? "met" : "missed");
    if (aim > 0)
        std::snprintf(text + length, sizeof text - length, "; aim %gx: %s", aim, ratio <= aim ? "met" : "missed");
    return text;
}

void PrintTime(const char* name, const Figures& siphon, const Figures& sftp, double goal, double aim)
{
    const double ratio = Median(siphon.seconds) / Median(sftp.seconds);
    std::printf("%-*s %-10s %s %s %6.2fx   %s\n", NameWidth, name, "time s", Spread(siphon.seconds).c_str(),
                Spread(sftp.seconds).c_str(), ratio, Verdict(ratio, goal, aim).c_str());
}

// The row's figures; forced holds those of the runner with per-file syncs
// forced, or none.
void PrintTransfer(const Transfer& transfer, const Figures& siphon, const Figures& forced, const Figures& sftp)
{
    PrintTime(transfer.name, siphon, sftp, transfer.goal, transfer.aim);
    std::printf("%-*s %-10s %s %s %6.2fx\n", NameWidth, "", "memory MB", Spread(siphon.peakMB).c_str(),
                Spread(sftp.peakMB).c_str(), Median(siphon.peakMB) / Median(sftp.peakMB));
    if (!forced.seconds.empty())
        PrintTime("  per-file syncs forced", forced, sftp, transfer.goal, transfer.forcedAim);
    std::fflush(stdout);
}

void PrintResumed(const char* name, const Figures& scratch, const Figures& resumed)
{
    const double ratio = Median(resumed.seconds) / Median(scratch.seconds);
    std::printf("%-*s %-10s %s %s %6.2fx   %s\n", NameWidth, name, "time s", Spread(resumed.seconds).c_str(),
                Spread(scratch.seconds).c_str(), ratio, Verdict(ratio, ResumedGoal, 0).c_str());
    std::printf("%-*s (the run after runs killed at 1/4, 1/2 and 3/4 of a run from scratch, beside that run)\n",
                NameWidth, "");
    std::fflush(stdout);
}

// Each run's times; the later runs' medians as multiples of the first's.
void PrintAgain(const char* name, const std::vector<Figures>& runs)
{
    for (std::size_t run = 0; run < runs.size(); ++run) {
        char label[16];
        std::snprintf(label, sizeof label, "run %zu s", run + 1);
        std::printf("%-*s %-10s %s", NameWidth, run == 0 ? name : "", label, Spread(runs[run].seconds).c_str());
        if (run > 0) {
            const double ratio = Median(runs[run].seconds) / Median(runs[0].seconds);
            std::printf(" %-23s %6.2fx   %s", "(run 1 beside)", ratio, Verdict(ratio, AgainGoal, 0).c_str());
        }
        std::printf("\n");
    }
    std::printf("%-*s (siphon only: the runs after the first into the same folder, beside that first run)\n",
                NameWidth, "");
    std::fflush(stdout);
}

void PrintMany(const Figures& siphon)
{
    const double peak = *std::max_element(siphon.peakMB.begin(), siphon.peakMB.end());
    std::printf("%-*s %-10s %s\n", NameWidth, ManyRow, "time s", Spread(siphon.seconds).c_str());
    std::printf("%-*s %-10s %s %-23s %-9s at most %.0f MB: %s\n", NameWidth, "", "memory MB",
                Spread(siphon.peakMB).c_str(), "(siphon only)", "", ManyGoalMB, peak <= ManyGoalMB ? "met" : "missed");
    std::fflush(stdout);
}

// Whether the row of that name runs: it does when its name contains only,
// so every row does when only is empty.
bool Chosen(const std::string& name, const std::string& only)
{
    return name.find(only) != std::string::npos;
}

bool AnyChosen(const std::string& only)
{
    return std::any_of(std::begin(Transfers), std::end(Transfers),
                       [&only](const Transfer& transfer) { return Chosen(transfer.name, only); })
        || std::any_of(std::begin(AgainRows), std::end(AgainRows),
                       [&only](const Again& again) { return Chosen(again.name, only); })
        || Chosen(ResumedRow, only) || Chosen(ManyRow, only) || Chosen(FreshResumedRow, only);
}

int Bench(int runs, const std::string& only, bool syncEachFile)
{
    TransferBench bench;
    PrintHeader(runs);
    for (const Transfer& transfer : Transfers) {
        if (!Chosen(transfer.name, only))
            continue;
        bench.Serve(transfer.relay);
        std::unique_ptr<LinkProxy> proxy;
        if (transfer.roundTripMs)
            proxy = std::make_unique<LinkProxy>(bench.Port(), std::chrono::milliseconds(transfer.roundTripMs / 2));
        const int port = proxy ? proxy->Port() : bench.Port();
        // The compared copies take turns, so what the machine does meanwhile
        // falls on all of them alike.
        Figures siphon, forced, sftp;
        for (int run = 0; run < runs; ++run) {
            siphon.Add(bench.Siphon(port, transfer.folder, false));
            sftp.Add(bench.Sftp(port, transfer.folder));
            if (transfer.forced || syncEachFile)
                forced.Add(bench.Siphon(port, transfer.folder, true));
        }
        PrintTransfer(transfer, siphon, forced, sftp);
    }
    bench.Serve(nullptr);
    if (Chosen(ResumedRow, only)) {
        LinkProxy proxy(bench.Port(), std::chrono::milliseconds(25));
        Figures scratch, resumed;
        for (int run = 0; run < runs; ++run) {
            scratch.Add(bench.Siphon(proxy.Port(), Few, false));
            resumed.Add(bench.SiphonAfterKills(proxy.Port(), Few, scratch.seconds.back()));
        }
        PrintResumed(ResumedRow, scratch, resumed);
    }
    if (Chosen(ManyRow, only)) {
        Figures many;
        for (int run = 0; run < runs; ++run)
            many.Add(bench.Siphon(bench.Port(), Many, false));
        PrintMany(many);
    }
    for (const Again& again : AgainRows) {
        if (!Chosen(again.name, only))
            continue;
        std::unique_ptr<LinkProxy> proxy;
        if (again.roundTripMs)
            proxy = std::make_unique<LinkProxy>(bench.Port(), std::chrono::milliseconds(again.roundTripMs / 2));
        std::vector<Figures> figures(AgainRuns);
        for (int run = 0; run < runs; ++run) {
            const std::vector<Run> done = bench.SiphonAgain(proxy ? proxy->Port() : bench.Port(), Fresh, AgainRuns);
            for (int which = 0; which < AgainRuns; ++which)
                figures[which].Add(done[which]);
        }
        PrintAgain(again.name, figures);
    }
    if (Chosen(FreshResumedRow, only)) {
        LinkProxy proxy(bench.Port(), std::chrono::milliseconds(25));
        Figures scratch, resumed;
        for (int run = 0; run < runs; ++run) {
            bench.Written(Fresh);
            scratch.Add(bench.Siphon(proxy.Port(), Fresh, false));
            bench.Written(Fresh);
            resumed.Add(bench.SiphonAfterKills(proxy.Port(), Fresh, scratch.seconds.back()));
        }
        PrintResumed(FreshResumedRow, scratch, resumed);
    }
    const std::string& failure = bench.RunnerFailure();
    if (!failure.empty())
        std::printf("Every copy arrived whole, but sftp-script-runner's result was not \"ok\" at least once:\n%s",
                    failure.c_str());
    std::printf("A row's copies take turns (siphon, sftp, siphon with per-file syncs forced where timed, siphon, "
                "...), each into an empty folder on a synced disk.\n");
    std::printf("MB = 10^6 bytes. sftp's memory is the larger of sftp's and its ssh's; siphon's runner is one "
                "process and syncs every file it writes, sftp syncs none. An aim is the goal of the work under "
                "way.\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool syncEachFile = argc > 1 && std::string(argv[1]) == "--sync-each-file";
    const int first = syncEachFile ? 2 : 1;
    const int runs = argc > first ? std::atoi(argv[first]) : 5;
    const std::string only = argc > first + 1 ? argv[first + 1] : "";
    if (argc > first + 2 || runs < 1) {
        std::fprintf(stderr, "usage: siphon_transfer_bench [--sync-each-file] [runs [text]]\n"
                             "  --sync-each-file: every row also times the runner fsyncing every file\n"
                             "  runs: turns of each row, 5 by default\n"
                             "  text: only the rows whose name contains it run, e.g. \"10 KB, 200 ms\"\n");
        return 2;
    }
    if (!AnyChosen(only)) {
        std::fprintf(stderr, "siphon_transfer_bench: no row's name contains \"%s\"\n", only.c_str());
        return 2;
    }
    std::string reason;
    if (!FakeInstrument::Available(reason)) {
        std::fprintf(stderr, "siphon_transfer_bench: %s\n", reason.c_str());
        return 1;
    }
    if (::access("/usr/bin/time", X_OK) != 0) {
        std::fprintf(stderr, "siphon_transfer_bench: GNU time (/usr/bin/time) is not installed\n");
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::umask(022);
    try {
        return Bench(runs, only, syncEachFile);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "siphon_transfer_bench: %s\n", error.what());
        return 1;
    }
}
