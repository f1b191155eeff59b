#pragma once

#include "WholeFile.h"

#include <optional>
#include <string>
#include <vector>

// An ini file by these rules: sections and keys match without
// regard to case, keys and values are trimmed of blanks, values are taken as
// they stand (no quoting, no escaping, no lists). Every call reads the file
// afresh and every write goes straight through to it, so two IniFile objects
// on one path always agree; only a batch holds writes back until its commit.
// A missing or unreadable file reads as empty; a write that cannot reach the
// file changes nothing, logs a warning and returns false; one whose file is in
// place but whose folder could not be synced logs that and returns false too.
// LastWrite tells them apart.
class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& FileName() const { return path; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // One optional sign, then decimal digits or hexadecimal ones after "0x"
    // or "$"; anything else, or a number outside int, gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // A stored integer other than 0 is true.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // Line breaks in the value are dropped (with a logged warning): a value
    // is always one line. A section or key name holding a line break, "]" or
    // "=", starting with "[" or with a blank (space, TAB, VT, FF) at either
    // end, and a key starting with ";" or "#", could not be read back as
    // itself: it is refused with a logged warning, nothing is written and
    // false returned.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // The keys of a section, in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    bool EraseSection(const std::string& section);
    bool DeleteKey(const std::string& section, const std::string& key);

    // From here on this object reads the file once and keeps the writes that
    // follow in memory (reading them back) until Commit.
    void BeginBatch();
    // Writes the batch's changes with one synced write and one rename, and
    // ends the batch. True when there was nothing to write.
    bool Commit();

    // How the last write of the file ended.
    const WholeFile::Outcome& LastWrite() const { return lastWrite; }

private:
    std::vector<std::string> ReadLines() const;
    bool Store(std::vector<std::string> lines);
    bool WriteLines(const std::vector<std::string>& lines);

    std::string path;
    std::optional<std::vector<std::string>> batch;
    bool batchChanged = false;
    WholeFile::Outcome lastWrite;
};
