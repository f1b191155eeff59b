// Load benchmark of the viewer's data core: a half-day 20 Hz analyzer file and
// ten 1.5-hour ones are generated in a temporary folder; "wc -l" counts their
// lines, pandas' read_csv reads them (every column parsed) and the viewer
// loads them on one thread and on all cores, each in a process of its own so
// that its peak memory can be told apart. Beside the viewer runs its floor: a
// plain one-pass parse of the half-day file doing the same work (FloorParse),
// on one thread and on all cores. The two take turns, and each turn runs both
// one-thread loads on the same core, the next turn on the next core: the cores
// of a virtual machine need not run at one speed. Prints the smallest, middle
// and largest wall time of five runs of each (of a turn on every core for the
// viewer and its floor), the middle CPU time, the peak memory, the
// machine's load average before and after, and the ratios of the medians with
// their goals.
// The ten files loaded by ten processes at once show what the machine itself
// gives for ten loads side by side. Reading just the numbers of the half-day
// file's value columns, from memory, with the viewer's number reader and with
// the standard library's, shows how much of a load the numbers alone take.
// Archives of 1000, 4000 and 16000 entries of 150 records each, loaded on one
// thread and on all cores, show that a load grows with its entries alone
// ("--archives" runs just these).
#include <QCoreApplication>
#include <QString>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchFiles.h"
#include "DataSet.h"
#include "FileLoad.h"
#include "FloorParse.h"
#include "LoadAverage.h"
#include "ManyEntryArchive.h"
#include "QDataSet.h"
#include "TextFunctions.h"

namespace {

// Runs of every measured program.
constexpr int Runs = 5;

struct Run {
    double seconds = 0.0;
    // User and system time of all the programs.
    double cpuSeconds = 0.0;
    long peakKiB = 0;
    bool ok = false;
};

double Seconds(const struct timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs one program per argument list at once and waits for all of them; the
// wall time until the last ends and the largest peak resident memory of one.
// With a core of at least 0, the programs run on that core alone.
Run MeasureTogether(const std::vector<std::vector<std::string>>& programs, int core = -1)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (const std::vector<std::string>& args : programs) {
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            if (std::freopen("/dev/null", "w", stdout) == nullptr)
                _exit(126);
            if (core >= 0) {
                cpu_set_t cores;
                CPU_ZERO(&cores);
                CPU_SET(core, &cores);
                if (sched_setaffinity(0, sizeof(cores), &cores) != 0)
                    _exit(125);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (child > 0)
            children.push_back(child);
    }
    Run run;
    run.ok = children.size() == programs.size();
    for (const pid_t child : children) {
        int status = 0;
        struct rusage usage {};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            run.ok = false;
        run.peakKiB = std::max(run.peakKiB, usage.ru_maxrss);
        run.cpuSeconds += Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// Runs a program and waits for it.
Run Measure(const std::vector<std::string>& args, int core = -1)
{
    return MeasureTogether({args}, core);
}

// Wall times of several runs, smallest, middle and largest, the middle CPU
// time and the largest peak memory.
struct Series {
    double min = 0.0;
    double median = 0.0;
    double max = 0.0;
    double cpuMedian = 0.0;
    long peakKiB = 0;
    bool ok = false;
};

Series Repeat(const std::function<Run()>& measure, int times)
{
    Series series;
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    for (int i = 0; i < times; ++i) {
        const Run run = measure();
        if (!run.ok)
            return series;
        seconds.push_back(run.seconds);
        cpuSeconds.push_back(run.cpuSeconds);
        series.peakKiB = std::max(series.peakKiB, run.peakKiB);
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(cpuSeconds.begin(), cpuSeconds.end());
    series.cpuMedian = cpuSeconds[cpuSeconds.size() / 2];
    series.min = seconds.front();
    series.median = seconds[seconds.size() / 2];
    series.max = seconds.back();
    series.ok = true;
    return series;
}

Series Repeat(const std::vector<std::string>& args, int times)
{
    return Repeat([&] { return Measure(args); }, times);
}

Series RepeatTogether(const std::vector<std::vector<std::string>>& programs, int times)
{
    return Repeat([&] { return MeasureTogether(programs); }, times);
}

std::uint64_t CountRecords(const DataSet& set)
{
    std::uint64_t records = 0;
    for (const auto& fragment : set.fragments)
        records += fragment->RecordCount();
    return records;
}

// A child's work: each file in turn through the viewer's own load path.
int Load(int threads, const std::vector<std::string>& paths)
{
    DataSet shared;
    bool clean = true;
    for (const std::string& path : paths) {
        DataSet loaded(path);
        LoadDataFile(QString::fromStdString(path), loaded, {}, threads);
        clean = clean && loaded.GetErrorText().empty();
        shared.TakeLoaded(loaded);
    }
    const std::uint64_t records = CountRecords(shared);
    std::printf("%llu records\n", static_cast<unsigned long long>(records));
    return records > 0 && clean ? 0 : 1;
}

// A child's work: the floor's parse of one file.
int Floor(int threads, const std::string& path)
{
    const FloorResult result = FloorParse(path, threads);
    double sum = 0.0;
    for (const double column : result.sum)
        sum += column;
    std::printf("%llu records, %llu checksum errors, sum %g\n", static_cast<unsigned long long>(result.records),
                static_cast<unsigned long long>(result.checksumErrors), sum);
    return result.ok && result.records > 0 && result.checksumErrors == 0 ? 0 : 1;
}

// A child's work: every file at once through the viewer's loader, which
// shares its ten load threads between files and the helpers of large files.
int LoadTogether(const std::vector<std::string>& paths)
{
    int argc = 1;
    char name[] = "viewer_load_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QDataSet loader;
    std::size_t left = paths.size();
    QObject::connect(&loader, &QDataSet::FileLoaded, [&] {
        if (--left == 0)
            application.quit();
    });
    for (const std::string& path : paths)
        loader.AddFile(QString::fromStdString(path));
    if (left > 0)
        application.exec();
    std::uint64_t records = 0;
    loader.Read([&](const DataSet& set) { records = CountRecords(set); });
    std::printf("%llu records\n", static_cast<unsigned long long>(records));
    return records > 0 ? 0 : 1;
}

// The value fields of the record lines in text: every column of the "DATAH"
// line that the viewer reads as a number of its own.
std::vector<std::pair<const char*, const char*>> ValueFields(const std::string& text)
{
    static const char* const others[] = {"DATAH", "SECONDS", "NANOSECONDS", "DIAG",
                                         "REMARK", "FILENAME", "DATE", "TIME", "CHK"};
    std::vector<bool> isValue;
    std::vector<std::pair<const char*, const char*>> fields;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const bool header = text.compare(start, 6, "DATAH\t") == 0;
        if (header || text.compare(start, 5, "DATA\t") == 0) {
            std::size_t column = 0;
            for (std::size_t field = start; field <= end; ++column) {
                std::size_t fieldEnd = text.find('\t', field);
                if (fieldEnd == std::string::npos || fieldEnd > end)
                    fieldEnd = end;
                if (header) {
                    const std::string name = text.substr(field, fieldEnd - field);
                    isValue.push_back(std::none_of(std::begin(others), std::end(others),
                                                   [&](const char* other) { return name == other; }));
                } else if (column < isValue.size() && isValue[column]) {
                    fields.emplace_back(text.data() + field, text.data() + fieldEnd);
                }
                field = fieldEnd + 1;
            }
        }
        start = end + 1;
    }
    return fields;
}

// Kept, so that the reading is not optimised away.
volatile double keptSum = 0.0;

// Seconds to read every field with read, run by run.
Series ReadValues(const std::vector<std::pair<const char*, const char*>>& fields,
                  const std::function<double(const char*, const char*)>& read)
{
    return Repeat(
        [&] {
            const auto start = std::chrono::steady_clock::now();
            double sum = 0.0;
            for (const auto& [begin, end] : fields)
                sum += read(begin, end);
            Run run;
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            keptSum = sum;
            run.ok = true;
            return run;
        },
        Runs);
}

void Print(const char* name, const Series& series)
{
    std::printf("%-34s %7.3f %7.3f %7.3f s %7.3f s", name, series.min, series.median, series.max, series.cpuMedian);
    if (series.peakKiB > 0)
        std::printf(" %9.1f MiB", series.peakKiB / 1024.0);
    std::printf("\n");
}

double MiB(const Series& series)
{
    return series.peakKiB / 1024.0;
}

// The cores this process may run on.
std::vector<int> AllowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> allowed;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int core = 0; core < CPU_SETSIZE; ++core) {
            if (CPU_ISSET(core, &set))
                allowed.push_back(core);
        }
    }
    return allowed;
}

void Goal(const char* what, double value, const char* goal, bool met)
{
    std::printf("%-44s %8.2f   %-12s %s\n", what, value, goal, met ? "met" : "missed");
}

// Loads of archives of many short entries, on one thread and on all cores.
struct ArchiveRow {
    int entries = 0;
    Series one;
    Series all;
};

std::vector<ArchiveRow> MeasureArchives(const std::string& self, const std::string& folder, const std::string& all)
{
    std::vector<ArchiveRow> rows;
    for (const int entries : BenchArchiveEntries) {
        const std::string archive = WriteBenchArchive(folder, entries);
        if (archive.empty())
            return {};
        Measure({"cat", archive});  // warms the page cache
        ArchiveRow row;
        row.entries = entries;
        row.one = Repeat({self, "--load", "1", archive}, Runs);
        row.all = Repeat({self, "--load", all, archive}, Runs);
        std::filesystem::remove(archive);
        if (!row.one.ok || !row.all.ok) {
            std::fprintf(stderr, "a run failed\n");
            return {};
        }
        rows.push_back(row);
    }
    return rows;
}

void PrintArchives(const std::vector<ArchiveRow>& rows, const std::string& all)
{
    for (const ArchiveRow& row : rows) {
        const std::string name = "archive, " + std::to_string(row.entries) + " entries: ";
        Print((name + "one thread").c_str(), row.one);
        Print((name + all + " threads").c_str(), row.all);
    }
}

void ArchiveGoals(const std::vector<ArchiveRow>& rows)
{
    const ArchiveRow& small = rows.front();
    const ArchiveRow& large = rows.back();
    Goal("16000 entries: all cores / one thread", large.all.median / large.one.median, "<= 1x",
         large.all.median <= large.one.median);
    const double entriesRatio = static_cast<double>(large.entries) / small.entries;
    const double one = large.one.median / small.one.median / entriesRatio;
    const double cored = large.all.median / small.all.median / entriesRatio;
    Goal("one thread: time per entry, 16000 / 1000 entries", one, "<= 1.2x", one <= 1.2);
    Goal("all cores: time per entry, 16000 / 1000 entries", cored, "<= 1.2x", cored <= 1.2);
}

// Just the archives of many entries.
int BenchArchives(const std::string& self, const std::string& folder, int cores)
{
    const std::string all = std::to_string(cores);
    const std::vector<ArchiveRow> rows = MeasureArchives(self, folder, all);
    std::filesystem::remove_all(folder);
    if (rows.empty())
        return 1;
    std::printf("\n%d cores\n", cores);
    std::printf("\n%-34s %7s %7s %7s   %7s %13s\n", "", "min", "median", "max", "CPU", "peak memory");
    PrintArchives(rows, all);
    std::printf("\nmedians:\n");
    ArchiveGoals(rows);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> rest(argv + std::min(argc, 2), argv + argc);
    if (argc >= 4 && std::string(argv[1]) == "--load")
        return Load(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
    if (argc >= 3 && std::string(argv[1]) == "--loader")
        return LoadTogether(rest);
    if (argc == 4 && std::string(argv[1]) == "--floor")
        return Floor(std::atoi(argv[2]), argv[3]);

    char pattern[] = "/tmp/viewer-load-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const int cores = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    if (argc == 2 && std::string(argv[1]) == "--archives")
        return BenchArchives(self, folder, cores);

    std::printf("generating a half-day 20 Hz analyzer file and ten 1.5-hour ones ...\n");
    const auto generateStart = std::chrono::steady_clock::now();
    const std::string big = GenerateAnalyzerFile(folder, 12 * 3600);
    std::vector<std::string> ten;
    for (int part = 1; part <= 10; ++part)
        ten.push_back(GenerateAnalyzerFile(folder, 90 * 60, part));
    if (big.empty() || std::find(ten.begin(), ten.end(), std::string()) != ten.end()) {
        std::fprintf(stderr, "cannot write the data files in %s\n", folder.c_str());
        return 1;
    }
    std::printf("  %.1f s, %.1f MiB and 10 x %.1f MiB\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - generateStart).count(),
                std::filesystem::file_size(big) / 1048576.0, std::filesystem::file_size(ten[0]) / 1048576.0);

    auto with = [](std::vector<std::string> args, const std::vector<std::string>& files) {
        args.insert(args.end(), files.begin(), files.end());
        return args;
    };
    // Debian's own interpreter, where python3-pandas is installed. The header
    // lines before "DATAH" are skipped; "DATAH" names the columns.
    const std::vector<std::string> pandas = {"/usr/bin/python3", "-c",
                                             "import sys, pandas\n"
                                             "rows = 0\n"
                                             "for name in sys.argv[1:]:\n"
                                             "    rows += len(pandas.read_csv(name, sep='\\t', skiprows=6))\n"
                                             "print(rows)\n"};
    const std::string all = std::to_string(cores);

    const std::string loadBefore = LoadAverage();
    Measure(with({"wc", "-l"}, with({big}, ten)));  // warms the page cache
    const Series wc = Repeat({"wc", "-l", big}, Runs);
    const Series pandasBig = Repeat(with(pandas, {big}), Runs);
    // The viewer and its floor take turns, so that both meet the same load,
    // a turn on every core; a turn's one-thread loads run on its core.
    Series one, floorOne, cored, floorCored;
    {
        const std::vector<std::vector<std::string>> programs = {{self, "--load", "1", big},
                                                                {self, "--floor", "1", big},
                                                                {self, "--load", all, big},
                                                                {self, "--floor", all, big}};
        const std::vector<int> allowed = AllowedCores();
        const int turns = std::max(Runs, static_cast<int>(allowed.size()));
        std::vector<std::vector<Run>> runs(programs.size());
        for (int i = 0; i < turns; ++i) {
            const int core = allowed.empty() ? -1 : allowed[static_cast<std::size_t>(i) % allowed.size()];
            for (std::size_t k = 0; k < programs.size(); ++k)
                runs[k].push_back(Measure(programs[k], k < 2 ? core : -1));
        }
        Series* series[] = {&one, &floorOne, &cored, &floorCored};
        for (std::size_t k = 0; k < programs.size(); ++k) {
            std::size_t next = 0;
            *series[k] = Repeat([&] { return runs[k][next++]; }, turns);
        }
    }
    const Series oneSmall = Repeat({self, "--load", "1", ten[0]}, Runs);
    const Series wcTen = Repeat(with({"wc", "-l"}, ten), Runs);
    const Series pandasTen = Repeat(with(pandas, ten), Runs);
    const Series oneTen = Repeat(with({self, "--load", "1"}, ten), Runs);
    const Series loaderTen = Repeat(with({self, "--loader"}, ten), Runs);
    // The machine's own ceiling: the ten files in ten processes at once.
    std::vector<std::vector<std::string>> separate;
    for (const std::string& file : ten)
        separate.push_back({self, "--load", "1", file});
    const Series separateTen = RepeatTogether(separate, Runs);
    std::string text;
    {
        std::ifstream in(big, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto fields = ValueFields(text);
    const Series valuesViewer =
        ReadValues(fields, [](const char* begin, const char* end) { return ReadFloat(begin, end, nullptr); });
    const Series valuesStandard = ReadValues(fields, [](const char* begin, const char* end) {
        double value = 0.0;
        std::from_chars(begin, end, value);
        return value;
    });
    const std::vector<ArchiveRow> archives = MeasureArchives(self, folder, all);
    const std::string loadAfter = LoadAverage();
    std::filesystem::remove_all(folder);
    const Series* series[] = {&wc,        &pandasBig, &one,    &cored,     &oneSmall, &floorOne, &floorCored,
                              &wcTen,     &pandasTen, &oneTen, &loaderTen, &separateTen,
                              &valuesViewer, &valuesStandard};
    if (archives.empty() ||
        std::any_of(std::begin(series), std::end(series), [](const Series* s) { return !s->ok; })) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }

    std::printf("\n%d cores, load average before %s, after %s\n", cores, loadBefore.c_str(), loadAfter.c_str());
    std::printf("\n%-34s %7s %7s %7s   %7s %13s\n", "", "min", "median", "max", "CPU", "peak memory");
    Print("12 h: wc -l", wc);
    Print("12 h: pandas read_csv", pandasBig);
    Print("12 h: floor, one thread", floorOne);
    Print("12 h: viewer, one thread", one);
    Print(("12 h: floor, " + all + " threads").c_str(), floorCored);
    Print(("12 h: viewer, " + all + " threads").c_str(), cored);
    Print("1.5 h: viewer, one thread", oneSmall);
    Print("ten 1.5 h: wc -l", wcTen);
    Print("ten 1.5 h: pandas read_csv", pandasTen);
    Print("ten 1.5 h: viewer, one thread", oneTen);
    Print("ten 1.5 h: viewer's loader", loaderTen);
    Print("ten 1.5 h: ten processes at once", separateTen);
    std::printf("%zu values of the 12 h file, read from memory on one thread:\n", fields.size());
    Print("  viewer's number reader", valuesViewer);
    Print("  std::from_chars", valuesStandard);
    PrintArchives(archives, all);

    std::printf("\nmedians:\n");
    Goal("12 h, one thread: speed-up over pandas", pandasBig.median / one.median, ">= 20x",
         pandasBig.median / one.median >= 20.0);
    Goal("12 h, one thread: time / wc -l", one.median / wc.median, "<= 3x", one.median / wc.median <= 3.0);
    Goal("12 h, one thread: peak memory (MiB)", MiB(one), "<= 12", MiB(one) <= 12.0);
    Goal("one thread: memory 12 h / 1.5 h", MiB(one) / MiB(oneSmall), "0.9 .. 1.1",
         MiB(one) / MiB(oneSmall) >= 0.9 && MiB(one) / MiB(oneSmall) <= 1.1);
    Goal("12 h, one thread: time / floor's", one.median / floorOne.median, "<= 1.15x",
         one.median / floorOne.median <= 1.15);
    Goal("12 h, all cores: time / floor's", cored.median / floorCored.median, "<= 1.2x",
         cored.median / floorCored.median <= 1.2);
    Goal("12 h, all cores: time / wc -l", cored.median / wc.median, "<= 1.3x", cored.median / wc.median <= 1.3);
    Goal("12 h, all cores: CPU / one thread's CPU", cored.cpuMedian / one.cpuMedian, "<= 1.3x",
         cored.cpuMedian / one.cpuMedian <= 1.3);
    Goal("12 h, floor: all cores' CPU / one thread's", floorCored.cpuMedian / floorOne.cpuMedian, "(no goal)",
         true);
    Goal("ten files: loader speed-up over one thread", oneTen.median / loaderTen.median,
         (">= " + std::to_string(0.7 * cores).substr(0, 3) + "x").c_str(),
         oneTen.median / loaderTen.median >= 0.7 * cores);
    Goal("ten files: loader peak memory (MiB)", MiB(loaderTen), "<= 60", MiB(loaderTen) <= 60.0);
    Goal("ten files: loader speed-up over pandas", pandasTen.median / loaderTen.median, "(no goal)", true);
    Goal("ten files: ten processes' speed-up over one thread", oneTen.median / separateTen.median,
         "(the machine)", true);
    Goal("12 h: the values alone, viewer's reader / wc -l", valuesViewer.median / wc.median, "(no goal)", true);
    Goal("12 h: the values alone, from_chars / wc -l", valuesStandard.median / wc.median, "(no goal)", true);
    ArchiveGoals(archives);
    return 0;
}
