#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>

namespace {

// The program starts on its Connect window, which fills the settings folder
// on first run, and keeps running until it is told to end; SIGTERM ends it
// as a close does, not as the signal's default.
TEST(ProgramEntry, StartsAndPreparesTheSettingsFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOMEPATH", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(KV_BINARY_DIR "/bin/analyzerctl"), QStringList());
    ASSERT_TRUE(program.waitForStarted(5000));

    const QString connectIni = home.filePath(".orvan/4410-8.9.5/connect.ini");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!QFile::exists(connectIni) && std::chrono::steady_clock::now() < end)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(connectIni));
    EXPECT_FALSE(program.waitForFinished(500)) << "the program ended by itself";

    // SIGTERM ends it as closing its main window does.
    program.terminate();
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(5000);
        FAIL() << "SIGTERM did not end the program";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
