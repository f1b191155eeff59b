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

bool PcLogSession::Start(const Run& run, std::string& failedPath)
{
    Stop();
    fileName.emplace(run.path);
    countdown = SplitCountdown(run.durationMinutes);
    comments = run.comments;
    chosenItems = run.items;
    std::vector<std::string> labels;
    for (const Item* item : chosenItems)
        labels.push_back(item->GetLabel());
    columnLine = PcLogLayout::ColumnLine(labels);

    std::string path;
    if (!OpenNextFile(path)) {
        failedPath = path;
        return false;
    }
    logging = true;
    return true;
}

void PcLogSession::Stop()
{
    logging = false;
    splitWarned = false;
    writtenPath.clear();
    file.Close();
}

void PcLogSession::LogRecord()
{
    if (!logging)
        return;
    if (countdown.Advance(InstrumentTime())) {
        std::string path;
        if (!OpenNextFile(path)) {
            countdown.RetryNextMinute();
            if (!splitWarned) {
                splitWarned = true;
                if (onSplitFailed)
                    onSplitFailed(path);
            }
        }
    }
    std::vector<std::string> values;
    values.reserve(chosenItems.size());
    for (const Item* item : chosenItems)
        values.push_back(item->GetNode() ? item->GetNode()->GetValue() : std::string());
    if (writtenPath.empty() || file.WriteLine(PcLogLayout::Record(values)))
        return;
    const std::string failedPath = writtenPath;
    writtenPath.clear();
    file.Close();
    countdown.RetryNextMinute();
    if (onWriteFailed)
        onWriteFailed(failedPath);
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
    if (date && time)
        return fileName->Stamped(LogFileName::Stamp(*date, *time));
    const std::tm local = localNow();
    return fileName->Stamped(LogFileName::Stamp({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                                                {local.tm_hour, local.tm_min, local.tm_sec}));
}

bool PcLogSession::OpenNextFile(std::string& path)
{
    path = NextFilePath();
    if (!file.Open(path))
        return false;
    if (!WriteHeader() || !file.WriteLine(columnLine)) {
        writtenPath.clear();
        file.Close();
        return false;
    }
    writtenPath = path;
    splitWarned = false;
    if (onFileOpened)
        onFileOpened(path);
    countdown.Arm(InstrumentTime());
    return true;
}

bool PcLogSession::WriteHeader()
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
        pcTime = DateTimeText(localNow(), false);
    }
    for (const std::string& line : PcLogLayout::HeaderLines(modelKind, header, pcTime, comments)) {
        if (!file.WriteLine(line))
            return false;
    }
    return true;
}
