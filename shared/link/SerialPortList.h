#pragma once

#include <string>
#include <vector>

// The serial ports the user chooses from: "COM n" is the n-th entry
// (1-based). The list is a setting the user can edit, so any device path,
// a pseudo-terminal included, can stand behind a COM number.
class SerialPortList
{
public:
    SerialPortList() = default;
    explicit SerialPortList(std::vector<std::string> paths);

    // The terminal devices present in devDir: ttyS*, ttyUSB* and ttyACM*,
    // each group in numeric order.
    static SerialPortList Scan(const std::string& devDir = "/dev");

    // Reads the setting's text: paths separated by ';', blanks trimmed,
    // empty entries skipped.
    static SerialPortList Parse(const std::string& text);
    std::string ToText() const;

    // Device path of COM comNumber, or an empty text when there is none.
    std::string Path(int comNumber) const;
    const std::vector<std::string>& Paths() const { return paths_; }
    int Count() const { return static_cast<int>(paths_.size()); }

private:
    std::vector<std::string> paths_;
};
