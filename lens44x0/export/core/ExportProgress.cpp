/*
 * Tracks an export across its files. Start records the file in hand so that Fail can list it as
 * not written. Count and Pass act only on paced records. Error joins the kept failure, the files
 * not written and the unsynced folders into one text.
 */
#include "ExportProgress.h"

#include <utility>

#include "ExportFile.h"

ExportProgress::ExportProgress(SetFilename setFilename, Update update, Aside aside)
    : setFilename(std::move(setFilename)), update(std::move(update)), aside(std::move(aside))
{
}

void ExportProgress::Start(const std::string& fileName)
{
    started = fileName;
    if (setFilename)
        setFilename(fileName);
}

bool ExportProgress::Count(const DataRecord& record, ExportFile& file)
{
    if (!Paced())
        return true;
    if (!file.Good()) {
        Fail(file.Error());
        return false;
    }
    if (update && !update(record.Seconds()))
        cancelled = true;
    return !cancelled;
}

void ExportProgress::Pass(const DataRecord& record)
{
    if (Paced() && update)
        update(record.Seconds());
}

void ExportProgress::Close(ExportFile& file)
{
    bool closed = false;
    const auto close = [&] { closed = file.Close(); };
    if (aside)
        aside(close);
    else
        close();
    // A file saved with only its folder unsynced counts as closed; it is kept for the final text
    // instead of failing.
    if (!closed)
        Fail(file.Error());
    else if (WholeFile::FileOutcome result = file.Result(); result.outcome.folderNotSynced)
        unsynced.push_back(std::move(result));
}

void ExportProgress::Fail(const std::string& text)
{
    if (!failure.empty())
        return;
    failure = text;
    notWritten.push_back(started);
}

void ExportProgress::NotWritten(const std::string& fileName)
{
    notWritten.push_back(fileName);
}

std::string ExportProgress::Error() const
{
    std::string text = failure;
    // The file that failed is named in its failure; a list of it alone says no more.
    if (notWritten.size() > 1) {
        text += "\nThe export stopped there. Files not written:";
        for (const std::string& fileName : notWritten)
            text += "\n" + fileName;
    }
    if (!unsynced.empty())
        text += (text.empty() ? "" : "\n") + WholeFile::FolderNotSyncedText(unsynced);
    return text;
}

bool ExportProgress::Paced()
{
    // Paced is true on the 1001st call and then restarts, so Count checks the file and the update
    // callback only then and returns true otherwise.
    if (++count <= RecordsPerUpdate)
        return false;
    count = 0;
    return true;
}
