#pragma once

#include "LogWriter.h"

#include <chrono>
#include <functional>
#include <string>

// The end of a program, after its event loop and its windows: the work still
// under way on a disk (saves made aside, the logs' last writes and syncs) is
// waited for within a bound, the answers it hands to the interface thread
// run, and then every box asked for meanwhile, or asked for while the loop
// was ending and left unanswered, is shown, or written to standard error
// where no window can be shown. A file whose work the disk has not ended in
// time is named once; that work is left to the disk. The bound holds for the
// whole end: once a wait before this one (a log's last sync) has given up on
// a disk, the rest is waited for only a short grace (LogWriter::EndDeadline).
namespace ProgramEnd {

// Runs work, which writes the file path, on a thread of its own. The answer
// it returns runs on the interface thread once back in the event loop, or at
// Finish when the loop has ended.
void RunAside(const std::string& path, std::function<std::function<void()>()> work);

// For main, once the event loop has ended and the windows have gone.
void Finish(std::chrono::milliseconds bound = LogWriter::EndBound);

} // namespace ProgramEnd
