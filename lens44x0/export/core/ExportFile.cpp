/*
 * Wraps a WholeFile so that each failure becomes one error text: Fail keeps only the first message
 * and returns false, so Open, Good and Close end in "|| Fail(...)".
 */
#include "ExportFile.h"

bool ExportFile::Open(const std::string& path)
{
    file = std::make_unique<WholeFile>(path);
    return file->Open() || Fail("Unable to open file: ");
}

bool ExportFile::Good()
{
    return (file && file->Good()) || Fail("Unable to write file: ");
}

bool ExportFile::Close()
{
    // A repeated Close, or one after an error, commits nothing and reports the earlier outcome.
    if (!file || closed || !error.empty())
        return file && error.empty();
    closed = true;
    return file->Commit() || file->Result().folderNotSynced || Fail("Unable to write file: ");
}

WholeFile::FileOutcome ExportFile::Result() const
{
    return {file->Path(), file->Result()};
}

bool ExportFile::Fail(const std::string& what)
{
    if (error.empty())
        error = what + file->Path() + (file->Error().empty() ? "" : ": " + file->Error());
    return false;
}
