/*
 * Gives a test a fresh HOME: QTemporaryDir makes the folder, the constructor saves HOME and
 * HOMEPATH before changing them, and the destructor restores each one, unsetting any that was
 * absent before.
 */
#pragma once

#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>

// Points HOME at a fresh temporary folder and clears HOMEPATH for the life of
// the object; both are restored afterwards.
class TempHome {
public:
    TempHome() : savedHome(Get("HOME")), savedHomePath(Get("HOMEPATH"))
    {
        setenv("HOME", dir.path().toLocal8Bit().constData(), 1);
        unsetenv("HOMEPATH");
    }
    ~TempHome()
    {
        Restore("HOME", savedHome);
        Restore("HOMEPATH", savedHomePath);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::string Path() const { return dir.path().toStdString(); }

private:
    // An unset variable becomes nullopt rather than an empty string, so Restore can tell absent
    // from empty and unset it again.
    static std::optional<std::string> Get(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    QTemporaryDir dir;
    std::optional<std::string> savedHome;
    std::optional<std::string> savedHomePath;
};
