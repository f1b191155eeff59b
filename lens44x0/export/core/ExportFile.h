#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "WholeFile.h"

// One output file of an export, written without line-end translation to a
// temporary file beside it and put in place whole at Close, so a failed
// write or a power cut leaves the older file of that name. Keeps the text the
// user is shown when it fails; a file whose folder alone could not be synced
// is in place and has not failed.
class ExportFile {
public:
    ExportFile() = default;
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    bool Open(const std::string& path);
    // Only after Open.
    std::ostream& Stream() { return file->Stream(); }
    // False, with the error set, once a write has failed.
    bool Good();
    // Writes out what is buffered and puts the file in place; false, with
    // the error set, when that fails. May run on another thread than the
    // writes.
    bool Close();
    const std::string& Error() const { return error; }
    // The file's path and how its save ended; only after Open.
    WholeFile::FileOutcome Result() const;

private:
    bool Fail(const std::string& what);

    std::unique_ptr<WholeFile> file;
    bool closed = false;
    std::string error;
};
