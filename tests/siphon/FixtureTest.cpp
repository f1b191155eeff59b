/*
 * Checks the fake instrument fixture over real SSH sessions. When torn down, it must restore the
 * machine's account files and folders. Its hash commands must follow its state setting and refuse
 * wrongly quoted names. Freezing it must make commands time out, while a fresh connection works
 * after thawing. SetUp skips the test when the fixture reports it cannot run, and Connect logs in
 * with the fixture's port, password and host fingerprint.
 */
#include "EventPump.h"
#include "FakeInstrument.h"
#include "SshSession.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>

#include <chrono>
#include <map>
#include <memory>

namespace {

using siphon::RemoteSession;
using siphon::SshSession;

// The name in single quotes as a POSIX shell reads it, each ' as '\''.
std::string Quoted(const std::string& name)
{
    std::string text = "'";
    for (char c : name)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// What siphon's mirror needs of the fake instrument, over real SSH sessions.
class FixtureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestCoreApplication();
        std::string reason;
        if (!FakeInstrument::Available(reason))
            GTEST_SKIP() << reason;
        instrument = std::make_unique<FakeInstrument>();
    }

    std::unique_ptr<SshSession> Connect() const
    {
        auto session = std::make_unique<SshSession>();
        // A channel that the frozen server never opens waits this long.
        session->SetConnectTimeout(std::chrono::seconds(10));
        RemoteSession::Login login;
        login.host = "127.0.0.1";
        login.port = instrument->Port(0);
        login.user = "orvan";
        login.password = instrument->Password();
        login.knownHostsFile = folder.File("known_hosts");
        login.trustedFingerprint = instrument->Fingerprint();
        // EXPECT rather than ASSERT because the function returns a value; a failed connect is
        // reported with the session's last error and the session is still returned.
        EXPECT_EQ(session->Connect(login), RemoteSession::ConnectResult::Connected) << session->LastError();
        return session;
    }

    TempFolder folder;
    std::unique_ptr<FakeInstrument> instrument;
};

TEST_F(FixtureTest, LeavesTheMachinesUsersAndFoldersAsTheyWere)
{
    // The instrument made in SetUp is dropped first, so the snapshot shows the machine with no
    // fixture running.
    instrument.reset();
    const char* files[] = {"/etc/passwd", "/etc/shadow", "/etc/group", "/etc/gshadow"};
    const char* folders[] = {"/home/orvan", "/run/sshd"};
    std::map<std::string, std::string> before;
    for (const char* file : files)
        before[file] = ReadAll(file);
    for (const char* folder : folders)
        before[folder] = QFileInfo::exists(folder) ? "present" : "absent";

    // A second instrument is created, used once through listfiles and destroyed; then every file
    // and folder must match the snapshot.
    instrument = std::make_unique<FakeInstrument>();
    instrument->AddFile("raw/a.qgx");
    EXPECT_EQ(Connect()->Run("/usr/local/bin/listfiles /home/orvan/data/raw").out, "/home/orvan/data/raw/a.qgx\n");
    instrument.reset();
    for (const char* file : files)
        EXPECT_TRUE(ReadAll(file) == before[file]) << file << " changed";
    for (const char* folder : folders)
        EXPECT_EQ(QFileInfo::exists(folder) ? "present" : "absent", before[folder]) << folder;
}

TEST_F(FixtureTest, HashesAFilesBeginningWithTheToolsOffered)
{
    // The name holds a quote and a command substitution, so only correct quoting reaches the file.
    // The hash covers the first 13 bytes, "the beginning".
    const std::string name = "it's a $(touch x).qgx";
    const std::string bytes = "the beginning|and the rest";
    instrument->AddFile("raw/" + name, bytes);
    const std::string quoted = Quoted("/home/orvan/data/raw/" + name);
    const auto hash = [&](QCryptographicHash::Algorithm algorithm) {
        return QCryptographicHash::hash(QByteArray::fromStdString(bytes.substr(0, 13)), algorithm).toHex().toStdString()
             + "  -\n";
    };
    struct Case {
        const char* state;
        const char* tool;
        std::string out;
        std::string err;
    };
    // The empty state answers sha256sum and hash=sha256 still answers md5sum. hash=md5 answers
    // only md5sum, and hash=none answers neither, each missing tool failing as sh reports it.
    const Case cases[] = {
        {"", "sha256sum", hash(QCryptographicHash::Sha256), ""},
        {"hash=sha256\n", "md5sum", hash(QCryptographicHash::Md5), ""},
        {"hash=md5\n", "sha256sum", "", "sh: 1: sha256sum: not found\n"},
        {"hash=md5\n", "md5sum", hash(QCryptographicHash::Md5), ""},
        {"hash=none\n", "sha256sum", "", "sh: 1: sha256sum: not found\n"},
        {"hash=none\n", "md5sum", "", "sh: 1: md5sum: not found\n"},
    };
    const auto session = Connect();
    for (const Case& c : cases) {
        instrument->SetState(c.state);
        const RemoteSession::CommandOutput output = session->Run("head -c 13 -- " + quoted + " | " + c.tool);
        EXPECT_EQ(output.out, c.out) << c.state << c.tool;
        EXPECT_EQ(output.err, c.err) << c.state << c.tool;
    }
    // A name quoted the wrong way is not run.
    const std::string badly = "head -c 13 -- '/home/orvan/data/raw/" + name + "' | sha256sum";
    const RemoteSession::CommandOutput output = session->Run(badly);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "refused: " + badly + "\n");
    // The $(touch x) in the name must not have run, so nothing named x may exist at the path
    // DataPath gives.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(instrument->DataPath("../x"))));
}

TEST_F(FixtureTest, AFrozenInstrumentKeepsTheConnectionButAnswersNothing)
{
    const auto session = Connect();
    // A short command timeout turns the frozen server's silence into an Error quickly; a new
    // connection after Thaw must then see the data folder in df.
    session->SetCommandTimeout(std::chrono::milliseconds(500));
    instrument->Freeze();
    EXPECT_THROW(session->Run("df"), RemoteSession::Error);
    instrument->Thaw();
    EXPECT_NE(Connect()->Run("df").out.find(" /home/orvan/data\n"), std::string::npos);
}

} // namespace
