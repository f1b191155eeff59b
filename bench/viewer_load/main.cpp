// Load benchmark of the viewer's data core: a half-day 20 Hz analyzer file is
// generated in a temporary folder and loaded by the data core, counted by
// "wc -l" and read by pandas' read_csv, each in a process of its own so that
// its peak memory can be told apart. Prints the smallest, middle and largest
// wall time of five runs of each, peak memory and ratios of the medians.
#include <QString>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "DataSet.h"
#include "FileLoad.h"

namespace {

// Runs of every measured program.
constexpr int Runs = 5;

struct Run {
    double seconds = 0.0;
    long peakKiB = 0;
    bool ok = false;
};

// Runs a program and waits for it; its wall time and peak resident memory.
Run Measure(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Run run;
    if (child < 0)
        return run;
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Wall times of several runs, smallest, middle and largest, and the largest
// peak memory.
struct Series {
    double min = 0.0;
    double median = 0.0;
    double max = 0.0;
    long peakKiB = 0;
    bool ok = false;
};

Series Repeat(const std::vector<std::string>& args, int times)
{
    Series series;
    std::vector<double> seconds;
    for (int i = 0; i < times; ++i) {
        const Run run = Measure(args);
        if (!run.ok)
            return series;
        seconds.push_back(run.seconds);
        series.peakKiB = std::max(series.peakKiB, run.peakKiB);
    }
    std::sort(seconds.begin(), seconds.end());
    series.min = seconds.front();
    series.median = seconds[seconds.size() / 2];
    series.max = seconds.back();
    series.ok = true;
    return series;
}

// The child's work: load one file through the viewer's own load path.
int Load(const std::string& path, int threads)
{
    DataSet loaded(path);
    LoadDataFile(QString::fromStdString(path), loaded, {}, threads);
    DataSet shared;
    shared.TakeLoaded(loaded);
    std::uint64_t records = 0;
    for (const auto& fragment : shared.fragments)
        records += fragment->recordCount;
    std::printf("%llu records\n", static_cast<unsigned long long>(records));
    return records > 0 && loaded.GetErrorText().empty() ? 0 : 1;
}

void Print(const char* name, const Series& series)
{
    std::printf("%-24s %7.3f %7.3f %7.3f s %10.1f MiB\n", name, series.min, series.median, series.max,
                series.peakKiB / 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--load")
        return Load(argv[3], std::atoi(argv[2]));

    char pattern[] = "/tmp/viewer-load-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();

    std::printf("generating a half-day 20 Hz analyzer file (and a 1.5-hour one) ...\n");
    const auto generateStart = std::chrono::steady_clock::now();
    const std::string big = GenerateAnalyzerFile(folder, 12 * 3600);
    const std::string small = GenerateAnalyzerFile(folder, 90 * 60);
    if (big.empty() || small.empty()) {
        std::fprintf(stderr, "cannot write the data files in %s\n", folder.c_str());
        return 1;
    }
    std::printf("  %.1f s, %.1f MiB and %.1f MiB\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - generateStart).count(),
                std::filesystem::file_size(big) / 1048576.0, std::filesystem::file_size(small) / 1048576.0);

    Measure({"wc", "-l", big});  // warms the page cache
    const Series wc = Repeat({"wc", "-l", big}, Runs);
    const Series viewer = Repeat({self, "--load", big}, Runs);
    const Series viewerSmall = Repeat({self, "--load", small}, Runs);
    // The header lines before "DATAH" are skipped; "DATAH" names the columns.
    // Debian's own interpreter, where python3-pandas is installed.
    const Series pandas = Repeat({"/usr/bin/python3", "-c",
                                "import sys, pandas\n"
                                "frame = pandas.read_csv(sys.argv[1], sep='\\t', skiprows=6)\n"
                                "print(len(frame))\n",
                                big},
                                 Runs);
    std::filesystem::remove_all(folder);
    if (!wc.ok || !viewer.ok || !viewerSmall.ok || !pandas.ok) {
        std::fprintf(stderr, "a run failed: wc %d, viewer %d/%d, pandas %d\n", wc.ok, viewer.ok,
                     viewerSmall.ok, pandas.ok);
        return 1;
    }

    std::printf("\n%-24s %7s %7s %7s   %12s\n", "", "min", "median", "max", "peak memory");
    Print("wc -l", wc);
    Print("pandas read_csv", pandas);
    Print("viewer core (12 h)", viewer);
    Print("viewer core (1.5 h)", viewerSmall);
    std::printf("\nmedians:\nviewer speed-up over pandas      %6.1fx  (goal >= 10x)\n", pandas.median / viewer.median);
    std::printf("viewer time / wc -l time         %6.1fx  (goal <= 5x)\n", viewer.median / wc.median);
    std::printf("viewer memory / pandas memory    %6.3f   (goal < 0.1)\n",
                static_cast<double>(viewer.peakKiB) / static_cast<double>(pandas.peakKiB));
    std::printf("viewer memory 12 h / 1.5 h       %6.2f   (goal: about 1)\n",
                static_cast<double>(viewer.peakKiB) / static_cast<double>(viewerSmall.peakKiB));
    return 0;
}
