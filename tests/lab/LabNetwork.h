#pragma once
// The namespace lab for tests that meet real peers: a client namespace and host namespaces on
// one or more bridged links, with an SNMP agent (snmpsim or snmpd) per host, built by
// scripts/lab for one test and torn down when the LabNetwork object goes away.
//
// Addresses (link L = 0, 1, ...; host number N = 2..254; the client is N = 1 on every link):
//   IPv4 198.18.L.N/24 (broadcast address set), IPv6 2001:db8:198:(18+L)::N/64 (the decimal
//   digits written as they stand: host 11 is ::11), and the
//   link-local address made from the fixed MAC 02:18:00:LL:00:NN (fe80::18:ff:feLL:NN).
//   Every host also holds its mapped address, the link's /64 followed by the interface part of
//   its link-local address (2001:db8:198:(18+L):18:ff:feLL:NN), unless it is marked unmapped.
// The client's default routes leave by its first link (eth0), so 255.255.255.255 stays on
// link 0. Interface names: the client has ethL on link L, every host eth0. Nothing is tentative
// (duplicate-address detection is off), so addresses work as soon as up() returns.
//
// Use:
//     TalvexLab::LabNetwork lab({TalvexLab::SnmpsimHost(0, 11, "1.3.6.1.2.1.1.5.0|4|printer-11\n"),
//                                TalvexLab::SnmpdHost(1, 21, "rocommunity public\nrocommunity6 public\n")});
//     TALVEX_LAB_UP(lab);                // fails in CI (CI=true), skips elsewhere, with the reason
//     lab.runInClient([&] { ... });      // the test's client code, inside the client namespace
//     lab.execInClient({"snmpget", ...}, &output);
//
// Runs are named tl + six hex digits; every namespace of a run starts with that name. A run
// whose owning process died (a killed test) is removed by the next lab that comes up. The lab
// needs root; label its tests "lab".

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace TalvexLab {

enum class Agent { None, Snmpsim, Snmpd };

struct LabHost {
    int link = 0;
    int number = 2;
    Agent agent = Agent::None;
    // Snmpsim: the .snmprec text served for community "public" (OID|TAG|VALUE lines, sorted by
    // OID). Snmpd: the configuration text (without agentaddress it listens on udp:161 and udp6:161).
    std::string data;
    // Without the mapped address.
    bool unmapped = false;
    // When not empty, a folder holding server.py: the host also runs that web server (see
    // scripts/lab, "http"), from a copy of the folder, beside its SNMP agent.
    std::string httpDir;

    std::string ipv4() const;       // 198.18.L.N
    std::string ipv6() const;       // 2001:db8:198:(18+L)::N
    std::string linkLocal() const;  // fe80::18:ff:feLL:NN (without zone)
    std::string mappedIPv6() const; // 2001:db8:198:(18+L):18:ff:feLL:NN
    std::string name() const;      // "L.N", as scripts/lab names it
};

LabHost SnmpsimHost(int link, int number, std::string snmprec);
LabHost SnmpdHost(int link, int number, std::string config);
LabHost PlainHost(int link, int number);
// The host without its mapped address.
LabHost Unmapped(LabHost host);
// The host with the web server of the folder dir (which holds server.py).
LabHost WithHttp(LabHost host, std::string dir);

// The client's addresses on a link.
std::string ClientIPv4(int link);
std::string ClientIPv6(int link);
std::string ClientLinkLocal(int link);

// True when the tests run in CI (CI=true): a lab that cannot be built is then a failure.
bool InCI();

class LabNetwork {
public:
    // links: how many links to build at least (a host on a higher link adds its link).
    explicit LabNetwork(std::vector<LabHost> hosts, int links = 1);
    ~LabNetwork();
    LabNetwork(const LabNetwork&) = delete;
    LabNetwork& operator=(const LabNetwork&) = delete;

    // Builds the lab. False, with the reason in why, when it cannot be built (not root, a tool
    // missing, an agent that does not start); nothing is left behind then.
    bool up(std::string& why);
    // Stops every process of the run and deletes its namespaces. Safe to call twice.
    // False when something could not be removed.
    bool down();
    bool isUp() const { return up_; }

    const std::string& run() const { return run_; }
    const std::vector<LabHost>& hosts() const { return hosts_; }
    std::string clientNamespace() const;
    std::string hostNamespace(const LabHost& host) const;
    // The names of every namespace of the run that exists now.
    std::vector<std::string> existingNamespaces() const;
    // The folder a host's web server runs in (its copy of the host's httpDir), where it may
    // write what it was asked.
    std::string httpFolder(const LabHost& host) const;
    // The agent processes the lab started (pids), as the script recorded them.
    std::vector<int> agentPids() const;

    // Runs fn on a new thread that has entered the namespace's network stack, and waits for it.
    // Sockets fn creates stay in that namespace. False (with why) when the namespace cannot be
    // entered; fn is not run then.
    bool runInNamespace(const std::string& ns, const std::function<void()>& fn, std::string* why = nullptr) const;
    bool runInClient(const std::function<void()>& fn, std::string* why = nullptr) const
    {
        return runInNamespace(clientNamespace(), fn, why);
    }

    // Runs a program (argv[0] looked up on PATH) in a namespace with standard output and error
    // in output. Answers its exit status (-1 when it could not be run).
    int execIn(const std::string& ns, const std::vector<std::string>& argv, std::string* output = nullptr) const;
    int execInClient(const std::vector<std::string>& argv, std::string* output = nullptr) const
    {
        return execIn(clientNamespace(), argv, output);
    }

    // Runs scripts/lab with the arguments; the answer and output as for execIn.
    static int Script(const std::vector<std::string>& arguments, std::string* output = nullptr);
    static std::vector<std::string> AllNamespaces();

private:
    std::vector<LabHost> hosts_;
    int links_;
    std::string run_;
    std::string workDir_;
    bool up_ = false;
};

// Runs a program outside any namespace; status and output as LabNetwork::execIn.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

} // namespace TalvexLab

// Brings the lab up or ends the test: a failure in CI, a skip with the reason elsewhere.
#define TALVEX_LAB_UP(lab)                                                                         \
    do {                                                                                           \
        std::string talvexLabWhy_;                                                                 \
        if (!(lab).up(talvexLabWhy_)) {                                                            \
            if (::TalvexLab::InCI()) {                                                             \
                FAIL() << "the namespace lab could not be set up: " << talvexLabWhy_;              \
            } else {                                                                               \
                GTEST_SKIP() << "the namespace lab could not be set up (it needs root, iproute2 "  \
                                "and the agents; in CI this fails): "                              \
                             << talvexLabWhy_;                                                     \
            }                                                                                      \
        }                                                                                          \
    } while (0)
