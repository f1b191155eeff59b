// The program's end: saves and log syncs still under way are waited for
// within a bound, what they have to say is said then (a box, or standard
// error without a display), SIGTERM ends the program as a close does, and a
// disk that never answers a sync is given up on, naming each file, within one
// bound for the whole end.
#include "InterfaceThread.h"
#include "LogWriter.h"
#include "LoggedWarnings.h"
#include "MessageService.h"
#include "PowerCutDisk.h"
#include "ProgramEnd.h"
#include "TerminationSignals.h"
#include "TestApplication.h"
#include "WholeFileAside.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

namespace {

const std::string Cause = "Input/output error";

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A save whose failure is said as a window says it.
void SaveSaying(const std::string& path, const std::string& bytes)
{
    SaveWholeFileAside(path, bytes, [path](const WholeFile::Outcome& outcome) {
        if (!outcome.Saved())
            MessageService::Show("Could not save " + path + ": " + outcome.error, "Error", MsgButtons::Ok,
                                 MsgIcon::Error);
    });
}

std::vector<std::string> Texts(const ScriptedResponder& boxes)
{
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : boxes.Shown())
        texts.push_back(box.text);
    std::sort(texts.begin(), texts.end());
    return texts;
}

class ProgramEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        if (!disk.Mounted())
            GTEST_SKIP() << "needs root and /dev/fuse to mount the power-cut disk";
        const WholeFile::Outcome saved = WholeFile::Save(Path(), "old");
        ASSERT_TRUE(saved.Saved()) << saved.error;
    }
    std::string Path() const { return disk.Path() + "/saved.k4x"; }

    PowerCutDisk disk;
};

// A save that fails as the program ends, its event loop over: the end waits
// for it and says the file and the cause, in a box or, with no display, on
// standard error; the old file stays and no temporary file.
TEST_F(ProgramEndTest, SaveFailingAtTheEndIsSaid)
{
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "box" : "standard error");
        ScopedScriptedResponder boxes;
        if (!display)
            MessageService::SetResponder(nullptr);
        LoggedWarnings warnings;
        ASSERT_TRUE(disk.SlowFsync(100));
        ASSERT_TRUE(disk.FailNextFsync());
        SaveSaying(Path(), "new");
        ProgramEnd::Finish();
        const std::string said = "Could not save " + Path() + ": " + Cause;
        if (display)
            EXPECT_EQ(Texts(*boxes), std::vector<std::string>{said});
        else
            EXPECT_TRUE(warnings.Any("Error: " + said));
        EXPECT_EQ(ReadAll(Path()), "old");
        EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"saved.k4x"});
    }
}

// SIGTERM while a save runs ends the event loop through the close given; the
// save then finishes (and survives a cut), or fails and is said; no
// temporary file stays.
TEST_F(ProgramEndTest, TerminationWhileASaveRuns)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "saving");
        ScopedScriptedResponder boxes;
        ASSERT_TRUE(disk.SlowFsync(100));
        if (fails) {
            ASSERT_TRUE(disk.FailNextFsync());
        }
        SaveSaying(Path(), fails ? "lost" : "new");
        bool closed = false;
        {
            const TerminationSignals endSignals([&closed] {
                closed = true;
                QCoreApplication::quit();
            });
            QTimer::singleShot(0, [] { ::raise(SIGTERM); });
            QCoreApplication::exec();
        }
        ProgramEnd::Finish();
        EXPECT_TRUE(closed);
        ASSERT_TRUE(disk.Cut());
        EXPECT_EQ(ReadAll(Path()), "new");
        EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"saved.k4x"});
        EXPECT_EQ(Texts(*boxes), fails ? std::vector<std::string>{"Could not save " + Path() + ": " + Cause}
                                       : std::vector<std::string>{});
    }
}

// A box asked for while the event loop ends cannot be answered then: it is
// shown at the end (here, with no display, on standard error).
TEST_F(ProgramEndTest, BoxAskedAsTheLoopEndsIsShownAtTheEnd)
{
    LoggedWarnings warnings;
    QTimer::singleShot(0, [] {
        QCoreApplication::quit();
        MessageService::Show("Unable to write export.txt: No space left on device", "Error", MsgButtons::Ok,
                             MsgIcon::Error);
    });
    QCoreApplication::exec();
    EXPECT_FALSE(warnings.Any("export.txt"));
    ProgramEnd::Finish();
    EXPECT_TRUE(warnings.Any("Error: Unable to write export.txt: No space left on device"));
}

// On a disk that never answers a sync: a log waited for before the end, with
// 100 ms (as at the PC log's Stop), one left to the end and a save, the end
// then given bound; what is said.
std::vector<std::string> EndOnAHungDisk(const PowerCutDisk& disk, const std::string& saved,
                                        std::chrono::milliseconds bound)
{
    ScopedScriptedResponder boxes;
    EXPECT_TRUE(disk.HangFsync());
    for (const char* name : {"waited.txt", "left.txt"}) {
        const std::string log = disk.Path() + "/" + name;
        LogWriter sync;
        sync.SetFailureHandler([](const LogWriter::Failure& failure) {
            RunOnInterfaceThread([failure] {
                MessageService::Show("Unable to write to file: " + failure.path + ": " + failure.reason, "Error");
            });
        });
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        std::string reason;
        // No folder sync: a held one would hold up every lookup in the
        // folder, the control file's too.
        const LogWriter::Id id = sync.Add(log, fd, false, reason);
        EXPECT_NE(id, 0u) << reason;
        sync.Append(id, "A\n");
        if (log.find("waited") != std::string::npos)
            sync.WaitUntilSynced(std::chrono::milliseconds(100));
    }
    SaveSaying(saved, "new");
    ProgramEnd::Finish(bound);
    EXPECT_TRUE(disk.ReleaseFsync());
    return Texts(*boxes);
}

// The logs' last wait and the end give up after their bound and name each
// file that may not be on the disk, once.
TEST_F(ProgramEndTest, DiskThatNeverAnswersIsGivenUpOnNamingEachFile)
{
    const std::string late = ": the disk did not finish a sync within 1 s";
    EXPECT_EQ(EndOnAHungDisk(disk, Path(), std::chrono::milliseconds(100)),
              (std::vector<std::string>{
                  "Could not save " + Path() + late + ".",
                  "Unable to write to file: " + disk.Path() + "/left.txt" + late,
                  "Unable to write to file: " + disk.Path() + "/waited.txt" + late,
              }));
}

// One bound for the whole end: once the log's wait has given up on the disk,
// the end does not wait for that log again and waits for the rest only a
// short grace, however long its own bound; each file is named once.
TEST_F(ProgramEndTest, AWaitThatGaveUpLeavesTheEndOnlyAGrace)
{
    const std::chrono::milliseconds bound = std::chrono::hours(1);
    const std::string late = ": " + LogWriter::NotInTime(bound);
    EXPECT_EQ(EndOnAHungDisk(disk, Path(), bound),
              (std::vector<std::string>{
                  "Could not save " + Path() + late + ".",
                  "Unable to write to file: " + disk.Path() + "/left.txt" + late,
                  "Unable to write to file: " + disk.Path() + "/waited.txt: the disk did not finish a sync within 1 s",
              }));
}

} // namespace
