#include "IniFile.h"

#include "TextFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcIni, "kv.settings")

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x))
                   == std::tolower(static_cast<unsigned char>(y));
           });
}

// The name of a "[section]" line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line)
{
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// Key and value of a "key=value" line; comments and other lines give nothing.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line)
{
    const auto trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[')
        return std::nullopt;
    const auto eq = trimmed.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(Trim(trimmed.substr(0, eq)), Trim(trimmed.substr(eq + 1)));
}

// A section or key name that a line of the file could not hold as itself: a
// line break would start another line, "[" at the start makes a section
// line, "]" ends a section name, "=" ends a key, and blanks at either end are
// trimmed when the line is read.
bool UnsafeName(std::string_view name)
{
    return (!name.empty() && name.front() == '[') || name.find_first_of("\r\n]=") != std::string_view::npos
        || Trim(name) != name;
}

// A key starting with ";" or "#" would make its line a comment.
bool UnsafeKey(std::string_view key)
{
    return UnsafeName(key) || (!key.empty() && (key.front() == ';' || key.front() == '#'));
}

// Line span [first, end) of the first section with that name: first is the
// header line; end is the next header or the end of the file.
struct SectionSpan {
    size_t first;
    size_t end;
};

std::optional<SectionSpan> FindSection(const std::vector<std::string>& lines, std::string_view section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        if (!name || !SameName(*name, section))
            continue;
        size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end]))
            ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<std::string>& lines, const SectionSpan& span,
                              std::string_view key)
{
    for (size_t i = span.first + 1; i < span.end; ++i) {
        const auto kv = KeyValue(lines[i]);
        if (kv && SameName(kv->first, key))
            return i;
    }
    return std::nullopt;
}

// Line of the key in the first section with that name.
std::optional<size_t> FindEntry(const std::vector<std::string>& lines, std::string_view section,
                                std::string_view key)
{
    const auto span = FindSection(lines, section);
    return span ? FindKey(lines, *span, key) : std::nullopt;
}

// One optional sign, then decimal digits or hexadecimal ones after "0x" or "$".
std::optional<int> ParseInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    // Unsigned, so a second sign is not read as part of the digits.
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    if (magnitude > 0xFFFFFFFFULL)
        return std::nullopt;
    long long value = static_cast<long long>(magnitude);
    if (negative)
        value = -value;
    // Hexadecimal texts up to 32 bits carry their bit pattern, as 0xFFFFFFFF gives -1.
    if (base == 16 && value > 0x7FFFFFFFLL)
        value -= 0x100000000LL;
    if (value < -0x80000000LL || value > 0x7FFFFFFFLL)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

IniFile::IniFile(std::string path) : path(std::move(path)) {}

std::vector<std::string> IniFile::ReadLines() const
{
    if (batch)
        return *batch;
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IniFile::Store(std::vector<std::string> lines)
{
    if (!batch)
        return WriteLines(lines);
    batch = std::move(lines);
    batchChanged = true;
    return true;
}

bool IniFile::WriteLines(const std::vector<std::string>& lines)
{
    // Whole or not at all: a reader, a crash or a power loss finds the old
    // file or the new one, never part of one.
    std::string text;
    for (const auto& line : lines)
        text += line + '\n';
    lastWrite = WholeFile::Save(path, text);
    if (lastWrite.Saved())
        return true;
    if (lastWrite.folderNotSynced)
        qCWarning(lcIni, "Wrote %s, but could not sync its folder: %s", path.c_str(), lastWrite.error.c_str());
    else
        qCWarning(lcIni, "Unable to write %s: %s", path.c_str(), lastWrite.error.c_str());
    return false;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    const auto lines = ReadLines();
    const auto at = FindEntry(lines, section, key);
    if (!at)
        return defaultValue;
    return std::string(KeyValue(lines[*at])->second);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    const auto value = ParseInteger(ReadString(section, key, std::string()));
    return value ? *value : defaultValue;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    if (UnsafeName(section) || UnsafeKey(key)) {
        qCWarning(lcIni,
                  "Refused to write [%s] %s in %s: a name holds a line break, \"]\" or \"=\", starts with \"[\", "
                  "has a blank at either end, or the key starts with \";\" or \"#\"",
                  section.c_str(), key.c_str(), path.c_str());
        return false;
    }
    auto lines = ReadLines();
    std::string oneLine = value;
    oneLine.erase(std::remove_if(oneLine.begin(), oneLine.end(), [](char c) { return c == '\r' || c == '\n'; }),
                  oneLine.end());
    if (oneLine.size() != value.size())
        qCWarning(lcIni, "Line breaks dropped from the value of [%s] %s in %s", section.c_str(), key.c_str(),
                  path.c_str());
    const std::string entry = key + "=" + oneLine;
    const auto span = FindSection(lines, section);
    if (!span) {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    } else if (const auto at = FindKey(lines, *span, key)) {
        lines[*at] = entry;
    } else {
        // After the section's last non-blank line, so blank separators stay between sections.
        size_t insertAt = span->end;
        while (insertAt > span->first + 1 && Trim(lines[insertAt - 1]).empty())
            --insertAt;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    }
    return Store(std::move(lines));
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(const std::string& section) const
{
    return FindSection(ReadLines(), section).has_value();
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const
{
    return FindEntry(ReadLines(), section, key).has_value();
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const
{
    std::vector<std::string> keys;
    const auto lines = ReadLines();
    const auto span = FindSection(lines, section);
    if (!span)
        return keys;
    for (size_t i = span->first + 1; i < span->end; ++i) {
        if (const auto kv = KeyValue(lines[i]))
            keys.emplace_back(kv->first);
    }
    return keys;
}

bool IniFile::EraseSection(const std::string& section)
{
    auto lines = ReadLines();
    const auto span = FindSection(lines, section);
    if (!span)
        return true;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(span->first),
                lines.begin() + static_cast<std::ptrdiff_t>(span->end));
    return Store(std::move(lines));
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key)
{
    auto lines = ReadLines();
    const auto at = FindEntry(lines, section, key);
    if (!at)
        return true;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return Store(std::move(lines));
}

void IniFile::BeginBatch()
{
    batch = ReadLines();
}

bool IniFile::Commit()
{
    if (!batch)
        return true;
    const std::vector<std::string> lines = std::move(*batch);
    const bool changed = std::exchange(batchChanged, false);
    batch.reset();
    return !changed || WriteLines(lines);
}
