#pragma once

#include <string>
#include <vector>

namespace siphon {

// One run of the outside SFTP program on a script file. While it runs, the
// runner holds a POSIX write lock on the script and its result file reads
// "running"; at its end the result file holds "ok fetched N resumed N
// replaced N" when every file was mirrored and that result is on the disk
// (its folder synced), else "failed: REASON" followed by
// one "not mirrored: PATH: REASON" line per entry it skipped; either may be
// followed by one "leftover: PATH: WHAT" line per temporary file it found of
// a file the instrument no longer lists. Each line is one text escaped
// (Escaped), so that a name or reason with a line break reads back whole; a
// plain one reads as it is. The file is always replaced whole.
struct RunResult {
    enum class State {
        // No result file (yet).
        Missing,
        Running,
        Ok,
        Failed,
    };

    State state = State::Missing;
    // The first line: the counts, or the reason after "failed: ".
    std::string summary;
    // "PATH: REASON" of every entry that was not mirrored.
    std::vector<std::string> notMirrored;
    // "PATH: WHAT" of every leftover temporary file.
    std::vector<std::string> leftovers;

    static RunResult Read(const std::string& resultFile);
    // The text of a finished run.
    std::string Text() const;
};

// The text on one line: a backslash, a line break, a carriage return and a
// tab as "\\", "\n", "\r" and "\t", any other control character as "\xHH".
std::string Escaped(const std::string& text);

// "raw_directory.txt" -> "raw_directory.result".
std::string ResultFileOf(const std::string& script);

// Writes the result file whole: a temporary file in its folder, synced,
// renamed over it, then the folder synced. Empty, or what failed: "Could not
// write RESULT: CAUSE" (the old file stays) or "Could not sync FOLDER: CAUSE"
// (the new file is in place, but a power cut may take it).
std::string WriteRunResult(const std::string& resultFile, const std::string& text);

// Takes the script's lock on a descriptor open for reading and writing;
// false when another process holds it.
bool LockScript(int fd);
// Whether a runner holds the script's lock now.
bool ScriptLocked(const std::string& script);

} // namespace siphon
