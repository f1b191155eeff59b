#pragma once

#include "TempFolder.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

// Stands in for the desktop's opener while it lives: PATH names only a folder
// whose "xdg-open" records the file it is given and exits with exitCode, or,
// made with NoOpener, a folder without any opener.
class FakeOpener {
public:
    static constexpr int NoOpener = -1;

    explicit FakeOpener(int exitCode) : previousPath(qgetenv("PATH"))
    {
        if (exitCode != NoOpener) {
            folder.Write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + folder.File("opened") + "'\nexit " +
                                         std::to_string(exitCode) + "\n");
            ::chmod(folder.File("xdg-open").c_str(), 0755);
        }
        qputenv("PATH", QByteArray::fromStdString(folder.path));
    }
    ~FakeOpener() { qputenv("PATH", previousPath); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The files the opener was given, in order.
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> files;
        std::istringstream lines(ReadAll(folder.File("opened")));
        for (std::string line; std::getline(lines, line);)
            files.push_back(line);
        return files;
    }

private:
    QByteArray previousPath;
    TempFolder folder;
};
