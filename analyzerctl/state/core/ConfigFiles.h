#pragma once

#include <functional>
#include <string>

// The connection's configuration-file window as the calibration window uses it.
class ConfigFiles {
public:
    virtual ~ConfigFiles() = default;
    // Re-queries the instrument, then writes the sections of mask to path; an
    // empty path writes a calibration backup. written (may be empty) runs once
    // the file exists.
    virtual void QueryAndSave(int sectionMask, const std::string& path, std::function<void()> written) = 0;
    // Loads a configuration or backup file and offers to send it.
    virtual void ReadConfiguration(const std::string& path) = 0;
    // The folder that the backups go into, with a trailing "/".
    virtual std::string BackupFolder() const = 0;
};
