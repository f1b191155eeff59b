/*
 * Opens a log file for appending and writes its header at once through LogWriter::AppendWhole. On
 * success it registers the descriptor with a LogWriter, which takes over later writes and the
 * close. Every failure leaves the object closed, with reason set, and with damage set when the
 * file could not be restored, for the caller to report.
 */
#include "PcLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// The text of an errno value; empty for 0, when the system gave no reason.
std::string ReasonOf(int error)
{
    return error == 0 ? std::string() : std::generic_category().message(error);
}

} // namespace

std::string PcLogFile::CutBackDamage(const std::string& reason)
{
    return "It could not be cut back to its last whole line and ends in part of one (" + reason + ").";
}

bool PcLogFile::Open(const std::string& path, const std::vector<std::string>& header, LogWriter& logWriter)
{
    // Any file still open is first handed back to its writer, and the texts from the previous
    // failure are cleared.
    Close();
    damage.clear();
    reason.clear();
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // The first open never creates the file. Only when the file is missing does the second open
    // create it exclusively, so made is true only for a file this call created and may remove.
    const bool made = fd < 0 && errno == ENOENT;
    if (made)
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        reason = ReasonOf(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::string text;
    for (const std::string& line : header)
        text += line + '\n';
    // The size before the header is the length the file is cut back to when the header does not
    // fit whole.
    std::int64_t whole = status.st_size;
    int cutBackError = 0;
    const int writeError = LogWriter::AppendWhole(fd, text, whole, cutBackError);
    if (writeError) {
        reason = ReasonOf(writeError);
        ::close(fd);
        // A file this call made is removed rather than cut back; an existing file reports damage
        // only when cutting it back failed.
        if (made && ::unlink(path.c_str()) != 0)
            damage = "It could not be removed (" + ReasonOf(errno) + ").";
        else if (!made && cutBackError)
            damage = CutBackDamage(ReasonOf(cutBackError));
        return false;
    }
    std::string syncReason;
    const LogWriter::Id id = logWriter.Add(path, fd, made, syncReason);
    // An id of 0 means the writer refused the file; a file this call made is removed, and
    // syncReason becomes the reason.
    if (id == 0) {
        if (made)
            ::unlink(path.c_str());
        reason = syncReason;
        return false;
    }
    writer = &logWriter;
    logId = id;
    return true;
}

void PcLogFile::WriteLine(const std::string& line)
{
    if (writer)
        writer->Append(logId, line + '\n');
}

void PcLogFile::Close()
{
    // std::exchange sets logId to 0 while passing the old id to the writer, so LogId reports
    // closed afterwards.
    if (writer)
        writer->Close(std::exchange(logId, 0));
    writer = nullptr;
}
