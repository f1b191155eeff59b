// The suite as a user gets it: installed with cmake --install into a
// temporary prefix, each program started from there offscreen until its first
// window reaches the screen with its resources found, the desktop entries
// validated, and the Debian package holding exactly the installed files, its
// programs stripped and their symbols in the debug package beside it, with
// nothing lintian warns about and no program without hardening.
#include "EventPump.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Bound of every wait for a program; the sanitized programs start slowly on
// a loaded machine.
constexpr std::chrono::seconds kProgramWait{120};
constexpr int kCommandWaitMs = 300000;

struct CommandResult {
    int exitCode = -1;
    QString output;  // standard output and error
};

// Runs a command to its end, bounded.
CommandResult RunCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForFinished(kCommandWaitMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.output = program + " did not end: " + process.errorString() + "\n";
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.output += QString::fromLocal8Bit(process.readAll());
    return result;
}

// The files below folder, as paths relative to it.
QSet<QString> FilesBelow(const QString& folder)
{
    QSet<QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(folder).relativeFilePath(it.next()));
    return files;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits for the end of a read of one file (inotify), bounded.
class FileReadWatch {
public:
    explicit FileReadWatch(const QString& path) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0 && inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_CLOSE_NOWRITE) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~FileReadWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileReadWatch(const FileReadWatch&) = delete;
    FileReadWatch& operator=(const FileReadWatch&) = delete;

    bool Valid() const { return fd >= 0; }

    // True once a reader has closed the file; false when the time passed.
    bool WaitForClose(std::chrono::milliseconds bound) const
    {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(bound.count()));
        return ready == 1 && (wait.revents & POLLIN);
    }

private:
    int fd;
};

// One installed program, started offscreen with its home in a temporary
// folder, no bus to talk to, and Qt's painting log on its standard error, in
// which the test sees a window reach the screen.
class InstalledProgram {
public:
    InstalledProgram(const QString& path, const QStringList& arguments, const QString& home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        for (const char* name : {"HOMEPATH", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.remove(name);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_LOGGING_RULES", "qt.widgets.painting=true");
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kv-no-system-bus");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kv-no-session-bus");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setReadChannel(QProcess::StandardError);
        process.start(path, arguments);
    }
    ~InstalledProgram()
    {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    InstalledProgram(const InstalledProgram&) = delete;
    InstalledProgram& operator=(const InstalledProgram&) = delete;

    // Waits until a top-level window whose description holds `window` (its
    // class, or name="objectName") is flushed to the screen. False when a
    // message box comes first, the program ends or the bound passes.
    bool WaitForWindow(const QByteArray& window)
    {
        const auto end = Clock::now() + kProgramWait;
        while (Clock::now() < end) {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine();
                const bool flush = line.startsWith("qt.widgets.painting: Flushing ");
                if (flush && line.contains(window))
                    return true;
                if (flush && line.contains(" of QMessageBox(")) {
                    log += "a message box came first\n";
                    return false;
                }
                if (!line.startsWith("qt.widgets.painting:"))
                    log += line;
            }
            if (process.state() == QProcess::NotRunning)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            process.waitForReadyRead(int(std::max<std::chrono::milliseconds::rep>(left.count(), 1)));
        }
        return false;
    }

    // What the program wrote besides the painting log, and how it ended.
    QString Report() const
    {
        QString report = QString::fromLocal8Bit(log);
        if (process.state() == QProcess::NotRunning)
            report += QString("(ended with %1, %2)").arg(process.exitCode()).arg(process.errorString());
        return report;
    }

private:
    QProcess process;
    QByteArray log;
};

// The fields of each paragraph of a Debian control-style file; a continued
// value keeps its lines joined by newlines.
QList<QMap<QString, QString>> Paragraphs(const QString& text)
{
    QList<QMap<QString, QString>> paragraphs;
    QString field;
    bool open = false;
    for (const QString& line : text.split('\n')) {
        if (line.trimmed().isEmpty()) {
            open = false;
        } else if (line.startsWith(' ') && open) {
            paragraphs.back()[field] += "\n" + line.trimmed();
        } else {
            if (!open)
                paragraphs.append(QMap<QString, QString>());
            open = true;
            field = line.section(':', 0, 0);
            paragraphs.back()[field] = line.section(':', 1).trimmed();
        }
    }
    return paragraphs;
}

// The Debian package cpack makes of the build, unpacked, and the debug-symbol
// package it makes beside it.
struct DebianPackages {
    QTemporaryDir output;
    QString error;  // what failed, empty when both were made and unpacked
    QString package;
    QString debugPackage;
    QString unpacked;
};

class InstalledSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TestCoreApplication();
        root = std::make_unique<QTemporaryDir>();
        prefix = root->filePath("usr");
        const CommandResult install =
            RunCommand(KV_CMAKE_COMMAND, {"--install", KV_BINARY_DIR, "--prefix", prefix});
        installError = install.exitCode == 0 ? QString() : install.output;
    }
    static void TearDownTestSuite()
    {
        packages.reset();
        root.reset();
    }

    // Packs the build on first use.
    static const DebianPackages& Packages()
    {
        if (packages)
            return *packages;
        packages = std::make_unique<DebianPackages>();
        DebianPackages& made = *packages;
        const QDir output(made.output.path());
        const CommandResult packed = RunCommand(
            KV_CPACK_COMMAND, {"-G", "DEB", "--config", KV_BINARY_DIR "/CPackConfig.cmake", "-B", output.path()});
        const QStringList debs = output.entryList({"*.deb"}, QDir::Files);
        const QStringList ddebs = output.entryList({"*.ddeb"}, QDir::Files);
        if (packed.exitCode != 0 || debs.size() != 1 || ddebs.size() != 1) {
            made.error = "cpack made " + (debs + ddebs).join(", ") + ":\n" + packed.output;
            return made;
        }
        made.package = output.filePath(debs.front());
        made.debugPackage = output.filePath(ddebs.front());
        made.unpacked = output.filePath("unpacked");
        const CommandResult unpacked = RunCommand("dpkg-deb", {"--extract", made.package, made.unpacked});
        if (unpacked.exitCode != 0)
            made.error = unpacked.output;
        return made;
    }

    void SetUp() override
    {
        ASSERT_TRUE(root->isValid());
        ASSERT_TRUE(installError.isEmpty()) << installError.toStdString();
        ASSERT_TRUE(home.isValid());
    }

    static QString Installed(const QString& path) { return prefix + "/" + path; }

    static inline std::unique_ptr<QTemporaryDir> root;
    static inline QString prefix;
    static inline QString installError;
    static inline std::unique_ptr<DebianPackages> packages;
    QTemporaryDir home;
};

TEST_F(InstalledSuite, PutsProgramsHelperResourcesAndEntriesInTheirFolders)
{
    const QStringList expected = {
        "bin/analyzerctl",
        "bin/siphon",
        "bin/lens44x0",
        "libexec/kv44x0/sftp-script-runner",
        "share/kv44x0/4410tree.dtd",
        "share/kv44x0/defaults/connect-default.ini",
        "share/kv44x0/defaults/siphon_view-default.ini",
        "share/kv44x0/help/index.html",
        "share/kv44x0/help/lens44x0.pdf",
        "share/applications/analyzerctl.desktop",
        "share/applications/siphon.desktop",
        "share/applications/lens44x0.desktop",
        "share/icons/hicolor/scalable/apps/analyzerctl.svg",
        "share/icons/hicolor/scalable/apps/siphon.svg",
        "share/icons/hicolor/scalable/apps/lens44x0.svg",
        "share/doc/kv44x0/copyright",
        "share/doc/kv44x0/changelog.gz",
        "share/man/man1/analyzerctl.1.gz",
        "share/man/man1/siphon.1.gz",
        "share/man/man1/lens44x0.1.gz",
    };
    const QSet<QString> installed = FilesBelow(prefix);
    for (const QString& file : expected)
        EXPECT_TRUE(installed.contains(file)) << file.toStdString();
    // Nothing but the programs in bin: what they read comes from share.
    EXPECT_EQ(QDir(Installed("bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"analyzerctl", "lens44x0", "siphon"}));
}

// The Connect window opens and the first run fills the settings folder from
// the installed defaults.
TEST_F(InstalledSuite, AnalyzerctlOpensItsConnectWindowWithTheInstalledDefaults)
{
    InstalledProgram program(Installed("bin/analyzerctl"), {}, home.path());
    ASSERT_TRUE(program.WaitForWindow("name=\"frmConnect\"")) << program.Report().toStdString();
    const QByteArray defaults = ReadFile(Installed("share/kv44x0/defaults/connect-default.ini"));
    EXPECT_FALSE(defaults.isEmpty());
    EXPECT_EQ(ReadFile(home.filePath(".orvan/4410-8.9.5/connect.ini")), defaults);
}

// Without the script runner the window would wait behind a message box, so
// its showing also says the runner was found in libexec.
TEST_F(InstalledSuite, SiphonOpensItsWindowWithTheInstalledDefaultsAndScriptRunner)
{
    InstalledProgram program(Installed("bin/siphon"), {"192.0.2.7"}, home.path());
    ASSERT_TRUE(program.WaitForWindow("name=\"frmMain\"")) << program.Report().toStdString();
    const QByteArray defaults = ReadFile(Installed("share/kv44x0/defaults/siphon_view-default.ini"));
    EXPECT_FALSE(defaults.isEmpty());
    EXPECT_EQ(ReadFile(home.filePath(".orvan/siphon/siphon_view.ini")), defaults);
}

TEST_F(InstalledSuite, Lens44x0OpensItsWindowAndLoadsTheFileOnItsCommandLine)
{
    const QString data = home.filePath("analyzer.data");
    const CommandResult generated = RunCommand(KV_BINARY_DIR "/bin/datagen", {"--seconds", "60", data});
    ASSERT_EQ(generated.exitCode, 0) << generated.output.toStdString();
    const FileReadWatch read(data);
    ASSERT_TRUE(read.Valid());

    InstalledProgram program(Installed("bin/lens44x0"), {data}, home.path());
    EXPECT_TRUE(read.WaitForClose(kProgramWait)) << "the file was not read";
    EXPECT_TRUE(program.WaitForWindow("MyMainWindow(")) << program.Report().toStdString();
}

// Each entry validates, and the program and icon it names are installed.
TEST_F(InstalledSuite, DesktopEntriesValidateAndNameInstalledProgramsAndIcons)
{
    for (const char* name : {"analyzerctl", "siphon", "lens44x0"}) {
        SCOPED_TRACE(name);
        const QString entry = Installed(QString("share/applications/%1.desktop").arg(name));
        const CommandResult validated = RunCommand("desktop-file-validate", {entry});
        EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
        EXPECT_EQ(validated.output, "");
        const QString text = QString::fromUtf8(ReadFile(entry));
        EXPECT_TRUE(text.contains(QString("\nExec=%1").arg(name)));
        EXPECT_TRUE(text.contains(QString("\nIcon=%1\n").arg(name)));
    }
    // The viewer opens the files it is given.
    EXPECT_TRUE(ReadFile(Installed("share/applications/lens44x0.desktop")).contains("\nExec=lens44x0 %F\n"));
}

// The package holds exactly what cmake --install puts under the prefix, and
// depends on the libraries the programs link and on the zone files.
TEST_F(InstalledSuite, DebianPackageHoldsTheInstalledFilesAndItsDependencies)
{
    const DebianPackages& made = Packages();
    ASSERT_TRUE(made.error.isEmpty()) << made.error.toStdString();
    const QString& package = made.package;

    const CommandResult listed = RunCommand("dpkg-deb", {"--contents", package});
    ASSERT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    QSet<QString> packaged;
    for (const QString& line : listed.output.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith('-')) {  // regular files; the path is the last field
            const QString path = line.section(' ', -1);
            packaged.insert(path.mid(QString("./usr/").size()));
        }
    }
    EXPECT_EQ(packaged, FilesBelow(prefix));

    const CommandResult depends = RunCommand("dpkg-deb", {"--field", package, "Depends", "Recommends"});
    ASSERT_EQ(depends.exitCode, 0) << depends.output.toStdString();
    for (const char* needed : {"libqt5widgets5", "libssh-4", "libquazip1-qt5", "tzdata", "avahi-daemon",
                               "openssh-client", "x-terminal-emulator"})
        EXPECT_TRUE(depends.output.contains(needed)) << needed << " in " << depends.output.toStdString();
}

// Each manual page names the files its program writes and where.
TEST_F(InstalledSuite, ManualPagesNameTheFilesEachProgramWrites)
{
    const std::pair<const char*, QStringList> pages[] = {
        {"analyzerctl", {"4410\\-8.9.5/", "old_cals/", "LogFile\\-<start time>.txt", ".k4x", ".bmp"}},
        {"siphon", {"~/.orvan/siphon/", "~/My_Data/", "_directory.result", "keyring"}},
        {"lens44x0", {"~/.config/Orvan/lens44x0.conf", "Exports"}},
    };
    for (const auto& [program, named] : pages) {
        SCOPED_TRACE(program);
        const CommandResult page =
            RunCommand("gzip", {"-dc", Installed(QString("share/man/man1/%1.1.gz").arg(program))});
        ASSERT_EQ(page.exitCode, 0) << page.output.toStdString();
        const QString files = page.output.section(".SH FILES", 1, 1).section(".SH ", 0, 0);
        for (const QString& name : named)
            EXPECT_TRUE(files.contains(name)) << name.toStdString() << " in " << page.output.toStdString();
    }
}

// Each program in the package has lost its symbol table and debug sections;
// the debug package holds them under the program's build ID.
TEST_F(InstalledSuite, DebianPackageProgramsAreStrippedWithTheirSymbolsInTheDebugPackage)
{
    const DebianPackages& made = Packages();
    ASSERT_TRUE(made.error.isEmpty()) << made.error.toStdString();
    QTemporaryDir debugUnpacked;
    ASSERT_TRUE(debugUnpacked.isValid());
    const CommandResult extracted = RunCommand("dpkg-deb", {"--extract", made.debugPackage, debugUnpacked.path()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output.toStdString();

    for (const char* program :
         {"bin/analyzerctl", "bin/siphon", "bin/lens44x0", "libexec/kv44x0/sftp-script-runner"}) {
        SCOPED_TRACE(program);
        const QString path = made.unpacked + "/usr/" + program;
        const CommandResult sections = RunCommand("readelf", {"--section-headers", "--wide", path});
        ASSERT_EQ(sections.exitCode, 0) << sections.output.toStdString();
        EXPECT_FALSE(sections.output.contains(" .symtab ")) << "symbol table left in the program";
        EXPECT_FALSE(sections.output.contains(" .debug_")) << "debug sections left in the program";

        const CommandResult notes = RunCommand("readelf", {"--notes", path});
        const QString buildId = notes.output.section("Build ID: ", 1).section('\n', 0, 0).trimmed();
        ASSERT_GT(buildId.size(), 2) << notes.output.toStdString();
        const QString symbols = QString("usr/lib/debug/.build-id/%1/%2.debug").arg(buildId.left(2), buildId.mid(2));
        const CommandResult kept =
            RunCommand("readelf", {"--section-headers", "--wide", debugUnpacked.filePath(symbols)});
        EXPECT_EQ(kept.exitCode, 0) << symbols.toStdString() << ": " << kept.output.toStdString();
        EXPECT_TRUE(kept.output.contains(" .symtab ")) << symbols.toStdString();
    }
}

// The copyright file is in the machine-readable format: its header names the
// format, and a Files paragraph covers everything with a holder and a licence
// whose text it gives.
TEST_F(InstalledSuite, DebianPackageHasAMachineReadableCopyrightFile)
{
    const DebianPackages& made = Packages();
    ASSERT_TRUE(made.error.isEmpty()) << made.error.toStdString();
    const QString text = QString::fromUtf8(ReadFile(made.unpacked + "/usr/share/doc/kv44x0/copyright"));
    const QList<QMap<QString, QString>> paragraphs = Paragraphs(text);
    ASSERT_GE(paragraphs.size(), 2) << text.toStdString();
    EXPECT_EQ(paragraphs[0].value("Format"), "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    const QMap<QString, QString>& files = paragraphs[1];
    EXPECT_EQ(files.value("Files"), "*");
    EXPECT_FALSE(files.value("Copyright").isEmpty());
    const QStringList licence = files.value("License").split('\n');
    EXPECT_FALSE(licence.front().isEmpty()) << "the licence has no name";
    EXPECT_GE(licence.size(), 2) << "the licence has no text";
}

// lintian finds no error and no warning (its other lines, such as the one
// about running as root, are no finding), and among its informational tags
// no hardening one: every program is built with Debian's hardening flags. A
// sanitized build has no fortified functions, so that one tag is let pass there.
TEST_F(InstalledSuite, DebianPackageIsLintianClean)
{
    const DebianPackages& made = Packages();
    ASSERT_TRUE(made.error.isEmpty()) << made.error.toStdString();
    const CommandResult checked = RunCommand("lintian", {"--display-info", made.package});
    QStringList findings;
    for (const QString& line : checked.output.split('\n', Qt::SkipEmptyParts)) {
        // "I: package: tag [where]"
        const QString tag = line.section(' ', 2, 2);
        if (line.startsWith("E: ") || line.startsWith("W: ") ||
            (tag.startsWith("hardening-") && (KV_FORTIFIED || tag != "hardening-no-fortify-functions")))
            findings << line;
    }
    EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
    EXPECT_EQ(findings.join('\n').toStdString(), "");
}

}  // namespace
