#pragma once

#include <string>
#include <vector>

// An ini file by these rules: sections and keys match without
// regard to case, keys and values are trimmed of blanks, values are taken as
// they stand (no quoting, no escaping, no lists). Every call reads the file
// afresh and every write goes straight through to it, so two IniFile objects
// on one path always agree. A missing or unreadable file reads as empty; a
// write that cannot reach the file changes nothing, logs a warning and
// returns false.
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
    // "=", or starting with "[", could not be read back as itself: it is
    // refused with a logged warning, nothing is written and false returned.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // The keys of a section, in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    bool EraseSection(const std::string& section);
    bool DeleteKey(const std::string& section, const std::string& key);

private:
    std::vector<std::string> ReadLines() const;
    bool WriteLines(const std::vector<std::string>& lines) const;

    std::string path;
};
