/*
 * Sets each test up on a temporary home: ensures a test application exists, creates siphon's
 * settings folder and writes an executable script into siphon_transfer.ini as the outside program.
 * MakeStandIn and SetOutsideProgram let a test swap that program for another file.
 */
#pragma once

#include "IniFile.h"
#include "MessageService.h"
#include "SettingsFolder.h"
#include "TempHome.h"
#include "TestApplication.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>

// A temporary home with siphon's settings folder, a stand-in for the outside
// SFTP program and recorded message boxes.
class SiphonHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        QDir().mkpath(QString::fromStdString(SettingsDir()));
        SetOutsideProgram(MakeStandIn("runner", true));
    }

    static std::string SettingsDir() { return GetSettingsDir("siphon"); }

    std::string MakeStandIn(const std::string& name, bool executable) const
    {
        const std::string path = home.Path() + "/" + name;
        WriteAll(path, "#!/bin/sh\nexit 0\n");
        // Without the executable flag the file exists but cannot be run, which
        // OutsideSftpProgramPresent tells apart.
        QFile::setPermissions(QString::fromStdString(path),
                              executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                         : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    void SetOutsideProgram(const std::string& path) const
    {
        // Section "Transfer", key "OutsideProgram", in the same file the window's transfer
        // settings use.
        IniFile(SettingsDir() + "siphon_transfer.ini").WriteString("Transfer", "OutsideProgram", path);
    }

    TempHome home;
    ScopedScriptedResponder boxes;
};
