#pragma once

#include "FakeInstrument.h"
#include "LinkProxy.h"
#include "SiphonHome.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>

// Bytes of a file the instrument writes, changed in place as the tests need.
inline std::string Pattern(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i % 61);
    return bytes;
}

// The script runner, run as siphon runs it, against the fake instrument.
class RunnerTest : public SiphonHomeTest {
protected:
    void SetUp() override
    {
        SiphonHomeTest::SetUp();
        std::string reason;
        if (!FakeInstrument::Available(reason))
            GTEST_SKIP() << reason;
        instrument = std::make_unique<FakeInstrument>();
        local = folder.path + "/field data";
        QDir().mkpath(QString::fromStdString(local));
        scripts = folder.path;
    }

    std::string Script(const std::string& fingerprint, const std::string& extra = "") const
    {
        return "option batch on\r\noption confirm off\r\nopen -hostkey=" + fingerprint + " sftp://orvan@127.0.0.1:"
             + std::to_string(port ? port : instrument->Port(0)) + "\r\n" + extra + "synchronize local " + local
             + "/raw /home/orvan/data/raw/\r\nexit\r\n";
    }

    // Starts the runner on that script, named after name.
    void Start(QProcess& runner, const std::string& text, const std::string& name = "raw_directory") const
    {
        const std::string script = scripts + "/" + name + ".txt";
        WriteAll(script, text);
        QFile::remove(QString::fromStdString(scripts + "/" + name + ".result"));
        runner.start(KV_BINARY_DIR "/bin/sftp-script-runner", {QString::fromStdString("/script=" + script)});
        runner.write((instrument->Password() + "\n").c_str());
        // Handed over now: the test may wait for something else next.
        runner.waitForBytesWritten(10000);
        runner.closeWriteChannel();
    }

    // Runs the runner through a proxy that cuts the link after the
    // instrument's first bytes: the run fails. Its result file.
    std::string RunCutAfter(std::uint64_t bytes)
    {
        LinkProxy proxy(instrument->Port(0));
        proxy.CutAfter(bytes);
        port = proxy.Port();
        const auto [status, result] = Run();
        port = 0;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(result.rfind("failed: ", 0), 0u) << result;
        return result;
    }

    // Starts the runner through proxy, which holds the instrument's bytes
    // after the first ones; whether it held them.
    bool StartHeld(QProcess& runner, LinkProxy& proxy, std::uint64_t bytes, const std::string& name = "raw_directory")
    {
        proxy.HoldAfter(bytes);
        port = proxy.Port();
        Start(runner, Script(instrument->Fingerprint()), name);
        port = 0;
        return proxy.WaitHeld(std::chrono::seconds(60));
    }

    // Runs the runner held after its first 256 KiB while path is written
    // again in place with bytes, at modified, as one write (the instrument's
    // processes wait meanwhile); its exit status and result file.
    std::pair<int, std::string> RunRewriting(const std::string& path, const std::string& bytes, long long modified)
    {
        LinkProxy proxy(instrument->Port(0));
        QProcess runner;
        if (!StartHeld(runner, proxy, 256 << 10))
            return {-1, "not held"};
        instrument->Freeze();
        WriteAll(path, bytes);
        SetModified(path, modified);
        instrument->Thaw();
        proxy.Release();
        return Finished(runner);
    }

    // The runner's exit status and result file, once it ended.
    std::pair<int, std::string> Finished(QProcess& runner, const std::string& name = "raw_directory") const
    {
        if (!runner.waitForFinished(120000))
            return {-1, "still running"};
        return {runner.exitCode(), ReadAll(scripts + "/" + name + ".result")};
    }

    // Runs the runner on that script; its exit status and result file.
    std::pair<int, std::string> Run(const std::string& text) const
    {
        QProcess runner;
        Start(runner, text);
        return Finished(runner);
    }

    std::pair<int, std::string> Run() const { return Run(Script(instrument->Fingerprint())); }

    // The instrument's file and its local copy hold the same bytes.
    void ExpectMirrored(const std::string& name) const
    {
        EXPECT_EQ(ReadAll(local + "/raw/" + name), ReadAll(instrument->DataPath("raw/" + name))) << name;
    }

    static long long Modified(const std::string& path)
    {
        return QFileInfo(QString::fromStdString(path)).lastModified().toSecsSinceEpoch();
    }

    static void SetModified(const std::string& path, long long seconds)
    {
        const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    std::set<std::string> LocalNames() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(local + "/raw"))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::unique_ptr<FakeInstrument> instrument;
    TempFolder folder;
    std::string local;
    // The folder of the scripts and their result files.
    std::string scripts;
    // The port the script names, when not the instrument's own.
    int port = 0;
};
