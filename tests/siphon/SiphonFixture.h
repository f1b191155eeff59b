#pragma once

#include "PasswordStore.h"
#include "SiphonHome.h"
#include "TfrmMain.h"

#include <QCheckBox>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A keyring in memory; unavailable, it answers nothing and stores nothing.
class MemoryPasswordStore : public siphon::PasswordStore {
public:
    std::optional<std::string> Read(const std::string& key) override
    {
        if (!available)
            return std::nullopt;
        const auto found = entries.find(key);
        return found == entries.end() ? std::string() : found->second;
    }
    bool Write(const std::string& key, const std::string& password) override
    {
        if (!available)
            return false;
        if (password.empty())
            entries.erase(key);
        else
            entries[key] = password;
        return true;
    }

    bool available = true;
    std::map<std::string, std::string> entries;
};

// The download window with the handlers of the operations counted.
class CountingMain : public siphon::TfrmMain {
public:
    using TfrmMain::TfrmMain;

    void btnVerifyClick() override
    {
        ++calls["verify"];
        TfrmMain::btnVerifyClick();
    }
    void btnStartClick() override
    {
        ++calls["start"];
        if (runSchedule)
            TfrmMain::btnStartClick();
    }
    void btnStopClick() override
    {
        ++calls["stop"];
        if (runSchedule)
            TfrmMain::btnStopClick();
    }
    void ConnectAndRun() override
    {
        ++calls["connect"];
        statusAtConnect = StatusText(1);
        TfrmMain::ConnectAndRun();
    }
    void btn_launch_winscpClick() override { ++calls["launch"]; }
    void btnDeleteNewClick() override { ++calls["deleteNew"]; }
    void btlDeleteArchiveClick() override { ++calls["deleteArchive"]; }
    void start_time_change() override
    {
        ++calls["mode"];
        TfrmMain::start_time_change();
    }
    void DirectoryClick(QCheckBox* box) override
    {
        ++calls[box->objectName().toStdString()];
        TfrmMain::DirectoryClick(box);
    }

    std::map<std::string, int> calls;
    // Start Timer and Stop do their work, not only count.
    bool runSchedule = false;
    std::string statusAtConnect;
};

using Window = std::unique_ptr<CountingMain>;

// The download window on a temporary home with a keyring in memory.
class SiphonTest : public SiphonHomeTest {
protected:
    std::unique_ptr<CountingMain> Start(std::vector<std::string> arguments = {},
                                        std::unique_ptr<siphon::RemoteSession> session = nullptr)
    {
        auto window = std::make_unique<CountingMain>(passwords, std::move(arguments), nullptr, std::move(session));
        window->show();
        return window;
    }

    MemoryPasswordStore passwords;
};
