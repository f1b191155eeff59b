/*
 * Builds and keeps the ordered list of device paths behind the COM numbers, either by scanning a
 * device directory or by parsing the saved setting text. Scan keeps only names of a known prefix
 * followed by digits and orders each group by number; Parse and ToText convert to and from the
 * ';'-separated setting, and Path maps a 1-based COM number onto the list.
 */
#include "SerialPortList.h"

#include "TextFormat.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include <dirent.h>

namespace {

// Groups are listed in this order, so every ttyS device comes before any ttyUSB device.
constexpr const char* Groups[] = {"ttyS", "ttyUSB", "ttyACM"};

// The number after prefix when name is prefix followed by digits only.
bool DeviceNumber(const std::string& name, const std::string& prefix, unsigned& number)
{
    // The name must be longer than the prefix, so "ttyS" alone is not a device.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto [end, ec] = std::from_chars(first, last, number);
    // from_chars accepts no sign and end must reach the end, so "ttyUSB0x" and "ttyS-1" are
    // rejected.
    return ec == std::errc() && end == last;
}

}  // namespace

SerialPortList::SerialPortList(std::vector<std::string> paths) : paths_(std::move(paths)) {}

SerialPortList SerialPortList::Scan(const std::string& devDir)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(devDir.c_str())) {
        while (dirent* entry = readdir(dir))
            names.emplace_back(entry->d_name);
        closedir(dir);
    }
    std::vector<std::string> paths;
    for (const char* prefix : Groups) {
        std::vector<std::pair<unsigned, std::string>> group;
        for (const std::string& name : names) {
            unsigned number = 0;
            if (DeviceNumber(name, prefix, number))
                group.emplace_back(number, devDir + "/" + name);
        }
        // Pairs sort by number first, so ttyS2 comes before ttyS10 instead of after it as text
        // order would give.
        std::sort(group.begin(), group.end());
        for (auto& device : group)
            paths.push_back(std::move(device.second));
    }
    return SerialPortList(std::move(paths));
}

SerialPortList SerialPortList::Parse(const std::string& text)
{
    std::vector<std::string> paths;
    size_t start = 0;
    // The <= visits the field after a trailing ';'; "a; ;b;" yields a and b, the blank entries
    // skipped.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string path(Trim(std::string_view(text).substr(start, end - start)));
        if (!path.empty())
            paths.push_back(std::move(path));
        start = end + 1;
    }
    return SerialPortList(std::move(paths));
}

std::string SerialPortList::ToText() const
{
    std::string text;
    for (const std::string& path : paths_) {
        if (!text.empty())
            text += ';';
        text += path;
    }
    return text;
}

std::string SerialPortList::Path(int comNumber) const
{
    // COM numbers start at 1, so COM 1 is paths_[0]; 0, negative or past the end gives an empty
    // text.
    if (comNumber < 1 || comNumber > Count())
        return std::string();
    return paths_[static_cast<size_t>(comNumber - 1)];
}
