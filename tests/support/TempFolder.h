#pragma once

#include "TestFiles.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes; path is empty when none could be made.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvtestXXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The path of name inside the folder.
    std::string File(const std::string& name) const { return path + "/" + name; }

    // Writes bytes to the file name inside the folder, making the folders on
    // its way.
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(path + "/" + name).parent_path());
        WriteAll(path + "/" + name, bytes);
    }

    std::string path;
};
