#include "RunnerTest.h"
#include "PrefixProof.h"
#include "SftpQueue.h"
#include "TemporaryNames.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

namespace {

using Server = FakeInstrument::SftpServer;

// The runner against SFTP servers other than sshd's own: the test relay in
// front of OpenSSH's sftp-server, answering as its case says, and
// gesftpserver.
class SftpServerTest : public RunnerTest {
protected:
    static constexpr std::uint64_t Long = siphon::SftpQueue::SpreadAbove + 300000;

    // Small files of many sizes in raw, copied through the queue, and one
    // long file in raw/long, read over several channels.
    void AddTree() const
    {
        for (int i = 0; i < 12; ++i)
            instrument->AddFile("raw/s" + std::to_string(i) + ".qgx",
                                Pattern(static_cast<std::size_t>(i) * 9000, static_cast<char>('a' + i)),
                                1600000000 + i);
        instrument->AddFile("raw/long/big.qgx", Pattern(Long, 'a'), 1600000100);
    }

    // The regular files below a folder, by their path below it, with their
    // bytes and time.
    static std::map<std::string, std::pair<std::string, long long>> Tree(const std::string& folder)
    {
        std::map<std::string, std::pair<std::string, long long>> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_directory())
                files[entry.path().lexically_relative(folder).string()] = {ReadAll(entry.path().string()),
                                                                           Modified(entry.path().string())};
        }
        return files;
    }

    // The local raw folder holds the instrument's, byte for byte with its
    // times, but for missing, and nothing else.
    void ExpectTreesEqual(const std::string& missing = "") const
    {
        auto remote = Tree(instrument->DataPath("raw"));
        remote.erase(missing);
        const auto copy = Tree(local + "/raw");
        EXPECT_EQ(copy.size(), remote.size());
        for (const auto& [name, file] : remote) {
            const auto copied = copy.find(name);
            if (copied == copy.end())
                ADD_FAILURE() << name << " is not mirrored";
            else
                EXPECT_TRUE(copied->second == file) << name << " differs from the instrument's";
        }
        for (const auto& [name, file] : copy)
            EXPECT_EQ(remote.count(name), 1u) << name << " is not the instrument's";
    }

    // Whether the result names the remote entry, or a folder it is in.
    static bool Named(const std::string& result, std::string entry)
    {
        for (; entry.size() > std::string("/home/orvan/data").size(); entry.resize(entry.rfind('/'))) {
            if (result.find(entry + ":") != std::string::npos)
                return true;
        }
        return false;
    }

    // After a failed run: every file under its real name is the
    // instrument's, and each one not mirrored is named.
    void ExpectMirroredOrNamed(const std::string& result) const
    {
        const auto remote = Tree(instrument->DataPath("raw"));
        const auto copy = Tree(local + "/raw");
        for (const auto& [name, file] : copy) {
            const auto original = remote.find(name);
            if (original != remote.end()) {
                EXPECT_TRUE(original->second.first == file.first) << name << " holds wrong bytes";
            }
        }
        for (const auto& [name, file] : remote) {
            if (copy.count(name) == 0 || copy.at(name) != file) {
                EXPECT_TRUE(Named(result, "/home/orvan/data/raw/" + name)) << name << " is not named in " << result;
            }
        }
    }

    // A run with the case off mirrors everything.
    void ExpectACleanRunMirrors() const
    {
        instrument->SetRelayCase("");
        const auto [status, result] = Run();
        EXPECT_EQ(status, 0) << result;
        ExpectTreesEqual();
    }

    // Whether a relay acted as its case says.
    bool Exercised() const { return !instrument->RelayLog().empty(); }
};

// A case of the relay, on every channel but where it says otherwise.
struct RelayCase {
    const char* name;
    const char* relay;
    // Legal answers: the file the relay replaced, which may be named
    // instead. Broken ones: what the failure says, any of these words.
    std::vector<const char*> expected;
};

// Served through the relay in front of OpenSSH's sftp-server, in the case.
class RelayTest : public SftpServerTest, public ::testing::WithParamInterface<RelayCase> {
protected:
    void SetUp() override
    {
        SftpServerTest::SetUp();
        if (IsSkipped())
            return;
        instrument->UseSftpServer(Server::Relay);
        AddTree();
        instrument->SetRelayCase(GetParam().relay);
    }
};

void PrintTo(const RelayCase& relayCase, std::ostream* out) { *out << relayCase.name; }

std::string CaseName(const ::testing::TestParamInfo<RelayCase>& info) { return info.param.name; }

using LegalAnswers = RelayTest;

TEST_P(LegalAnswers, GiveTheInstrumentsFiles)
{
    const auto [status, result] = Run();
    EXPECT_TRUE(Exercised());
    if (!GetParam().expected.empty() && status == 1) {
        // The version opened is not the one listed: named, and not in place.
        const std::string replaced = GetParam().expected[0];
        EXPECT_EQ(result.substr(0, result.find('\n')), "failed: 1 not mirrored (fetched 12 resumed 0 replaced 0)");
        EXPECT_NE(result.find("not mirrored: /home/orvan/data/raw/" + replaced + ": "), std::string::npos) << result;
        if (std::string(GetParam().name).rfind("Replaced", 0) == 0) {
            EXPECT_NE(result.find("changed while it was copied"), std::string::npos) << result;
        }
        ExpectTreesEqual(replaced);
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(result, "ok fetched 13 resumed 0 replaced 0\n");
        ExpectTreesEqual();
    }
    ExpectACleanRunMirrors();
}

INSTANTIATE_TEST_SUITE_P(
    Relay, LegalAnswers,
    ::testing::Values(RelayCase{"DataSwappedInPairs", "case=swap-data\n", {}},
                      RelayCase{"AnswersReversedInFours", "case=reverse-four\n", {}},
                      RelayCase{"ShortData", "case=short-data\n", {}},
                      RelayCase{"ReplacedLongerAtOpen", "case=replace-longer\nfile=s5.qgx\n", {"s5.qgx"}},
                      RelayCase{"ReplacedSameSizeAtOpen", "case=replace-same-size\nfile=s5.qgx\n", {"s5.qgx"}},
                      RelayCase{"ReplacedLongerAtOpenOfALongFile", "case=replace-longer\nfile=big.qgx\n",
                                {"long/big.qgx"}},
                      RelayCase{"ReplacedSameSizeAtOpenOfALongFile", "case=replace-same-size\nfile=big.qgx\n",
                                {"long/big.qgx"}},
                      RelayCase{"EmptyHandle", "case=empty-handle\nfile=s5.qgx\n", {"s5.qgx"}},
                      RelayCase{"AttributesWithoutSize", "case=attrs-no-size\n", {}},
                      RelayCase{"ListingWithoutSizes", "case=names-no-size\n", {}},
                      // What the handle does not tell, the path does; which version the
                      // handle is, only the handle could.
                      RelayCase{"ReplacedAtOpenBehindAHandleThatTellsNothing",
                                "case=replace-bare-handle\nfile=s5.qgx\n", {"s5.qgx"}},
                      // Cut and written longer in place after its first MiB was read.
                      RelayCase{"ReplacedInPlaceLongerWhileItIsRead", "case=rewrite-longer\nfile=big.qgx\nafter=1048576\n",
                                {"long/big.qgx"}},
                      // The open handle's attributes answered after those of the end.
                      RelayCase{"ReplacedLongerAtOpenSeenLate", "case=replace-longer-stat-late\nfile=s5.qgx\n",
                                {"s5.qgx"}},
                      RelayCase{"ReplacedLongerAtOpenOfALongFileSeenLate",
                                "case=replace-longer-stat-late\nfile=big.qgx\n", {"long/big.qgx"}},
                      // Copied over the channels that answer.
                      RelayCase{"QueueChannelNeverGreets", "case=no-version\nchannel=2\n", {}},
                      RelayCase{"ExtraChannelNeverGreets", "case=no-version\nchannel=3\n", {}}),
    CaseName);

using BrokenAnswers = RelayTest;

TEST_P(BrokenAnswers, AreNamedAndTheRestMirroredOrNamed)
{
    const auto [status, result] = Run();
    EXPECT_TRUE(Exercised());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result.rfind("failed: ", 0), 0u) << result;
    EXPECT_NE(result.find(GetParam().expected.at(0)), std::string::npos) << result;
    // The session lived on: losing it is not what went wrong.
    EXPECT_EQ(result.find("the connection was lost"), std::string::npos) << result;
    ExpectMirroredOrNamed(result);
    ExpectACleanRunMirrors();
}

// On the queue's channel, the second one: the listing's comes first, the
// long file's after the small files.
INSTANTIATE_TEST_SUITE_P(
    Relay, BrokenAnswers,
    ::testing::Values(
        RelayCase{"LengthZero", "case=length-zero\nchannel=2\nafter=20\n", {"(an answer said to be 0 bytes long)"}},
        RelayCase{"LengthFour", "case=length-four\nchannel=2\nafter=20\n", {"(an answer said to be 4 bytes long)"}},
        RelayCase{"LengthMax", "case=length-max\nchannel=2\nafter=20\n",
                  {": the instrument's SFTP answer makes no sense (an answer said to be 4294967295 bytes long)"}},
        RelayCase{"LengthLongerThanWhatFollows", "case=length-long\nchannel=2\nafter=20\n",
                  {"(an answer said to be 1000 bytes long whose fields do not fill it)"}},
        RelayCase{"UnknownId", "case=unknown-id\nchannel=2\nafter=20\n", {"(an answer with the unknown id 4026531840)"}},
        RelayCase{"RepeatedId", "case=repeated-id\nchannel=2\nafter=20\n", {" answered twice)"}},
        RelayCase{"ChannelClosed", "case=close\nchannel=2\nafter=20\n", {": the instrument closed the SFTP channel"}},
        // Nothing tells the time of the file open.
        RelayCase{"AttributesWithoutTimes", "case=attrs-no-times\n",
                  {": the instrument does not tell the size and time of the file"}},
        // Every other file is longer than s0.
        RelayCase{"HandleGivenTwice", "case=same-handle\nchannel=2\nfile=s0.qgx\n",
                  {", still open, given for /home/orvan/data/raw/s0.qgx)"}}),
    CaseName);

TEST_F(SftpServerTest, AFileWrittenOverAsItIsOpenedIsNeverItsNewBytesUnderItsOldTime)
{
    instrument->UseSftpServer(Server::Relay);
    for (const std::string name : {"s5.qgx", "long/big.qgx"}) {
        SCOPED_TRACE(name);
        AddTree();
        std::filesystem::remove_all(local + "/raw");
        instrument->SetRelayCase("case=regenerate\nfile=" + name.substr(name.rfind('/') + 1) + "\n");
        const auto [status, result] = Run();
        EXPECT_TRUE(Exercised());
        // The file as it was at its open, with the time it had then (the
        // instrument's now), or named; every other file is the instrument's.
        const auto remote = Tree(instrument->DataPath("raw"));
        const auto copy = Tree(local + "/raw");
        for (const auto& [path, file] : copy) {
            const auto& original = remote.at(path);
            if (path != name) {
                EXPECT_TRUE(file == original) << path;
            } else {
                EXPECT_EQ(file.second, original.second);
                EXPECT_EQ(original.first.compare(0, file.first.size(), file.first), 0);
            }
        }
        if (status != 0 || copy.count(name) == 0) {
            EXPECT_TRUE(Named(result, "/home/orvan/data/raw/" + name)) << result;
        }
        ExpectACleanRunMirrors();
    }
}

// Its bytes are shown by a hash on the instrument: on a channel of its own
// beside the files; where the instrument refuses one more (3 allowed: SFTP's
// and the queue's two, when a command's channel did not hold one as the
// queue began), on SFTP's, closed for it; where it allows one channel, on
// that channel once the files under way on it ended.
TEST_F(SftpServerTest, AFileAppendedWhileItIsReadIsCopiedAsOpenedAndOneWrittenAgainIsNot)
{
    instrument->UseSftpServer(Server::Relay);
    const std::string big = instrument->DataPath("raw/long/big.qgx");
    const std::pair<int, std::string> cases[]
        = {{16, "case=append\n"}, {16, "case=rewrite-longer\n"}, {3, "case=append\n"}, {3, "case=rewrite-longer\n"},
           {1, "case=append\n"},  {1, "case=rewrite-longer\n"}};
    for (const auto& [channels, relay] : cases) {
        SCOPED_TRACE(relay + std::to_string(channels) + " channels");
        if (channels != 16)
            instrument->LimitSessions(channels);
        AddTree();
        std::filesystem::remove_all(local + "/raw");
        const std::string opened = ReadAll(big);
        instrument->SetRelayCase(relay + "file=big.qgx\nafter=1048576\n");
        const auto [status, result] = Run();
        EXPECT_TRUE(Exercised());
        if (relay == std::string("case=append\n")) {
            // Its bytes shown to begin the file now: as it was at its open.
            EXPECT_EQ(result, "ok fetched 13 resumed 0 replaced 0\n");
            EXPECT_TRUE(ReadAll(local + "/raw/long/big.qgx") == opened);
            EXPECT_EQ(Modified(local + "/raw/long/big.qgx"), 1600000100);
        } else {
            ExpectMirroredOrNamed(result);
            EXPECT_EQ(result.substr(0, result.find('\n')), "failed: 1 not mirrored (fetched 12 resumed 0 replaced 0)");
            EXPECT_NE(result.find("not mirrored: /home/orvan/data/raw/long/big.qgx: "), std::string::npos) << result;
            EXPECT_FALSE(std::filesystem::exists(local + "/raw/long/big.qgx"));
        }
        ExpectACleanRunMirrors();
    }
}

// Replaced as its first handle's attributes are answered, a long file is
// read over handles of two files of one size and time: its copy is the one
// or the other, or named, never a mix; the next run makes the trees equal.
// Its time old, a mix would stay for good; recent, the copy is put in place
// a second older, to be checked again.
TEST_F(SftpServerTest, ALongFileReplacedBetweenTheOpensOfItsHandlesIsNeverAMixOfBoth)
{
    const std::string big = instrument->DataPath("raw/long/big.qgx");
    const long long recent = std::time(nullptr) - 600;
    struct Case {
        const char* what;
        Server server;
        long long modified;
    };
    const Case cases[] = {{"OpenSSH's sftp-server, an old time", Server::Relay, 1600000100},
                          {"OpenSSH's sftp-server, a recent time", Server::Relay, recent},
                          {"gesftpserver, an old time", Server::RelayToGesftpserver, 1600000100},
                          {"gesftpserver, a recent time", Server::RelayToGesftpserver, recent}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        instrument->UseSftpServer(c.server);
        AddTree();
        instrument->AddFile("raw/long/big.qgx", Pattern(6 << 20, 'a'), c.modified);
        std::filesystem::remove_all(local + "/raw");
        const std::string opened = ReadAll(big);
        instrument->SetRelayCase("case=replace-between-handles\nfile=big.qgx\n");
        // A far link: a near one reads a long file over one handle.
        LinkProxy proxy(instrument->Port(0), std::chrono::milliseconds(20));
        port = proxy.Port();
        const auto [status, result] = Run();
        port = 0;
        ASSERT_TRUE(Exercised());
        const std::string replaced = ReadAll(big);
        ASSERT_EQ(replaced.size(), opened.size());
        ASSERT_EQ(Modified(big), c.modified);
        if (std::filesystem::exists(local + "/raw/long/big.qgx")) {
            const std::string copy = ReadAll(local + "/raw/long/big.qgx");
            EXPECT_TRUE(copy == opened || copy == replaced) << "two versions under one name: " << result;
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(Named(result, big.substr(big.find("/home/orvan/data/")))) << result;
        }

        instrument->SetRelayCase("");
        const auto [again, second] = Run();
        EXPECT_EQ(again, 0) << second;
        EXPECT_TRUE(ReadAll(local + "/raw/long/big.qgx") == replaced);
        if (c.modified == recent) {
            // Not settled: put in place a second older, or its own time.
            EXPECT_GE(Modified(local + "/raw/long/big.qgx"), recent - 1);
            SetModified(local + "/raw/long/big.qgx", recent);
        }
        ExpectTreesEqual();
    }
}

TEST_F(SftpServerTest, AResumedCopyOfAFileReplacedBeforeItsOpenIsTheNewVersionWhole)
{
    instrument->UseSftpServer(Server::Relay);
    instrument->AddFile("raw/r.qgx", Pattern(300000, 'r'), 1600000000);
    std::filesystem::create_directories(local + "/raw");
    WriteAll(local + "/raw/r.qgx", Pattern(300000, 'r').substr(0, 200000));
    instrument->SetRelayCase("case=replace-longer\nfile=r.qgx\n");
    const auto [status, result] = Run();
    EXPECT_TRUE(Exercised());
    if (status == 0)
        ExpectTreesEqual();
    else
        ExpectMirroredOrNamed(result);
    ExpectACleanRunMirrors();
}

// A hash tool that cannot be had on a far link: the files are mirrored, a
// long one read over one handle where no tool works or its proof fails,
// behind either SFTP server; a tool that hangs is waited for once a session.
struct BrokenTool {
    const char* name;
    const char* state;
    // The sha256sum commands: its check, and the long file's proof where
    // the check passed; a tool that hangs is waited for once.
    long sha256sums;
    // md5sum is asked: sha256sum failed.
    bool md5;
};

void PrintTo(const BrokenTool& tool, std::ostream* out) { *out << tool.name; }

class BrokenHashTool : public SftpServerTest, public ::testing::WithParamInterface<BrokenTool> {};

TEST_P(BrokenHashTool, LeavesTheFilesMirroredAndCostsOneBoundASession)
{
    const BrokenTool& tool = GetParam();
    for (const Server server : {Server::Relay, Server::Gesftpserver}) {
        SCOPED_TRACE(server == Server::Relay ? "OpenSSH's sftp-server" : "gesftpserver");
        instrument->UseSftpServer(server);
        AddTree();
        std::filesystem::remove_all(local + "/raw");
        instrument->SetState(tool.state);
        instrument->ClearCommands();
        LinkProxy proxy(instrument->Port(0), std::chrono::milliseconds(20));
        port = proxy.Port();
        EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 13 resumed 0 replaced 0\n")));
        port = 0;
        ExpectTreesEqual();
        const std::vector<std::string> commands = instrument->Commands();
        const auto asked = [&commands](const char* words) {
            return std::count_if(commands.begin(), commands.end(), [words](const std::string& command) {
                return command.find(words) != std::string::npos;
            });
        };
        EXPECT_EQ(asked("sha256sum"), tool.sha256sums) << ::testing::PrintToString(commands);
        EXPECT_EQ(asked("md5sum") > 0, tool.md5) << ::testing::PrintToString(commands);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Instrument, BrokenHashTool,
    ::testing::Values(BrokenTool{"HeadRefusesBytes", "head=no-c\n", 1, true},
                      // Its check right: the proof of the long file fails, which
                      // shows no change of the file.
                      BrokenTool{"WrongDigest", "hashfault=wrong\n", 2, false},
                      BrokenTool{"CutDigest", "hashfault=cut\n", 1, true},
                      BrokenTool{"HangsOnce", "hashfault=hang-once\n", 2, true},
                      BrokenTool{"HangsAlways", "hashfault=hang\n", 1, true},
                      // Its digest is the answer, whatever runs on.
                      BrokenTool{"KeepsItsChannelOpen", "hashfault=linger\n", 2, false}),
    [](const ::testing::TestParamInfo<BrokenTool>& info) { return std::string(info.param.name); });

// A file replaced by other bytes of its size and time right after the hash
// that showed a part of it to begin it: the resumed copy is one version or
// named, and the next run mirrors it; on one channel too, where the proofs
// close the files' channel.
TEST_F(SftpServerTest, AResumedCopyOfAFileReplacedAfterItsHashIsOneVersion)
{
    const std::string old = Pattern(256 << 10, 'o');
    const std::string replacing = Pattern(256 << 10, 'n');
    const std::string remote = instrument->DataPath("raw/r.qgx");
    struct Case {
        const char* what;
        int channels;
        // What is left locally: a part of an interrupted run, or a shorter copy.
        bool part;
    };
    const Case cases[] = {{"a part", 16, true}, {"a shorter copy", 16, false}, {"a part, one channel", 1, true},
                          {"a shorter copy, one channel", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.channels != 16)
            instrument->LimitSessions(c.channels);
        instrument->AddFile("raw/r.qgx", old, 1600000000);
        instrument->AddFile("../swap", replacing, 1600000000);
        std::filesystem::remove_all(local + "/raw");
        std::filesystem::create_directories(local + "/raw");
        const std::string left = c.part ? siphon::TemporaryNames::PartOf(local + "/raw/r.qgx") : local + "/raw/r.qgx";
        WriteAll(left, old.substr(0, 128 << 10));
        instrument->SetState("swap=raw/r.qgx\n");
        const auto [status, result] = Run();
        ASSERT_EQ(ReadAll(remote), replacing);
        ASSERT_EQ(Modified(remote), 1600000000);
        if (std::filesystem::exists(local + "/raw/r.qgx") && status == 0) {
            const std::string copy = ReadAll(local + "/raw/r.qgx");
            EXPECT_TRUE(copy == old || copy == replacing) << "two versions under one name: " << result;
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(Named(result, "/home/orvan/data/raw/r.qgx")) << result;
        }
        instrument->SetState("");
        const auto [again, second] = Run();
        EXPECT_EQ(again, 0) << second;
        ExpectTreesEqual();
    }
}

// Told as files, "." and ".." would name the folder itself and the one
// above: each is named as a name that leaves its folder, never copied.
TEST_F(SftpServerTest, DotEntriesToldAsFilesAreNamedAndTheFilesMirrored)
{
    instrument->UseSftpServer(Server::Relay);
    AddTree();
    instrument->SetRelayCase("case=dot-files\n");
    const auto [status, result] = Run();
    EXPECT_TRUE(Exercised());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result.substr(0, result.find('\n')), "failed: 4 not mirrored (fetched 13 resumed 0 replaced 0)");
    for (const char* entry : {"raw/.", "raw/..", "raw/long/.", "raw/long/.."}) {
        EXPECT_NE(result.find(std::string("not mirrored: /home/orvan/data/") + entry + ": the name leaves its folder\n"),
                  std::string::npos)
            << result;
    }
    ExpectTreesEqual();
    ExpectACleanRunMirrors();
}

TEST_F(SftpServerTest, AServerThatKeepsFewFilesOpenIsMirroredWithinItsHandles)
{
    instrument->UseSftpServer(Server::Relay);
    AddTree();
    for (int i = 0; i < 35; ++i)
        instrument->AddFile("raw/h" + std::to_string(i) + ".qgx", Pattern(5000, static_cast<char>('a' + i % 26)));
    // OpenSSH's sftp-server with 13 files tells 8 handles; not told, they
    // are learned from the opens it refuses.
    for (const char* relay : {"files=13\n", "case=no-limits\nfiles=13\n"}) {
        SCOPED_TRACE(relay);
        std::filesystem::remove_all(local + "/raw");
        instrument->SetRelayCase(relay);
        const auto [status, result] = Run();
        EXPECT_EQ(status, 0) << result;
        EXPECT_EQ(result, "ok fetched 48 resumed 0 replaced 0\n");
        ExpectTreesEqual();
    }
}

// Reads wait neither for the server's limits, asked once a session, nor for
// the channels more of a long file, which open beside the first files.
TEST_F(SftpServerTest, ReadsWaitNeitherForTheServersLimitsNorForMoreChannels)
{
    instrument->UseSftpServer(Server::Relay);
    AddTree();
    struct Case {
        const char* relay;
        const char* logged;
    };
    // late-limits: every channel that asks the limits logs it, and their
    // answer is held until a READ comes. wait-starts: the first OPEN of the
    // queue's first channel (relay 2; the session's own is 1) is answered
    // once the long file's channels (relays 3 and 4) started.
    const Case cases[] = {{"case=late-limits\n", "READ before the limits answer"},
                          {"case=wait-starts\nchannel=2\nafter=4\n", "answered the first OPEN with 4 relays started"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relay);
        std::filesystem::remove_all(local + "/raw");
        instrument->SetRelayCase(c.relay);
        EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 13 resumed 0 replaced 0\n")));
        ExpectTreesEqual();
        const std::vector<std::string> log = instrument->RelayLog();
        const auto has = [&log](const char* words) {
            return std::count_if(log.begin(), log.end(),
                                 [words](const std::string& line) { return line.find(words) != std::string::npos; });
        };
        EXPECT_EQ(has(c.logged), 1) << ::testing::PrintToString(log);
        if (std::string(c.relay) == "case=late-limits\n") {
            EXPECT_EQ(has("limits asked"), 1) << ::testing::PrintToString(log);
        }
    }
}

TEST_F(SftpServerTest, ReadsTheServerCapsAreAskedAtItsLength)
{
    instrument->UseSftpServer(Server::Relay);
    AddTree();
    // Told by limits@openssh.com, no read asks more; not told, only reads
    // asked before the first answer came (a window's worth at most).
    const std::pair<const char*, long> cases[] = {{"case=cap-reads\n", 0}, {"case=cap-reads-quiet\n", 40}};
    for (const auto& [relay, most] : cases) {
        SCOPED_TRACE(relay);
        std::filesystem::remove_all(local + "/raw");
        instrument->SetRelayCase(relay);
        const auto [status, result] = Run();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(result, "ok fetched 13 resumed 0 replaced 0\n");
        ExpectTreesEqual();
        const std::vector<std::string> log = instrument->RelayLog();
        const auto has = [&log](const char* words) {
            return std::count_if(log.begin(), log.end(),
                                 [words](const std::string& line) { return line.find(words) != std::string::npos; });
        };
        EXPECT_LE(has("capped a read"), most);
        EXPECT_EQ(has("told a read length") > 0, most == 0);
    }
}

TEST_F(SftpServerTest, TheNextLongFileIsOpenedBeforeTheLastBlocksOfOneHaveCome)
{
    instrument->UseSftpServer(Server::Relay);
    for (const char* name : {"a", "b", "c"})
        instrument->AddFile(std::string("raw/") + name + ".bin", Pattern(Long, name[0]), 1600000000);
    instrument->SetRelayCase("case=opens-and-closes\n");
    const auto [status, result] = Run();
    EXPECT_EQ(status, 0) << result;
    ExpectTreesEqual();
    // Each relay logs a channel's OPENs as they come and its CLOSEs with
    // their READs. The first OPEN is on the channel that opens each file
    // first: there the next file's OPEN comes before the CLOSE of the one
    // before, which waits for its last READ's answer.
    const std::vector<std::string> log = instrument->RelayLog();
    const auto opened = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find(": OPEN of ") != std::string::npos;
    });
    ASSERT_NE(opened, log.end());
    const std::string first = opened->substr(0, opened->find(' ') + 1);
    std::vector<std::string> opens;
    std::map<std::string, std::size_t> openAt;
    std::map<std::string, std::size_t> closeAt;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::string& line = log[i];
        const std::string relay = line.substr(0, line.find(' ') + 1);
        const std::string file = line.substr(line.rfind('/') + 1);
        if (relay != first)
            continue;
        if (line.find(": OPEN of ") != std::string::npos) {
            opens.push_back(file);
            openAt[file] = i;
        } else if (line.find(" READs of ") != std::string::npos) {
            closeAt[file] = i;
        }
    }
    ASSERT_EQ(opens.size(), 3u);
    for (std::size_t next = 1; next < opens.size(); ++next)
        EXPECT_LT(openAt[opens[next]], closeAt[opens[next - 1]]) << opens[next] << " opened after " << opens[next - 1]
                                                                 << " was read";
}

TEST_F(SftpServerTest, ALongFileOnAFarLinkHasMoreThanLibsshsWindowOnItsWay)
{
    // One channel: the bytes on their way are those of its window.
    instrument->LimitSessions(1);
    instrument->AddFile("raw/big.bin", Pattern(24 << 20, 'a'), 1600000000);
    LinkProxy proxy(instrument->Port(0), std::chrono::milliseconds(100));
    port = proxy.Port();
    const auto [status, result] = Run();
    port = 0;
    EXPECT_EQ(status, 0) << result;
    // libssh grants a channel 1,280,000 bytes at most, and again only once
    // half of them are used: with its window, 1,281,032 bytes were seen on
    // the way. A loaded machine keeps the window full less often.
    EXPECT_GT(proxy.MostOnTheWayDown(), 1400000u) << result;
}

TEST_F(SftpServerTest, ALongFileCutShortWhileItIsReadIsNamedAndTheRunGoesOn)
{
    instrument->UseSftpServer(Server::Relay);
    const std::uint64_t size = 12 << 20;
    instrument->AddFile("raw/big.qgx", Pattern(size, 'a'));
    for (int i = 0; i < 5; ++i)
        instrument->AddFile("raw/sub/s" + std::to_string(i) + ".qgx", Pattern(10000, static_cast<char>('a' + i)));
    // Cut once the first channel passed 1 MiB: the others are not past 8 MiB then.
    instrument->SetRelayCase("case=truncate\nfile=big.qgx\nafter=1048576\nto=8000000\n");
    // A far link: the channels' answers cross the cut.
    LinkProxy proxy(instrument->Port(0), std::chrono::milliseconds(10));
    port = proxy.Port();
    const auto [status, result] = Run();
    port = 0;
    EXPECT_TRUE(Exercised());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result.substr(0, result.find('\n')), "failed: 1 not mirrored (fetched 5 resumed 0 replaced 0)");
    const std::string named
        = result.substr(std::min(result.find("not mirrored: /home/orvan/data/raw/big.qgx: "), result.size()));
    EXPECT_NE(named.find("ended at 8000000 bytes"), std::string::npos) << result;
    EXPECT_NE(named.find("changed while it was copied"), std::string::npos) << result;
    ExpectTreesEqual("big.qgx");
    // Cut long ago: the newest file of a folder, just written, is checked again by each run.
    SetModified(instrument->DataPath("raw/big.qgx"), 1600000000);
    ExpectACleanRunMirrors();
}

TEST_F(SftpServerTest, ACutLinkNamesEveryEntryNotMirroredAndTheNextRunResumes)
{
    instrument->AddFile("raw/big_a.bin", Pattern(6 << 20, 'a'));
    instrument->AddFile("raw/big_b.bin", Pattern(6 << 20, 'b'));
    instrument->AddFile("raw/small.qgx", "small");
    for (int i = 0; i < 3; ++i)
        instrument->AddFile("raw/sub/s" + std::to_string(i) + ".qgx", Pattern(10000, static_cast<char>('a' + i)));
    // Held after 3 MiB, the link is cut once a copy wrote some of them: the
    // bytes on their way with a cut are lost with it.
    {
        LinkProxy proxy(instrument->Port(0));
        QProcess runner;
        ASSERT_TRUE(StartHeld(runner, proxy, 3 << 20));
        const auto written = [this] {
            for (const auto& entry : std::filesystem::directory_iterator(local + "/raw")) {
                if (siphon::TemporaryNames::IsTemporary(entry.path().filename().string())
                    && entry.file_size() >= siphon::PrefixProof::HashedFrom)
                    return true;
            }
            return false;
        };
        for (int wait = 0; wait < 6000 && !written(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(written());
        proxy.CutAfter(3 << 20);
        const auto [status, result] = Finished(runner);
        EXPECT_EQ(status, 1) << result;
        ExpectMirroredOrNamed(result);
    }

    // The downloads the cut stopped go on from their parts.
    const auto [status, again] = Run();
    EXPECT_EQ(status, 0) << again;
    EXPECT_EQ(again.find(" resumed 0 "), std::string::npos) << again;
    ExpectTreesEqual();
}

TEST_F(SftpServerTest, AnotherServerIsMirroredThroughChangesAndAKilledRun)
{
    instrument->UseSftpServer(Server::Gesftpserver);
    AddTree();
    const auto [status, result] = Run();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result, "ok fetched 13 resumed 0 replaced 0\n");
    ExpectTreesEqual();

    // Rewritten, cut, grown, new and longer files.
    instrument->AddFile("raw/s1.qgx", Pattern(9000, 'z'), 1600003600);
    instrument->AddFile("raw/s2.qgx", Pattern(100, 'c'), 1600003600);
    instrument->AddFile("raw/s3.qgx", Pattern(30000, 'd'), 1600003600);
    instrument->AddFile("raw/new/s12.qgx", "new", 1600003600);
    instrument->AddFile("raw/long/big.qgx", Pattern(Long + 1000, 'a'), 1600003600);
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 1 resumed 2 replaced 2\n")));
    ExpectTreesEqual();

    // A run killed midway leaves what the next one finishes.
    std::filesystem::remove_all(local + "/raw");
    {
        LinkProxy proxy(instrument->Port(0));
        QProcess runner;
        ASSERT_TRUE(StartHeld(runner, proxy, 2 << 20));
        runner.kill();
        runner.waitForFinished(10000);
    }
    EXPECT_EQ(Run().first, 0);
    ExpectTreesEqual();
}

} // namespace
