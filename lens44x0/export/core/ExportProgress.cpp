#include "ExportProgress.h"

#include <utility>

#include "ExportFile.h"

ExportProgress::ExportProgress(SetFilename setFilename, Update update, Aside aside)
    : setFilename(std::move(setFilename)), update(std::move(update)), aside(std::move(aside))
{
}

void ExportProgress::Start(const std::string& fileName) const
{
    if (setFilename)
        setFilename(fileName);
}

bool ExportProgress::Count(const DataRecord& record, ExportFile& file)
{
    if (++count <= RecordsPerUpdate)
        return true;
    count = 0;
    if (!file.Good()) {
        Fail(file.Error());
        return false;
    }
    if (update && !update(record.Seconds()))
        cancelled = true;
    return !cancelled;
}

void ExportProgress::Close(ExportFile& file)
{
    bool closed = false;
    const auto close = [&] { closed = file.Close(); };
    if (aside)
        aside(close);
    else
        close();
    if (!closed)
        Fail(file.Error());
}

void ExportProgress::Fail(const std::string& text)
{
    if (error.empty())
        error = text;
}
