/*
 * Runs the simulator start script as a child process against a sandboxed system bus and checks
 * both of its outcomes. With no avahi-daemon it prints the port, writes one notice on standard
 * error and keeps running. With a daemon it announces the simulator, which a BonjourClient
 * browsing into a BonjourResolver finds with the expected TXT and port. TearDown stops the script
 * before dropping the sandbox.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <QProcess>

#include <map>
#include <memory>
#include <string>

#include "AvahiSandbox.h"
#include "BonjourClient.h"
#include "BonjourResolver.h"
#include "EventPump.h"

// The run command's simulator step: announced when an avahi-daemon answers on
// the system bus, and started all the same, with one line saying so, when none does.
namespace {

const std::string kAnalyzers = "_orvan-kv4410._tcp";

int Port(const SocketAddress& address)
{
    // Reads the port through sockaddr_in; sin_port lies at the same offset as sin6_port in
    // sockaddr_in6, so this works for both families.
    return ntohs(reinterpret_cast<const sockaddr_in*>(address.Address())->sin_port);
}

class SimulatorScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestCoreApplication();
        sandbox = std::make_unique<AvahiSandbox>();
    }

    void TearDown() override
    {
        // terminate asks the script to stop; kill follows only if it has not finished within five
        // seconds.
        script.terminate();
        if (!script.waitForFinished(5000)) {
            script.kill();
            script.waitForFinished(5000);
        }
        // The sandbox goes last, after the script that uses its bus is gone.
        sandbox.reset();
    }

    // Starts the script (it inherits the sandbox's bus address) and returns
    // the port the simulator printed, 0 when it printed none.
    int Start()
    {
        script.start("bash", {KV_SOURCE_DIR "/scripts/simulator.sh", KV_BINARY_DIR "/bin/instrument-sim", "KV-4420A",
                              "--version", "8.9.2", "--idle-limit", "60000", "--time-limit", "60000"});
        if (!script.waitForStarted(5000))
            return 0;
        // Waits up to ten seconds for a first stdout line or for the script to exit; a missing or
        // non-numeric line reads as 0.
        PumpUntil([this] { return script.canReadLine() || script.state() == QProcess::NotRunning; }, 10000);
        return script.readLine().trimmed().toInt();
    }

    // Returns all of stderr so far; the tests compare it whole.
    std::string Said() { return script.readAllStandardError().toStdString(); }

    std::unique_ptr<AvahiSandbox> sandbox;
    QProcess script;
};

TEST_F(SimulatorScript, WithoutADaemonSaysSoInOneLineAndStartsAnyway)
{
    sandbox->StartBus();
    const int port = Start();
    EXPECT_GT(port, 0);
    EXPECT_EQ(Said(), "No avahi-daemon on the system bus: instrument-sim is not announced "
                      "(its address is filled in on the Connect window)\n");
    EXPECT_EQ(script.state(), QProcess::Running);
}

TEST_F(SimulatorScript, WithADaemonAnnouncesTheSimulator)
{
    // Starting the daemon needs a network namespace, which needs root, so the test is skipped
    // otherwise.
    if (!AvahiSandbox::CanMakeNamespace())
        GTEST_SKIP() << "not root: cannot make the network namespace avahi-daemon runs in";
    sandbox->StartDaemon();
    BonjourResolver resolver;
    BonjourClient client(&resolver);
    client.Browse(kAnalyzers);

    const int port = Start();
    ASSERT_GT(port, 0) << Said();
    const BonjourResolver::HostInfo* host = nullptr;
    // Waits up to 20 s for the SIM host to have at least one address; on failure the message adds
    // stderr and the sandbox log.
    ASSERT_TRUE(PumpUntil(
        [&] {
            host = resolver.FindHost("KV-4420A-SIM");
            return host && !host->Addresses().empty();
        },
        20000))
        << Said() << sandbox->Log();
    EXPECT_EQ(host->Txt(), (std::map<std::string, std::string>{{"model", "KV-4420A"}, {"ver", "8.9.2"}}));
    for (const SocketAddress& address : host->Addresses())
        EXPECT_EQ(Port(address), port) << address.ToString();
    EXPECT_EQ(Said(), "instrument-sim is announced by DNS-SD as KV-4420A-SIM\n");
}

} // namespace
