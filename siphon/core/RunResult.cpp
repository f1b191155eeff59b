/*
 * Reads and writes a script run's result file, and tests the lock that marks a run under way.
 * Escaped and Unescaped turn text into one line and back through the Named table and "\xHH" codes.
 * Read parses the first line into a state and summary and sorts later lines by prefix; Text builds
 * the same lines again. WriteRunResult replaces the file through a synced temporary file and a
 * rename, and the lock functions use fcntl record locks over the whole script.
 */
#include "RunResult.h"

#include "FileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace siphon {

namespace {

const std::string FailedPrefix = "failed: ";
const std::string NotMirroredPrefix = "not mirrored: ";
const std::string LeftoverPrefix = "leftover: ";

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Characters written as a backslash and a letter; other control characters
// as "\xHH".
const std::pair<char, char> Named[] = {{'\\', '\\'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};

bool IsHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The text of an escaped line; a backslash that starts no escape stands for
// itself.
std::string Unescaped(const std::string& line)
{
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A backslash that ends the line is kept as it is, since no letter follows it.
        if (line[i] != '\\' || i + 1 == line.size()) {
            text += line[i];
            continue;
        }
        // Matched on the letter: a backslash followed by 'n' gives a line break, and two
        // backslashes give one.
        const auto named = std::find_if(std::begin(Named), std::end(Named),
                                        [&](const std::pair<char, char>& pair) { return pair.second == line[i + 1]; });
        if (named != std::end(Named)) {
            text += named->first;
            ++i;
        } else if (line[i + 1] == 'x' && i + 3 < line.size() && IsHex(line[i + 2]) && IsHex(line[i + 3])) {
            text += static_cast<char>(std::strtol(line.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            // Unknown escape such as "\q": the backslash is kept, and the letter is copied on the
            // next pass.
            text += line[i];
        }
    }
    return text;
}

} // namespace

std::string Escaped(const std::string& text)
{
    std::string line;
    for (const char c : text) {
        const auto named = std::find_if(std::begin(Named), std::end(Named),
                                        [c](const std::pair<char, char>& pair) { return pair.first == c; });
        if (named != std::end(Named)) {
            line += '\\';
            line += named->second;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            line += code;
        } else {
            line += c;
        }
    }
    return line;
}

RunResult RunResult::Read(const std::string& resultFile)
{
    RunResult result;
    std::ifstream in(resultFile);
    std::string line;
    // A missing, unreadable or empty file reads as Missing.
    if (!in || !std::getline(in, line))
        return result;
    if (line == "running") {
        result.state = State::Running;
        return result;
    }
    // Any first line that starts with "ok" counts as success, and the whole line is the summary;
    // anything else fails, with "failed: " dropped when present.
    if (StartsWith(line, "ok")) {
        result.state = State::Ok;
        result.summary = Unescaped(line);
    } else {
        result.state = State::Failed;
        result.summary = Unescaped(StartsWith(line, FailedPrefix) ? line.substr(FailedPrefix.size()) : line);
    }
    // Lines with neither prefix are ignored.
    while (std::getline(in, line)) {
        if (StartsWith(line, NotMirroredPrefix))
            result.notMirrored.push_back(Unescaped(line.substr(NotMirroredPrefix.size())));
        else if (StartsWith(line, LeftoverPrefix))
            result.leftovers.push_back(Unescaped(line.substr(LeftoverPrefix.size())));
    }
    return result;
}

std::string RunResult::Text() const
{
    switch (state) {
    case State::Missing:
        return {};
    case State::Running:
        return "running\n";
    case State::Ok:
    case State::Failed:
        break;
    }
    // Ok writes the summary alone, so Read sees it start with "ok" again; Failed adds the prefix
    // that Read strips.
    std::string text = (state == State::Failed ? FailedPrefix : "") + Escaped(summary) + "\n";
    for (const std::string& entry : notMirrored)
        text += NotMirroredPrefix + Escaped(entry) + "\n";
    for (const std::string& leftover : leftovers)
        text += LeftoverPrefix + Escaped(leftover) + "\n";
    return text;
}

std::string ResultFileOf(const std::string& script)
{
    const std::string ending = ".txt";
    // Only a name longer than ".txt" loses the ending: a script named exactly ".txt" gives
    // ".txt.result".
    if (script.size() > ending.size() && script.compare(script.size() - ending.size(), ending.size(), ending) == 0)
        return script.substr(0, script.size() - ending.size()) + ".result";
    return script + ".result";
}

std::string WriteRunResult(const std::string& resultFile, const std::string& text)
{
    const std::string temporary = resultFile + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : WriteAll(fd, text);
    if (fd >= 0 && error == 0 && ::fsync(fd) != 0)
        error = errno;
    // Close is tried even after a failure, but its error counts only when nothing failed before
    // it.
    if (fd >= 0 && ::close(fd) != 0 && error == 0)
        error = errno;
    // Renamed only once the bytes are synced, so a reader sees either the old file or the whole
    // new one.
    if (error == 0 && std::rename(temporary.c_str(), resultFile.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return "Could not write " + resultFile + ": " + std::strerror(error);
    }
    const std::string folder = FolderOf(resultFile);
    // The folder is synced so the rename itself outlasts a power cut; by now the new file is
    // already in place.
    error = SyncFolder(folder);
    return error == 0 ? std::string() : "Could not sync " + folder + ": " + std::strerror(error);
}

bool LockScript(int fd)
{
    // l_start and l_len stay zero, so the lock covers the whole file however far it grows; F_SETLK
    // fails at once instead of waiting.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

bool ScriptLocked(const std::string& script)
{
    const int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Locks are per process: one this process holds is not reported, and closing this descriptor
    // would release it.
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace siphon
