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
    if (!file || closed || !error.empty())
        return file && error.empty();
    closed = true;
    return file->Commit() || Fail("Unable to write file: ");
}

bool ExportFile::Fail(const std::string& what)
{
    if (!error.empty())
        return false;
    if (file->Result().folderNotSynced)
        error = WholeFile::FolderNotSyncedText(file->Path(), file->Result());
    else
        error = what + file->Path() + (file->Error().empty() ? "" : ": " + file->Error());
    return false;
}
