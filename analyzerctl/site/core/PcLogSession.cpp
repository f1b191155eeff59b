/*
 * Runs PC logging. Start fixes the run's items, column line and file-name pattern, then opens the
 * first file. Each LogRecord advances a SplitCountdown with the instrument time read from the
 * tree, opens a newly stamped file when one is due, and writes one record of the items' node
 * values. Files are written through a LogWriter whose failures come back through LogFailed. Report
 * and the reported flag keep a failure that leaves no damage from being told more than once until
 * a file opens again.
 */
#include "PcLogSession.h"

#include "Item.h"
#include "PcLogLayout.h"
#include "TextFormat.h"
#include "xnode.h"
#include "xtree.h"

namespace {

const char* const TimePath = "(KV4410(Data(Time)";
const char* const DatePath = "(KV4410(Data(Date)";

} // namespace

PcLogSession::PcLogSession(const xtree* tree, ModelKind modelKind, LocalClock localNow)
    : tree(tree), modelKind(modelKind), localNow(std::move(localNow))
{
}

std::tm PcLogSession::SystemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool PcLogSession::Start(const Run& run, Failure& failure)
{
    // Stopping first means a Start on a running session closes the current file and clears its
    // state before the new run begins.
    Stop();
    fileName.emplace(run.path);
    countdown = SplitCountdown(run.durationMinutes);
    comments = run.comments;
    chosenItems = run.items;
    std::vector<std::string> labels;
    for (const Item* item : chosenItems)
        labels.push_back(item->GetLabel());
    columnLine = PcLogLayout::ColumnLine(labels);

    // OpenNextFile also arms the countdown; on failure logging stays false, so LogRecord does
    // nothing.
    if (!OpenNextFile(failure))
        return false;
    logging = true;
    return true;
}

void PcLogSession::Stop()
{
    logging = false;
    reported = false;
    CloseFile();
    writtenPath.clear();
}

void PcLogSession::CloseFile()
{
    file.Close();
}

void PcLogSession::LogRecord()
{
    if (!logging)
        return;
    std::optional<Failure> unopened;
    // If the next file fails to open, the old file stays open, because OpenNextFile closes it only
    // after success. This record still goes to the old file, and the next change of the minute
    // tries the split again.
    if (countdown.Advance(InstrumentTime())) {
        Failure failure;
        if (!OpenNextFile(failure)) {
            countdown.RetryNextMinute();
            unopened = failure;
        }
    }
    std::vector<std::string> values;
    values.reserve(chosenItems.size());
    for (const Item* item : chosenItems)
        values.push_back(item->GetNode() ? item->GetNode()->GetValue() : std::string());
    // After a write failure writtenPath is empty, so records are dropped until a file opens again.
    if (!writtenPath.empty())
        file.WriteLine(PcLogLayout::Record(values));
    if (unopened)
        Report(onSplitFailed, *unopened);
}

PcLogSession::Failure PcLogSession::FailureOf(const LogWriter::Failure& failure)
{
    if (failure.kind == LogWriter::Failure::Kind::Sync)
        return {failure.path, "Its last records may not have reached the disk.", failure.reason};
    return {failure.path, failure.cutBackReason.empty() ? "" : PcLogFile::CutBackDamage(failure.cutBackReason),
            failure.reason};
}

void PcLogSession::LogFailed(const LogWriter::Failure& failed)
{
    const Failure failure = FailureOf(failed);
    // Only a failure of the file now taking records closes it; a failure of an earlier, already
    // closed file is told but leaves the current file alone.
    if (!writtenPath.empty() && file.LogId() == failed.id) {
        CloseFile();
        writtenPath.clear();
        countdown.RetryNextMinute();
        // The records stop here: told though a failed split was told before.
        reported = false;
    }
    Report(onWriteFailed, failure);
}

void PcLogSession::Report(const std::function<void(const Failure&)>& report, const Failure& failure)
{
    // A failure that leaves damage bypasses the once-only rule and is always told.
    if (reported && failure.damage.empty())
        return;
    reported = true;
    if (report)
        report(failure);
}

std::string PcLogSession::NodeValue(const char* path) const
{
    return tree->Query(path)->GetValue();
}

std::optional<ClockTime> PcLogSession::InstrumentTime() const
{
    return ParseDataTime(NodeValue(TimePath));
}

std::string PcLogSession::NextFilePath() const
{
    const std::optional<CalendarDate> date = ParseDataDate(NodeValue(DatePath));
    const std::optional<ClockTime> time = InstrumentTime();
    // PC local time is used when either the date or the time node fails to parse. tm_year counts
    // from 1900 and tm_mon from 0, hence the +1900 and +1.
    if (date && time)
        return fileName->Stamped(LogFileName::Stamp(*date, *time));
    const std::tm local = localNow();
    return fileName->Stamped(LogFileName::Stamp({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                                                {local.tm_hour, local.tm_min, local.tm_sec}));
}

bool PcLogSession::OpenNextFile(Failure& failure)
{
    const std::string path = NextFilePath();
    PcLogFile next;
    // Opening into a local object leaves the current file untouched when the open fails.
    if (!next.Open(path, HeaderLines(), *writer)) {
        failure = {path, next.Damage(), next.Reason()};
        return false;
    }
    CloseFile();
    file = std::move(next);
    writtenPath = path;
    reported = false;
    if (onFileOpened)
        onFileOpened(path);
    // Arming counts from the new file's time and clears any retry, so splits return to the
    // duration's boundaries.
    countdown.Arm(InstrumentTime());
    return true;
}

std::vector<std::string> PcLogSession::HeaderLines() const
{
    InstrumentHeader header;
    header.serialNo = NodeValue("(KV4410(Coef(Current(SerialNo)");
    std::string pcTime;
    if (PcLogLayout::HasInstrumentHeader(modelKind)) {
        header.model = NodeValue("(KV4410(EmbeddedSW(Model)");
        header.name = NodeValue("(KV4410(Network(Name)");
        header.version = NodeValue("(KV4410(EmbeddedSW(Version)");
        header.date = NodeValue(DatePath);
        header.time = NodeValue(TimePath);
    } else {
        // The PC time text is filled only for kinds whose header does not come from the
        // instrument; PcLogLayout ignores it for the others.
        pcTime = DateTimeText(localNow(), false);
    }
    std::vector<std::string> lines = PcLogLayout::HeaderLines(modelKind, header, pcTime, comments);
    // The column line comes after the optional "Comments:" line, as the last header line.
    lines.push_back(columnLine);
    return lines;
}
