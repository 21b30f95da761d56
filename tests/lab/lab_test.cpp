// The lab itself: agents on every host answer SNMP from the client, a limited broadcast from the
// client reaches every host of the first link and no other, and nothing outlives the lab.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/NetSDK/VSocket.h"
#include "tests/lab/LabNetwork.h"

using namespace VeltrixFramework::NetSDK;
using namespace TalvexLab;

namespace {

constexpr std::uint16_t kProbePort = 9999;

std::string Snmprec(const std::string& name)
{
    return "1.3.6.1.2.1.1.1.0|4|Lab printer " + name + "\n"
           "1.3.6.1.2.1.1.5.0|4|" + name + "\n"
           "1.3.6.1.2.1.25.3.5.1.1.1|2|3\n";
}

VIPAddress Address(const std::string& text)
{
    VIPAddress address;
    EXPECT_TRUE(VIPAddress::parse(std::u16string(text.begin(), text.end()).c_str(), address)) << text;
    return address;
}

// Gone, or a zombie nobody reaped yet: either way no longer running.
bool ProcessGone(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(") ");
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool EventuallyGone(int pid)
{
    for (int i = 0; i < 50; ++i) {
        if (ProcessGone(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string SnmpGet(const LabNetwork& lab, const std::string& peer, int* status)
{
    std::string output;
    *status = lab.execInClient({"snmpget", "-v2c", "-c", "public", "-m", "", "-On", "-Oqv", "-t", "1", "-r", "3",
                                peer, "1.3.6.1.2.1.1.5.0"},
                               &output);
    return output;
}

TEST(Lab, AgentsAnswerBroadcastStaysOnTheFirstLinkAndNothingOutlivesTheLab)
{
    const std::vector<LabHost> hosts = {
        SnmpsimHost(0, 11, Snmprec("printer-11")),
        SnmpsimHost(0, 12, Snmprec("printer-12")),
        SnmpsimHost(0, 13, Snmprec("printer-13")),
        Unmapped(SnmpdHost(1, 21, "rocommunity public\nrocommunity6 public\nsysName switch-21\nsysLocation lab\n")),
    };
    LabNetwork lab(hosts);
    TALVEX_LAB_UP(lab);
    const std::vector<int> agents = lab.agentPids();
    EXPECT_EQ(agents.size(), hosts.size());

    // SNMP GET of sysName from the client to every agent, over IPv4 and IPv6.
    for (const LabHost& host : hosts) {
        const std::string expected = host.agent == Agent::Snmpd ? "switch-21" : "printer-" + std::to_string(host.number);
        int status = 0;
        std::string answer = SnmpGet(lab, host.ipv4(), &status);
        EXPECT_EQ(status, 0) << host.ipv4() << ": " << answer;
        EXPECT_NE(answer.find(expected), std::string::npos) << host.ipv4() << ": " << answer;
        answer = SnmpGet(lab, "udp6:[" + host.ipv6() + "]", &status);
        EXPECT_EQ(status, 0) << host.ipv6() << ": " << answer;
        EXPECT_NE(answer.find(expected), std::string::npos) << host.ipv6() << ": " << answer;
        // The mapped address, the link's prefix before the link-local interface part, is held
        // by every host but the unmapped one.
        std::string addresses;
        EXPECT_EQ(lab.execIn(lab.hostNamespace(host), {"ip", "-6", "addr", "show", "dev", "eth0"}, &addresses), 0);
        EXPECT_EQ(addresses.find(" " + host.mappedIPv6() + "/64 ") != std::string::npos, !host.unmapped)
            << host.mappedIPv6() << ": " << addresses;
        if (!host.unmapped) {
            answer = SnmpGet(lab, "udp6:[" + host.mappedIPv6() + "]", &status);
            EXPECT_EQ(status, 0) << host.mappedIPv6() << ": " << answer;
            EXPECT_NE(answer.find(expected), std::string::npos) << host.mappedIPv6() << ": " << answer;
        }
    }

    // A listener on every host, then one datagram from the client to 255.255.255.255.
    std::vector<VDatagramSocket> listeners(hosts.size());
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        ASSERT_TRUE(lab.runInNamespace(lab.hostNamespace(hosts[i]), [&] {
            EXPECT_EQ(listeners[i].bind(VEndpoint(kProbePort, false), false), VNetResult::SUCCESS);
        }));
    }
    const std::string payload = "lab broadcast probe";
    ASSERT_TRUE(lab.runInClient([&] {
        VDatagramSocket sender;
        ASSERT_EQ(sender.create(false), VNetResult::SUCCESS);
        ASSERT_EQ(sender.setBroadcast(true), VNetResult::SUCCESS);
        const VEndpoint target(VIPAddress::Broadcast(), kProbePort);
        EXPECT_EQ(::sendto(sender.handle(), payload.data(), payload.size(), 0, target.sockAddr(),
                           target.sockAddrLength()),
                  static_cast<ssize_t>(payload.size()));
    }));
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const bool onFirstLink = hosts[i].link == 0;
        pollfd wait{listeners[i].handle(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, onFirstLink ? 3000 : 500);
        if (!onFirstLink) {
            EXPECT_EQ(ready, 0) << "the broadcast left the client by a second link, reaching " << hosts[i].ipv4();
            continue;
        }
        ASSERT_EQ(ready, 1) << "no broadcast reached " << hosts[i].ipv4();
        char buffer[64] = {};
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(listeners[i].handle(), buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), payload);
        VEndpoint sender;
        ASSERT_TRUE(VEndpoint::fromSockAddr(reinterpret_cast<sockaddr*>(&from), fromLength, sender));
        EXPECT_TRUE(sender.address() == Address(ClientIPv4(0)));
    }
    listeners.clear();

    ASSERT_TRUE(lab.down());
    EXPECT_TRUE(lab.existingNamespaces().empty());
    for (int pid : agents)
        EXPECT_TRUE(EventuallyGone(pid)) << "agent " << pid << " outlived the lab";
    std::ifstream state("/run/talvex-lab/" + lab.run() + "/owner");
    EXPECT_FALSE(state.good()) << "the run's state was left behind";
}

// A web server beside a host's agent: started from its folder as the lab's own user, reached
// from the client, ended with the lab.
TEST(Lab, WebServerRunsBesideTheAgentAndEndsWithTheLab)
{
    char folder[] = "/tmp/lab-web-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::ofstream(std::string(folder) + "/server.py")
        << "import http.server, os\n"
           "class H(http.server.BaseHTTPRequestHandler):\n"
           "    def do_GET(self):\n"
           "        body = ('uid %d' % os.getuid()).encode()\n"
           "        self.send_response(200)\n"
           "        self.send_header('Content-Length', str(len(body)))\n"
           "        self.end_headers()\n"
           "        self.wfile.write(body)\n"
           "server = http.server.HTTPServer(('0.0.0.0', 80), H)\n"
           "open('ready', 'w').close()\n"
           "server.serve_forever()\n";
    const LabHost host = WithHttp(SnmpsimHost(0, 31, Snmprec("printer-31")), folder);
    LabNetwork lab({host});
    TALVEX_LAB_UP(lab);
    std::filesystem::remove_all(folder); // the lab runs the server from its own copy
    const std::vector<int> processes = lab.agentPids();
    EXPECT_EQ(processes.size(), 2u);
    std::string answer;
    EXPECT_EQ(lab.execInClient({"python3", "-c",
                                "import urllib.request; print(urllib.request.urlopen('http://" + host.ipv4() +
                                    "/', timeout=10).read().decode())"},
                               &answer),
              0)
        << answer;
    EXPECT_EQ(answer.find("uid 0"), std::string::npos) << "the web server runs as root: " << answer;
    EXPECT_NE(answer.find("uid "), std::string::npos) << answer;
    int status = 0;
    EXPECT_NE(SnmpGet(lab, host.ipv4(), &status).find("printer-31"), std::string::npos);
    ASSERT_TRUE(lab.down());
    for (int pid : processes)
        EXPECT_TRUE(EventuallyGone(pid)) << "process " << pid << " outlived the lab";
}

TEST(Lab, RunOfADeadOwnerIsSweptByTheNextLab)
{
    if (::geteuid() != 0) {
        if (InCI())
            FAIL() << "the lab needs root";
        GTEST_SKIP() << "the lab needs root";
    }
    // An owner that lives while its run is built (so that no other lab sweeps the run half
    // built) and is then killed, as a test killed mid-run would be.
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;)
            ::pause();
    }
    ASSERT_GT(child, 0);
    struct Reaper {
        pid_t pid;
        void stop()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
        ~Reaper() { stop(); }
    } owner{child};

    const std::string layout = ::testing::TempDir() + "/lab-sweep-" + std::to_string(::getpid()) + ".layout";
    {
        std::ofstream out(layout);
        out << "host 0 11 snmpsim " << TALVEX_LAB_DATA << "/printer.snmprec\n";
    }
    std::string name;
    ASSERT_EQ(LabNetwork::Script({"name"}, &name), 0);
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    std::string output;
    const int upStatus = LabNetwork::Script({"up", name, layout, "--owner", std::to_string(child)}, &output);
    std::remove(layout.c_str());
    if (upStatus != 0) {
        if (InCI())
            FAIL() << "the lab could not be set up: " << output;
        GTEST_SKIP() << "the lab could not be set up: " << output;
    }
    std::vector<int> leftAgents;
    {
        std::ifstream agents("/run/talvex-lab/" + name + "/agents");
        int pid = 0;
        std::string ns;
        while (agents >> pid >> ns)
            leftAgents.push_back(pid);
    }
    ASSERT_EQ(leftAgents.size(), 1u);
    owner.stop();

    LabNetwork next({PlainHost(0, 2)});
    TALVEX_LAB_UP(next);
    for (const std::string& ns : LabNetwork::AllNamespaces())
        EXPECT_NE(ns.rfind(name + "-", 0), 0u) << "namespace " << ns << " of the dead run survived";
    EXPECT_TRUE(EventuallyGone(leftAgents[0])) << "the dead run's agent survived";
    EXPECT_FALSE(next.existingNamespaces().empty());
}

} // namespace

namespace {

// Every lab draws its run name at random; a name that a live run holds is refused (the fixture
// then draws another) and the run holding it is left as it was.
TEST(Lab, ANameInUseIsRefusedAndItsRunKept)
{
    LabNetwork lab({PlainHost(0, 2)});
    TALVEX_LAB_UP(lab);
    const std::vector<std::string> before = lab.existingNamespaces();
    ASSERT_FALSE(before.empty());

    const std::string layout = ::testing::TempDir() + "/lab-clash-" + std::to_string(::getpid()) + ".layout";
    {
        std::ofstream out(layout);
        out << "host 0 3 none\n";
    }
    std::string output;
    const int status = LabNetwork::Script({"up", lab.run(), layout, "--owner", std::to_string(::getpid())}, &output);
    std::remove(layout.c_str());
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("run " + lab.run() + " exists already"), std::string::npos) << output;
    EXPECT_EQ(lab.existingNamespaces(), before);
    std::string answer;
    EXPECT_EQ(lab.execInClient({"ip", "-4", "-o", "addr", "show", "dev", "eth0"}, &answer), 0) << answer;
    EXPECT_NE(answer.find(ClientIPv4(0) + "/24"), std::string::npos) << answer;
}

TEST(Lab, ScriptRunTearsDownAfterAFailingCommand)
{
    if (::geteuid() != 0) {
        if (InCI())
            FAIL() << "the lab needs root";
        GTEST_SKIP() << "the lab needs root";
    }
    const std::string layout = ::testing::TempDir() + "/lab-run-" + std::to_string(::getpid()) + ".layout";
    {
        std::ofstream out(layout);
        out << "host 0 11 snmpsim " << TALVEX_LAB_DATA << "/printer.snmprec\n";
    }
    // The command runs in the client namespace, answers the agent, then fails.
    std::string output;
    const int status = LabNetwork::Script(
        {"run", layout, "--", "sh", "-c",
         "echo \"run=$LAB_RUN\"; snmpget -v2c -c public -m '' -Oqv -t 1 -r 3 198.18.0.11 1.3.6.1.2.1.1.5.0; exit 3"},
        &output);
    std::remove(layout.c_str());
    EXPECT_EQ(status, 3) << output;
    EXPECT_NE(output.find("lab-printer"), std::string::npos) << output;
    const auto at = output.find("run=");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string run = output.substr(at + 4, 8);
    ASSERT_EQ(run.rfind("tl", 0), 0u) << output;
    for (const std::string& ns : LabNetwork::AllNamespaces())
        EXPECT_NE(ns.rfind(run + "-", 0), 0u) << "namespace " << ns << " outlived its run";
}

} // namespace
