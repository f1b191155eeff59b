// Export benchmark of the viewer: a quarter-day and a half-day 20 Hz analyzer
// file are generated in a temporary folder; each export (TOB1, TOB1 in half
// hours, text with the time-column masks 12 and 63, diagnostics) runs
// headless in a process of its own after the program's one-thread load, so
// that its time and the memory it adds can be told apart. pandas' to_csv of
// the loaded frame is the yardstick for the text export. TOB1 exports of
// archives of 1000, 4000 and 16000 entries of 150 records each show that an
// export grows with its entries alone ("--archives" runs just these).
#include <QString>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "DataSet.h"
#include "DiagnosticsExport.h"
#include "ExportRun.h"
#include "FileLoad.h"
#include "LoadAverage.h"
#include "ManyEntryArchive.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident size of this process as getrusage reports it, in KiB on Linux; it never drops, so
// a later reading includes the load's peak.
long PeakKiB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Sums the sizes of regular files directly inside folder, without descending into subfolders.
std::uint64_t OutputBytes(const std::string& folder)
{
    std::uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        bytes += entry.is_regular_file() ? entry.file_size() : 0;
    return bytes;
}

// The child's work: load the file through the viewer's load path on one
// thread, then (unless kind is "load") export it into folder. Prints
// "load SECONDS PEAK_KIB" and "export SECONDS PEAK_KIB RECORDS OUTPUT_BYTES".
int Child(const std::string& kind, const std::string& path, const std::string& folder)
{
    // The load time covers building the DataSet, LoadDataFile and TakeLoaded.
    auto start = Clock::now();
    DataSet shared;
    {
        DataSet loaded(path);
        LoadDataFile(QString::fromStdString(path), loaded);
        shared.TakeLoaded(loaded);
    }
    std::uint64_t records = 0;
    for (const auto& fragment : shared.fragments)
        records += fragment->Tag() == "DATA" ? fragment->RecordCount() : 0;
    std::printf("load %.6f %ld\n", Since(start), PeakKiB());
    // A load-only child exits 1 when no DATA record was read, which Measure turns into a failed
    // run.
    if (kind == "load")
        return records > 0 ? 0 : 1;

    const ExportSource source = ExportSource::Take(shared, "AB12-0345", "DATA");
    ExportProgress progress(nullptr, nullptr);
    // The clock restarts after the source is taken, so building it is timed with neither the load
    // nor the export.
    start = Clock::now();
    if (kind == "tob1")
        ExportRun(source, progress).Tob1(folder + "/out.tob1", 0);
    else if (kind == "tob1-halfhours")
        ExportRun(source, progress).Tob1(folder + "/out.tob1", 1800);
    else if (kind == "text12")
        ExportRun(source, progress).Text(folder + "/out.txt", 0, 12);
    else if (kind == "text63")
        ExportRun(source, progress).Text(folder + "/out.txt", 0, 63);
    else if (kind == "diagnostics")
        DiagnosticsExport(source, progress).Run(folder + "/out.txt");
    else
        return 2;
    const double seconds = Since(start);
    // An export error goes to stderr and exits 1, so the parent gets no export line and a failed
    // run.
    if (!progress.Error().empty()) {
        std::fprintf(stderr, "%s\n", progress.Error().c_str());
        return 1;
    }
    // OUTPUT_BYTES covers every file in folder, which the parent empties before each child.
    std::printf("export %.6f %ld %llu %llu\n", seconds, PeakKiB(), static_cast<unsigned long long>(records),
                static_cast<unsigned long long>(OutputBytes(folder)));
    return 0;
}

// One child's measurements; a field stays zero when its line was not printed, and ok holds only
// when the command exited with status 0.
struct Result {
    bool ok = false;
    double loadSeconds = 0.0;
    long loadPeakKiB = 0;
    double seconds = 0.0;
    long peakKiB = 0;
    unsigned long long records = 0;
    unsigned long long outBytes = 0;
};

// Runs a command and collects what a child of this program printed.
Result Measure(const std::string& command)
{
    Result result;
    // Only the command's standard output is read; its stderr goes straight to this process's.
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        double seconds = 0.0;
        long peak = 0;
        unsigned long long records = 0;
        unsigned long long bytes = 0;
        // Each line is matched against the formats in turn; a later line of the same kind
        // overwrites an earlier one, and other lines are ignored.
        if (std::sscanf(line, "load %lf %ld", &seconds, &peak) == 2) {
            result.loadSeconds = seconds;
            result.loadPeakKiB = peak;
        } else if (std::sscanf(line, "export %lf %ld %llu %llu", &seconds, &peak, &records, &bytes) == 4) {
            result.seconds = seconds;
            result.peakKiB = peak;
            result.records = records;
            result.outBytes = bytes;
        } else if (std::sscanf(line, "to_csv %lf", &seconds) == 1) {
            result.seconds = seconds;
        }
    }
    result.ok = pclose(pipe) == 0;
    return result;
}

struct Stats {
    double min = 0.0, median = 0.0, max = 0.0;
};

// Sorts its own copy and needs at least one value; for an even count the median is the upper
// middle, so for 1, 2, 3, 4 it is 3.
Stats Of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// TOB1 exports of archives of many short entries: each entry is a section of
// its own, read again through its own cursor.
bool BenchArchives(const std::string& folder, int runs,
                   const std::function<Result(const std::string&, const std::string&)>& child)
{
    struct Row {
        int entries;
        Stats seconds;
    };
    std::vector<Row> rows;
    for (const int entries : BenchArchiveEntries) {
        const std::string archive = WriteBenchArchive(folder, entries);
        if (archive.empty())
            return false;
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const Result run = child("tob1", archive);
            // An export that wrote no bytes counts as failed, and any failure stops the whole
            // archive benchmark.
            if (!run.ok || run.outBytes == 0) {
                std::fprintf(stderr, "the export of %d entries failed\n", entries);
                return false;
            }
            times.push_back(run.seconds);
        }
        // Each archive is deleted after its runs, before the next, larger one is written.
        std::filesystem::remove(archive);
        rows.push_back({entries, Of(times)});
    }
    std::printf("\n%-28s %24s %18s\n", "TOB1 export of an archive", "seconds min/median/max", "ms per entry");
    for (const Row& row : rows) {
        const std::string name = std::to_string(row.entries) + " entries";
        std::printf("%-28s %7.3f %7.3f %7.3f s %18.3f\n", name.c_str(), row.seconds.min, row.seconds.median,
                    row.seconds.max, 1e3 * row.seconds.median / row.entries);
    }
    // rows follows BenchArchiveEntries order, so front holds 1000 and back 16000 entries.
    const Row& small = rows.front();
    const Row& large = rows.back();
    // Ratio of per-entry median times, largest archive to smallest: 24 s for 16000 entries and 1.2
    // s for 1000 give 1.5 ms over 1.2 ms, 1.25, which meets the goal.
    const double ratio = large.seconds.median / large.entries / (small.seconds.median / small.entries);
    std::printf("\ngoal: time per entry, %d / %d entries %.2f  <= 1.5x  %s\n", large.entries, small.entries, ratio,
                ratio <= 1.5 ? "met" : "missed");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Child mode: argv[2] is the kind, argv[3] the input file and argv[4] the output folder; the
    // parent starts this form of itself for every measured run.
    if (argc == 5 && std::string(argv[1]) == "--child")
        return Child(argv[2], argv[3], argv[4]);

    // mkdtemp replaces the Xs in pattern in place with the name of a newly created folder.
    char pattern[] = "/tmp/viewer-export-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    const std::string out = folder + "/out";
    // The parent reruns this very executable as each child, by its resolved path.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const bool archivesOnly = argc >= 2 && std::string(argv[1]) == "--archives";
    const int runsArgument = archivesOnly ? 2 : 1;
    // The run count is the first argument, or the second after --archives; it defaults to 3, and
    // anything atoi reads as below 1, such as a non-number, becomes 1.
    const int runs = argc > runsArgument ? std::max(1, std::atoi(argv[runsArgument])) : 3;

    // Each child gets an emptied out folder, so the bytes it reports are its own output alone.
    auto child = [&](const std::string& kind, const std::string& path) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        return Measure("'" + self + "' --child " + kind + " '" + path + "' '" + out + "'");
    };
    std::printf("load average before: %s\n", LoadAverage().c_str());
    // With --archives only the archive benchmark runs, then the folder is removed.
    if (archivesOnly) {
        const bool done = BenchArchives(folder, runs, child);
        std::printf("load average after: %s\n", LoadAverage().c_str());
        std::filesystem::remove_all(folder);
        return done ? 0 : 1;
    }

    std::printf("generating a half-day and a quarter-day 20 Hz analyzer file ...\n");
    // 12 * 3600 = 43200 s, a half day; the small file gets 21600 s.
    const std::string big = GenerateAnalyzerFile(folder, 12 * 3600);
    const std::string small = GenerateAnalyzerFile(folder, 6 * 3600);
    if (big.empty() || small.empty()) {
        std::fprintf(stderr, "cannot write the data files in %s\n", folder.c_str());
        return 1;
    }
    // Size of the big file in units of 10^6 bytes, the base for the MB/s in column.
    const double inMB = std::filesystem::file_size(big) / 1e6;
    std::printf("  %.1f MB and %.1f MB; %d runs each\n\n", inMB, std::filesystem::file_size(small) / 1e6, runs);

    std::vector<double> loads;
    for (int i = 0; i < runs; ++i) {
        const Result load = child("load", big);
        if (!load.ok) {
            std::fprintf(stderr, "the load failed\n");
            return 1;
        }
        loads.push_back(load.loadSeconds);
    }
    const Stats load = Of(loads);
    // pandas: the time of to_csv alone, after read_csv.
    std::vector<double> csv;
    for (int i = 0; i < runs; ++i) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        // read_csv skips six lines before the column row; only the to_csv call is timed, and a
        // failed run, such as one without pandas, is left out of csv.
        const Result run = Measure("/usr/bin/python3 -c '"
                                   "import sys, time, pandas\n"
                                   "frame = pandas.read_csv(sys.argv[1], sep=\"\\t\", skiprows=6)\n"
                                   "start = time.monotonic()\n"
                                   "frame.to_csv(sys.argv[2], sep=\"\\t\", index=False)\n"
                                   "print(\"to_csv %f\" % (time.monotonic() - start))\n' '" +
                                   big + "' '" + out + "/pandas.txt'");
        if (run.ok)
            csv.push_back(run.seconds);
    }
    std::printf("one-thread load (12 h)     min %.3f  median %.3f  max %.3f s\n", load.min, load.median, load.max);
    if (!csv.empty()) {
        const Stats c = Of(csv);
        std::printf("pandas to_csv (12 h)       min %.3f  median %.3f  max %.3f s\n", c.min, c.median, c.max);
    } else {
        std::printf("pandas to_csv              not available (python3-pandas)\n");
    }

    std::printf("\n%-15s %24s %10s %8s %8s %10s %10s %8s\n", "export (12 h)", "seconds min/median/max", "records/s",
                "MB/s in", "MB/s out", "added MiB", "6 h MiB", "x load");
    bool failed = false;
    // Each kind runs runs times on the 12 h file, then once on the 6 h file for the 6 h MiB
    // column.
    for (const char* kind : {"tob1", "tob1-halfhours", "text12", "text63", "diagnostics"}) {
        std::vector<double> times;
        Result last;
        for (int i = 0; i < runs; ++i) {
            last = child(kind, big);
            // The first failed run stops the 12 h runs of this kind; it still gets its 6 h run,
            // then is reported failed and the next kind is tried.
            if (!last.ok)
                break;
            times.push_back(last.seconds);
        }
        const Result quarter = child(kind, small);
        if (!last.ok || !quarter.ok) {
            std::fprintf(stderr, "%s failed\n", kind);
            failed = true;
            continue;
        }
        const Stats t = Of(times);
        // Added MiB is the export peak minus the load peak of the same child: 900000 KiB after
        // 800000 KiB gives 97.7 MiB; x load divides the export median by the load median.
        std::printf("%-15s %7.3f %7.3f %7.3f s %10.0f %8.1f %8.1f %10.1f %10.1f %8.2f", kind, t.min, t.median, t.max,
                    last.records / t.median, inMB / t.median, last.outBytes / 1e6 / t.median,
                    (last.peakKiB - last.loadPeakKiB) / 1024.0, (quarter.peakKiB - quarter.loadPeakKiB) / 1024.0,
                    t.median / load.median);
        // rfind at position 0 tests for the prefix text; a ratio above 1 means the text export
        // beat to_csv.
        if (!csv.empty() && std::string(kind).rfind("text", 0) == 0)
            std::printf("   to_csv / text %.1fx", Of(csv).median / t.median);
        std::printf("\n");
    }
    std::printf("\ngoals: TOB1 and diagnostics within 2x the load; text at least 3x faster than to_csv;\n"
                "       added memory the same for the 6 h and the 12 h file\n\n");
    // BenchArchives stands left of ||, so it runs even after an export failure.
    failed = !BenchArchives(folder, runs, child) || failed;
    std::printf("load average after: %s\n", LoadAverage().c_str());
    std::filesystem::remove_all(folder);
    return failed ? 1 : 0;
}
