/*
 * Locates the suite's folders and prepares settings folders. FolderOf is the one probe behind
 * GetResourceDir and GetHelperPath, preferring the build tree over installed paths; EnsureSettings
 * joins GetSettingsDir with GetResourcePath to copy shipped defaults. Each returned folder passes
 * through WithSlash, so callers append names directly.
 */
#include "SettingsFolder.h"

#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// Adds "/" only when missing: "a" and "a/" both give "a/", and "" gives "/".
std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Unset and empty variables both give "", which GetSettingsDir treats as absent.
std::string EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Several view files start from the same shipped default, so defaultName repeats across entries.
struct DefaultFile {
    const char* settingsName;
    const char* defaultName;
};

// The folder of name: programFolder when name is there, else the installed
// folder at `installed` (relative to programFolder) when it is there, else
// programFolder.
std::string FolderOf(const std::string& name, const std::string& programFolder, const char* installed)
{
    if (QFileInfo::exists(QString::fromStdString(programFolder + name)))
        return programFolder;
    // cleanPath resolves the relative installed path against programFolder and drops its trailing
    // slash, which WithSlash restores.
    const std::string folder =
        WithSlash(QDir::cleanPath(QString::fromStdString(programFolder + installed)).toStdString());
    // When name is absent both beside the program and in the installed folder, programFolder comes
    // back, so a missing file still yields a path.
    return QFileInfo::exists(QString::fromStdString(folder + name)) ? folder : programFolder;
}

constexpr DefaultFile analyzerFiles[] = {
    {"4410view.ini", "view-default.ini"},
    {"4420Aview.ini", "view-default.ini"},
    {"4420view.ini", "view-default.ini"},
    {"view.ini", "view-default.ini"},
    {"chartoptions.ini", "chartoptions-default.ini"},
    {"connect.ini", "connect-default.ini"},
};

constexpr DefaultFile siphonFiles[] = {
    {"siphon_view.ini", "siphon_view-default.ini"},
};

} // namespace

std::string GetExeDir()
{
    // applicationDirPath needs a QCoreApplication; before one exists the folder comes from
    // resolving the /proc/self/exe link.
    if (QCoreApplication::instance())
        return WithSlash(QCoreApplication::applicationDirPath().toStdString());
    return WithSlash(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath().toStdString());
}

std::string GetResourceDir(const std::string& name, const std::string& programFolder)
{
    return FolderOf(name, programFolder, KV_DATA_FROM_BIN);
}

std::string GetResourcePath(const std::string& name)
{
    return GetResourceDir(name) + name;
}

std::string GetHelperPath(const std::string& name)
{
    return FolderOf(name, GetExeDir(), KV_HELPERS_FROM_BIN) + name;
}

std::string GetSettingsDir(const std::string& program)
{
    std::string home = EnvironmentValue("HOMEPATH");
    if (home.empty())
        home = EnvironmentValue("HOME");
    if (home.empty())
        home = QDir::homePath().toStdString();
    // Example: HOMEPATH unset and HOME "/home/u" with program "siphon" give
    // "/home/u/.orvan/siphon/".
    return WithSlash(home) + ".orvan/" + program + "/";
}

std::string GetDocumentsDir()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return WithSlash(folder.toStdString());
}

bool EnsureSettings(SettingsOwner owner)
{
    const bool siphon = owner == SettingsOwner::Siphon;
    const std::string settings = siphon ? GetSettingsDir("siphon") : GetSettingsDir();
    // Folders and files are synced as they are made, so a power cut after
    // the first start leaves each whole or not there, never an empty default.
    std::string error;
    if (!WholeFile::MakeFolders(settings, error))
        return false;
    // A failure to make old_cals is ignored; only the settings folder decides the result.
    if (!siphon)
        WholeFile::MakeFolders(settings + "old_cals", error);
    const auto copyMissing = [&](const DefaultFile& file) {
        const std::string target = settings + file.settingsName;
        QFile source(QString::fromStdString(GetResourcePath(std::string("defaults/") + file.defaultName)));
        // A default that cannot be opened is skipped, and a failed Save still leaves the result
        // true.
        if (!QFileInfo::exists(QString::fromStdString(target)) && source.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = source.readAll();
            WholeFile::Save(target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
    };
    if (siphon)
        std::for_each(std::begin(siphonFiles), std::end(siphonFiles), copyMissing);
    else
        std::for_each(std::begin(analyzerFiles), std::end(analyzerFiles), copyMissing);
    return true;
}
