/*
 * Checks siphon's SFTP client as it copies from an instrument whose relay rewrites or breaks the
 * server's answers according to a case text. SetUp skips the test when no FakeInstrument can run;
 * otherwise it puts the relay in front of the server and adds ten small files and one
 * 6,000,000-byte file. Each test first calls Connect, which logs in and lists raw with the relay
 * passing everything, and only then sets the case. The test then queues or downloads files and
 * checks each file's failure text, each copy's bytes and time, that the session is still
 * connected, and the relay's log.
 */
#include "EventPump.h"
#include "FakeInstrument.h"
#include "SshSession.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using siphon::RemoteSession;
using siphon::SshSession;

// siphon's SFTP client against a server that answers as the protocol
// allows but OpenSSH never does, or breaks its answers: the test relay in
// front of OpenSSH's sftp-server.
class SftpAnswersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestCoreApplication();
        std::string reason;
        // GTEST_SKIP in SetUp ends the test before its body runs, with the reason the instrument
        // gave.
        if (!FakeInstrument::Available(reason))
            GTEST_SKIP() << reason;
        instrument = std::make_unique<FakeInstrument>();
        instrument->UseSftpServer(FakeInstrument::SftpServer::Relay);
        // Small files queued together, and one read over several channels.
        const std::size_t sizes[] = {0, 1, 1000, 32768, 70000, 100000, 150000, 200000, 300000, 500000};
        // File i is sizes[i] bytes seeded with 'a' + i and dated 1600000000 + i. For example,
        // f4.qgx is 70000 bytes seeded 'e' with time 1600000004, and f9.qgx is 500000 bytes, the
        // size the cut-file test contradicts.
        for (std::size_t i = 0; i < std::size(sizes); ++i)
            instrument->AddFile("raw/f" + std::to_string(i) + ".qgx", Bytes(sizes[i], static_cast<char>('a' + i)),
                                1600000000 + static_cast<long long>(i));
        // The only file long enough to be read over several channels; the truncate, length-long
        // and read-count tests use it.
        instrument->AddFile("raw/long.qgx", Bytes(6000000, 'L'), 1600000100);
    }

    // Byte i is seed + i % 61, so the pattern repeats every 61 bytes, and each seed gives its file
    // different bytes. Data moved between files or between offsets therefore shows in
    // ExpectCopied.
    static std::string Bytes(std::size_t size, char seed)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(seed + i % 61);
        return bytes;
    }

    // Connects with the relay passing everything, lists the files, then
    // gives the relays started from now on the case.
    std::vector<RemoteSession::RemoteFile> Connect(const std::string& relayCase)
    {
        // Relays started for the login and the listing pass everything, so the listing gives the
        // true sizes and times whatever the case breaks later.
        instrument->SetRelayCase("case=none\n");
        RemoteSession::Login login{"127.0.0.1", instrument->Port(0), "orvan", instrument->Password(),
                                   folder.File("known_hosts"), instrument->Fingerprint()};
        EXPECT_EQ(session.Connect(login), RemoteSession::ConnectResult::Connected) << session.LastError();
        std::vector<RemoteSession::RemoteFile> listed = session.ReadDirectory("/home/orvan/data/raw");
        // The case is set only after the listing, so it reaches just the relays of the copies that
        // follow.
        instrument->SetRelayCase(relayCase);
        return listed;
    }

    // Queues every file listed into a fresh local folder; what each ended with.
    std::map<std::string, std::string> QueueAll(const std::vector<RemoteSession::RemoteFile>& listed,
                                                const std::string& into)
    {
        // Each caller passes its own folder, so copies from different cases or retries never meet.
        std::filesystem::create_directories(into);
        std::map<std::string, std::string> ended;
        for (const RemoteSession::RemoteFile& file : listed)
            session.Queue("/home/orvan/data/raw/" + file.name, into + "/" + file.name, file, 0,
                          [&ended, name = file.name](const std::string& failure) { ended[name] = failure; });
        // The map is read only after Finish. Callers assert that it has one entry per listed file,
        // which shows every queued file reported.
        session.Finish();
        return ended;
    }

    // The local copy holds the instrument's file as it is now, with its time.
    void ExpectCopied(const std::string& copy, const std::string& name) const
    {
        // The comparison is with the instrument's file as it is now. For a file replaced after the
        // listing, the copy must therefore be the replacing version, not the listed one.
        const std::string remote = instrument->DataPath("raw/" + name);
        EXPECT_TRUE(ReadAll(copy) == ReadAll(remote)) << name;
        // Whole seconds since the epoch are compared, so the copy must carry the remote file's
        // time, not the time it was written.
        EXPECT_EQ(QFileInfo(QString::fromStdString(copy)).lastModified().toSecsSinceEpoch(),
                  QFileInfo(QString::fromStdString(remote)).lastModified().toSecsSinceEpoch())
            << name;
    }

    TempFolder folder;
    std::unique_ptr<FakeInstrument> instrument;
    SshSession session;
};

TEST_F(SftpAnswersTest, LegalAnswersGiveTheInstrumentsFiles)
{
    const char* const cases[] = {
        "case=swap-data\n",
        "case=reverse-four\n",
        "case=short-data\n",
        "case=empty-handle\nfile=f4.qgx\n",
        "case=empty-handle\nfile=long.qgx\n",
        "case=attrs-no-size\n",
        // Replaced between the listing and the open: the version open is copied whole, with its own time.
        "case=replace-longer\nfile=f5.qgx\n",
        "case=replace-same-size\nfile=f6.qgx\n",
        "case=replace-longer\nfile=long.qgx\n",
    };
    // The case index names a fresh folder, so no case finds copies left by an earlier one.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i]);
        const std::vector<RemoteSession::RemoteFile> listed = Connect(cases[i]);
        const std::string into = folder.path + "/" + std::to_string(i);
        const std::map<std::string, std::string> ended = QueueAll(listed, into);
        // Every listed file ended, each with an empty failure, even in the replace cases, whose
        // copy is the version that was open.
        ASSERT_EQ(ended.size(), listed.size());
        for (const auto& [name, failure] : ended) {
            EXPECT_EQ(failure, "") << name;
            ExpectCopied(into + "/" + name, name);
        }
        EXPECT_TRUE(session.IsConnected());
        // An empty relay log would mean the case never acted, and the test would prove nothing.
        EXPECT_FALSE(instrument->RelayLog().empty());
    }
}

TEST_F(SftpAnswersTest, AFileCutShortWhileItIsReadOverSeveralChannelsIsNamedAtOnce)
{
    // The relay cuts long.qgx to 3,000,000 bytes once 300,000 have gone through. The expected
    // message names both the 3,000,000 and the 6,000,000 the file had when it was opened.
    const std::vector<RemoteSession::RemoteFile> listed
        = Connect("case=truncate\nfile=long.qgx\nafter=300000\nto=3000000\n");
    // The stall watch would end the read only after this long.
    session.SetStallTimeout(std::chrono::minutes(10));
    std::string failure;
    try {
        session.Download("/home/orvan/data/raw/long.qgx", folder.File("long.qgx"));
    } catch (const RemoteSession::Error& error) {
        failure = error.what();
    }
    // The failure must come from the size check, not from the ten-minute stall watch set just
    // above.
    EXPECT_EQ(failure, "/home/orvan/data/raw/long.qgx ended at 3000000 bytes, before the 6000000 it had when it was "
                       "opened: it changed while it was copied");
    EXPECT_TRUE(session.IsConnected());
    ASSERT_EQ(instrument->RelayLog().size(), 1u);
}

TEST_F(SftpAnswersTest, AnAnswerThatClaimsMoreThanFollowsIsNamedAtOnce)
{
    // The open handle's attributes, the last answer the client waits for.
    Connect("case=length-long\nchannel=1\nafter=1\n");
    std::string failure;
    try {
        session.Download("/home/orvan/data/raw/long.qgx", folder.File("long.qgx"));
    } catch (const RemoteSession::Error& error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, "Could not copy /home/orvan/data/raw/long.qgx: the instrument's SFTP answer makes no sense (an "
                       "answer said to be 1000 bytes long whose fields do not fill it)");
    EXPECT_TRUE(session.IsConnected());
    ASSERT_EQ(instrument->RelayLog().size(), 1u);
}

TEST_F(SftpAnswersTest, OneShortAnswerLeavesTheReadsOfTheNextFileTheirLength)
{
    // Only f4.qgx gets one short answer. The download of long.qgx that follows shows whether the
    // client kept a shortened read length.
    const std::vector<RemoteSession::RemoteFile> listed = Connect("case=short-once\nfile=f4.qgx\n");
    const auto f4 = std::find_if(listed.begin(), listed.end(),
                                 [](const RemoteSession::RemoteFile& file) { return file.name == "f4.qgx"; });
    ASSERT_NE(f4, listed.end());
    const std::string into = folder.path + "/short";
    EXPECT_EQ(QueueAll({*f4}, into).at("f4.qgx"), "");
    ExpectCopied(into + "/f4.qgx", "f4.qgx");
    session.Download("/home/orvan/data/raw/long.qgx", into + "/long.qgx");
    ExpectCopied(into + "/long.qgx", "long.qgx");
    // 6,000,000 bytes in reads of 32 KiB: 184, and a few asked again.
    long reads = 0;
    for (const std::string& line : instrument->RelayLog()) {
        // Each matching relay line ends in a count after ": ", and the counts are summed over all
        // channels. A read length left shortened by f4's short answer would need many more reads
        // and push the sum past 200.
        if (line.find(" READs of /home/orvan/data/raw/long.qgx") != std::string::npos)
            reads += std::stol(line.substr(line.find(": ") + 2));
    }
    EXPECT_GE(reads, 184);
    EXPECT_LE(reads, 200);
}

TEST_F(SftpAnswersTest, AFileFoundShorterThanListedSaysWhichSizeItMissed)
{
    const std::vector<RemoteSession::RemoteFile> listed = Connect("case=none\n");
    // Cut with its time kept after it was listed.
    instrument->AddFile("raw/f9.qgx", Bytes(300000, 'a' + 9), 1600000009);
    const auto f9 = std::find_if(listed.begin(), listed.end(),
                                 [](const RemoteSession::RemoteFile& file) { return file.name == "f9.qgx"; });
    ASSERT_NE(f9, listed.end());
    const std::map<std::string, std::string> ended = QueueAll({*f9}, folder.path + "/cut");
    EXPECT_EQ(ended.at("f9.qgx"), "/home/orvan/data/raw/f9.qgx ended at 300000 bytes, before the 500000 bytes it "
                                  "was listed with: it changed while it was copied");
}

TEST_F(SftpAnswersTest, AnAnswerToARequestNotYetSentIsNamedAndTheFileComesAgain)
{
    const std::vector<RemoteSession::RemoteFile> listed = Connect("case=early-id\nfile=f5.qgx\n");
    const auto f5 = std::find_if(listed.begin(), listed.end(),
                                 [](const RemoteSession::RemoteFile& file) { return file.name == "f5.qgx"; });
    ASSERT_NE(f5, listed.end());
    const std::string into = folder.path + "/early";
    // Its open is the first request of the channel: its attributes, the second, wait to go out.
    std::map<std::string, std::string> ended = QueueAll({*f5}, into);
    EXPECT_EQ(ended.at("f5.qgx"), "Could not copy /home/orvan/data/raw/f5.qgx: the instrument's SFTP answer makes "
                                  "no sense (request 2 answered before it was sent)");
    EXPECT_TRUE(session.IsConnected());
    ASSERT_EQ(instrument->RelayLog().size(), 1u);
    // The failed copy's leftovers are removed, so the second queue writes the file from nothing.
    std::filesystem::remove(into + "/f5.qgx");
    // The same listed entry, queued again over a new channel, now copies whole.
    ended = QueueAll({*f5}, into);
    EXPECT_EQ(ended.at("f5.qgx"), "");
    ExpectCopied(into + "/f5.qgx", "f5.qgx");
}

TEST_F(SftpAnswersTest, BrokenAnswersNameEachFileNotCopiedAndTheRestGoesOn)
{
    struct Case {
        const char* name;
        // With after 0, the close comes before any answer passes. With after 6, a few answers pass
        // before the broken one.
        int after;  // answers passed first
        const char* what;
    };
    // The relay waits for its server as it closes: closed before the server
    // has much to say.
    const Case cases[] = {
        {"length-zero", 6, "makes no sense (an answer said to be 0 bytes long)"},
        {"length-four", 6, "makes no sense (an answer said to be 4 bytes long)"},
        {"length-max", 6, "makes no sense (an answer said to be 4294967295 bytes long)"},
        {"unknown-id", 6, "makes no sense (an answer with the unknown id "},
        {"repeated-id", 6, " answered twice)"},
        {"close", 0, "the instrument closed the SFTP channel"},
    };
    for (const auto& [name, after, what] : cases) {
        SCOPED_TRACE(name);
        // Only the first channel the client opens after the listing breaks.
        const std::vector<RemoteSession::RemoteFile> listed
            = Connect("case=" + std::string(name) + "\nchannel=1\nafter=" + std::to_string(after) + "\n");
        const std::string into = folder.path + "/" + name;
        std::map<std::string, std::string> ended = QueueAll(listed, into);
        ASSERT_EQ(ended.size(), listed.size());
        std::vector<RemoteSession::RemoteFile> again;
        for (const RemoteSession::RemoteFile& file : listed) {
            // The earlier ASSERT_EQ on the sizes makes every listed name present, so operator[]
            // only reads here.
            const std::string& failure = ended[file.name];
            if (failure.empty()) {
                ExpectCopied(into + "/" + file.name, file.name);
                continue;
            }
            // The failure must hold the case's words and must not blame the connection, because
            // the session stays up and only the channel is lost.
            EXPECT_NE(failure.find(what), std::string::npos) << failure;
            EXPECT_EQ(failure.find("connection was lost"), std::string::npos) << failure;
            std::filesystem::remove(into + "/" + file.name);
            again.push_back(file);
        }
        // At least one file must have failed, or the broken channel carried nothing.
        EXPECT_FALSE(again.empty());
        EXPECT_TRUE(session.IsConnected());
        ASSERT_EQ(instrument->RelayLog().size(), 1u);
        // The files named come over the next channel.
        for (const auto& [file, failure] : QueueAll(again, into)) {
            EXPECT_EQ(failure, "") << file;
            ExpectCopied(into + "/" + file, file);
        }
    }
}

} // namespace
