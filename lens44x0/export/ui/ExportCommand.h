#pragma once

#include <cstdint>
#include <string>

class QDataSet;
class QWidget;

// The exports of the main frame over the loaded data, each with its progress
// dialog. A file that could not be created or written, with the files the
// export then did not write, and the files whose folder could not be synced
// are reported in one box once the progress dialog has closed; success and
// cancelling stay silent.
namespace ExportCommand {

void Tob1(QWidget* parent, QDataSet& data, const std::string& instrument, const std::string& tag,
          const std::string& fileName, std::int32_t split);
void Text(QWidget* parent, QDataSet& data, const std::string& instrument, const std::string& tag,
          const std::string& fileName, std::int32_t split, std::uint32_t mask);
void Diagnostics(QWidget* parent, QDataSet& data, const std::string& instrument, const std::string& tag,
                 const std::string& fileName);

}  // namespace ExportCommand
